/*
 * Asks for proxy credentials in a dialog built afresh for each question. The caller's thread hands
 * the work to the GUI thread, waits there, and gets back either the typed pair or an empty
 * optional.
 */
#include "QtProxySignIn.h"
#include "MainThread.h"
#include "QtText.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

std::optional<StoredCredentials> QtProxySignIn::Ask(const ProxySignInQuestion& question)
{
    std::optional<StoredCredentials> answer;
    MainThread().Synchronize([&] {
        QDialog dialog;
        dialog.setWindowTitle(ToQ(question.caption));
        dialog.setLayoutDirection(question.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        // Created without a parent; the layouts hand these widgets to the dialog, which deletes
        // them when it leaves scope.
        auto* prompt = new QLabel(ToQ(question.text));
        prompt->setWordWrap(true);
        auto* user = new QLineEdit;
        user->setObjectName("user");
        auto* password = new QLineEdit;
        password->setObjectName("password");
        password->setEchoMode(QLineEdit::Password);
        auto* fields = new QFormLayout;
        fields->addRow(ToQ(question.user), user);
        fields->addRow(ToQ(question.password), password);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        buttons->button(QDialogButtonBox::Ok)->setText(ToQ(question.ok));
        buttons->button(QDialogButtonBox::Cancel)->setText(ToQ(question.cancel));
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(prompt);
        layout->addLayout(fields);
        layout->addWidget(buttons);
        // Cancel or closing the window leaves the answer empty. OK with blank fields still returns
        // credentials, holding empty strings.
        if (dialog.exec() == QDialog::Accepted)
            answer = StoredCredentials{user->text().toStdString(), password->text().toStdString()};
        // Runs after either outcome, once the text has been copied into the answer.
        password->clear();
    });
    return answer;
}
