/*
 * Shows a message as a modal Qt box on the GUI thread, whichever thread asked.
 */
#include "QtMessageBox.h"
#include "MainThread.h"
#include "QtText.h"

#include <QMessageBox>

void QtMessageBox::Show(const std::u16string& text, const std::u16string& caption, MsgIcon icon)
{
    // Capturing by reference relies on Synchronize returning only after the box has closed.
    MainThread().Synchronize([&] {
        QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
        switch (icon) {
        case MsgIcon::Error: qtIcon = QMessageBox::Critical; break;
        case MsgIcon::Warning: qtIcon = QMessageBox::Warning; break;
        case MsgIcon::Information: qtIcon = QMessageBox::Information; break;
        case MsgIcon::None: break;
        }
        QMessageBox box(qtIcon, ToQ(caption), ToQ(text), QMessageBox::Ok);
        box.exec();
    });
}
