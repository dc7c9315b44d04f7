// Message boxes, and the question for a proxy's credentials, from a worker thread
// are shown on the GUI thread while the worker waits.
#include "MessageBox.h"
#include "QtMainThread.h"
#include "QtMessageBox.h"
#include "QtProxySignIn.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// The worker is blocked inside MessageBox until the box closes, so a timer on the test's own
// thread closes it and notes what it showed.
TEST(QtMessageBox, AWorkerWaitsUntilTheBoxShownOnTheGuiThreadIsClosed)
{
    QtMainThread main;
    SetMainThread(&main);
    QtMessageBox boxes;
    SetMessageBoxHandler(&boxes);

    QString shownText, shownCaption;
    bool shownOnGuiThread = false;
    // Closes the box as a player would, once it is up.
    QTimer closer;
    // Fires again every 10 ms, as the box comes up at an unknown moment; while no modal widget is
    // active the cast gives null and the tick does nothing.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownText = box->text();
            shownCaption = box->windowTitle();
            shownOnGuiThread = main.IsMainThread();
            box->accept();
        }
    });
    closer.start(10);

    std::atomic<bool> returned{false};
    std::thread worker([&] {
        MessageBox(u"FILE IN USE!", u"13", MsgIcon::Error);
        returned = true;
    });
    // Joining at once would hang: the worker waits for a box that needs this thread's event loop.
    while (!returned)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    // Both handlers are locals of this test, so they are unregistered before they go out of scope,
    // and after the join, when the worker is done with them.
    SetMessageBoxHandler(nullptr);
    SetMainThread(nullptr);

    EXPECT_EQ(shownText, "FILE IN USE!");
    EXPECT_EQ(shownCaption, "13");
    EXPECT_TRUE(shownOnGuiThread);
}

// The question for a proxy's credentials, asked from a worker thread: the player
// types and presses OK, or cancels; right to left in Arabic; the password hidden.
TEST(QtProxySignIn, AWorkerGetsWhatThePlayerTypedOrNothing)
{
    QtMainThread main;
    SetMainThread(&main);
    QtProxySignIn signIn;
    SetProxySignInHandler(&signIn);
    struct Case {
        bool rightToLeft;
        bool accept;
    } cases[] = {{false, true}, {true, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rightToLeft ? "right to left" : "left to right");
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool hidden = false;
        QString title;
        // A timer for each case, gone with the iteration, so that none fires into the locals of a
        // case already over.
        QTimer player;
        QObject::connect(&player, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            direction = dialog->layoutDirection();
            title = dialog->windowTitle();
            // The fields are looked up by object name, so renaming "user" or "password" in the
            // dialog breaks this test.
            auto* password = dialog->findChild<QLineEdit*>("password");
            hidden = password && password->echoMode() == QLineEdit::Password;
            // The text is typed in the cancelled case too, whose answer must then be empty
            // although both fields were filled.
            dialog->findChild<QLineEdit*>("user")->setText("player");
            password->setText("s3cret pass");
            if (c.accept)
                dialog->accept();
            else
                dialog->reject();
        });
        player.start(10);

        std::optional<StoredCredentials> answer;
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            answer = AskProxySignIn({.caption = u"Proxy sign-in", .text = u"The proxy server p:1 asks",
                                     .user = u"User name:", .password = u"Password:", .ok = u"OK",
                                     .cancel = u"Cancel", .rightToLeft = c.rightToLeft});
            returned = true;
        });
        while (!returned)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The answer is a plain optional written by the worker; the join orders that write before
        // the reads below.
        worker.join();
        EXPECT_EQ(title, "Proxy sign-in");
        EXPECT_EQ(direction, c.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        EXPECT_TRUE(hidden);
        ASSERT_EQ(answer.has_value(), c.accept);
        if (answer) {
            EXPECT_EQ(answer->user, "player");
            EXPECT_EQ(answer->password, "s3cret pass");
        }
    }
    SetProxySignInHandler(nullptr);
    SetMainThread(nullptr);
}
