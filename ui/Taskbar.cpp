/*
 * Shows progress on the launcher's dock icon by broadcasting Update signals of the Unity
 * LauncherEntry interface on the session bus. A signal pairs the application's URI with the
 * properties to change, and no reply is awaited.
 */
#include "Taskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace {
void SendUpdate(const QString& path, const QString& uri, const QVariantMap& properties)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    signal << uri << properties;
    QDBusConnection::sessionBus().send(signal);
}
} // namespace

LauncherEntryTaskbar::LauncherEntryTaskbar(QString desktopId)
    : appUri_(QStringLiteral("application://") + desktopId),
      objectPath_(QStringLiteral("/com/canonical/unity/launcherentry/") + QString::number(qHash(desktopId)))
{
}

void LauncherEntryTaskbar::SetProgressState(TaskbarState state)
{
    SendUpdate(objectPath_, appUri_, {{QStringLiteral("progress-visible"), state == TaskbarState::Normal}});
}

void LauncherEntryTaskbar::SetProgressValue(uint64_t completed, uint64_t total)
{
    // A total of 0 gives 0.0 instead of a division by zero, and an excess is capped: 150 of 100
    // sends 1.0.
    const double fraction = total ? std::min(1.0, static_cast<double>(completed) / static_cast<double>(total)) : 0.0;
    SendUpdate(objectPath_, appUri_,
               {{QStringLiteral("progress"), fraction}, {QStringLiteral("progress-visible"), true}});
}

std::unique_ptr<ITaskbar> CreateTaskbar()
{
    // Without a session bus there is nothing to signal over, so callers must be ready for null.
    if (!QDBusConnection::sessionBus().isConnected())
        return nullptr;
    return std::make_unique<LauncherEntryTaskbar>(QStringLiteral("aurelion-launcher.desktop"));
}
