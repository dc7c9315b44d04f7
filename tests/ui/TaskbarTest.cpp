// Taskbar progress as launcher-entry signals on a bus (a private bus daemon here).
#include "Taskbar.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {
class Listener : public QObject {
    Q_OBJECT
public:
    // One entry per received signal, in order of arrival, so the test can index them against the
    // calls it made.
    QList<QVariantMap> updates;
    QString uri;
public slots:
    void Update(const QString& appUri, const QVariantMap& properties)
    {
        uri = appUri;
        updates << properties;
    }
};
} // namespace

TEST(Taskbar, ProgressAndItsVisibilityTravelAsLauncherEntryUpdates)
{
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess daemon;
    // Without forking, the daemon stays this QProcess's own child, so terminate() at the end
    // reaches it. It prints its address on descriptor 1, which is read below.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForReadyRead(30'000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    {
        QDBusConnection sender = QDBusConnection::connectToBus(address, "taskbar-sender");
        QDBusConnection receiver = QDBusConnection::connectToBus(address, "taskbar-receiver");
        ASSERT_TRUE(sender.isConnected());
        Listener listener;
        // Empty service and path match any sender and object path. The subscription has to stand
        // before the taskbar emits, because a bus does not keep signals for late listeners.
        ASSERT_TRUE(receiver.connect({}, {}, "com.canonical.Unity.LauncherEntry", "Update", &listener,
                                     SLOT(Update(QString, QVariantMap))));

        LauncherEntryTaskbar taskbar(sender, "aurelion-launcher.desktop");
        taskbar.SetProgressState(TaskbarState::Normal);
        // 250 of 1000 is expected as the fraction 0.25 in the second update.
        taskbar.SetProgressValue(250, 1000);
        taskbar.SetProgressState(TaskbarState::NoProgress);

        QElapsedTimer guard;
        guard.start();
        // Signals reach the slot only while events are processed. The loop ends at the third
        // update or after 30 seconds, and the size check below then reports a shortfall.
        while (listener.updates.size() < 3 && guard.elapsed() < 30'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(listener.updates.size(), 3);
        EXPECT_EQ(listener.uri, "application://aurelion-launcher.desktop");
        EXPECT_TRUE(listener.updates[0].value("progress-visible").toBool());
        EXPECT_DOUBLE_EQ(listener.updates[1].value("progress").toDouble(), 0.25);
        EXPECT_FALSE(listener.updates[2].value("progress-visible").toBool());
    }
    // Closed by name after the block, when the QDBusConnection objects that refer to them are
    // gone.
    QDBusConnection::disconnectFromBus("taskbar-sender");
    QDBusConnection::disconnectFromBus("taskbar-receiver");
    daemon.terminate();
    daemon.waitForFinished(10'000);
}

#include "TaskbarTest.moc"
