// Message boxes from a worker thread are shown on the GUI thread while the worker waits.
#include "MessageBox.h"
#include "QtMainThread.h"
#include "QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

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
    while (!returned)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    SetMessageBoxHandler(nullptr);
    SetMainThread(nullptr);

    EXPECT_EQ(shownText, "FILE IN USE!");
    EXPECT_EQ(shownCaption, "13");
    EXPECT_TRUE(shownOnGuiThread);
}
