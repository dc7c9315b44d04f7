/*
 * Publishes launcher progress as D-Bus signals, each carrying the application's URI and the
 * changed properties. Nothing waits for a reply.
 */
#include "Taskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

// The id is hashed to digits because a D-Bus object path allows neither its dot nor its hyphen.
LauncherEntryTaskbar::LauncherEntryTaskbar(QDBusConnection bus, QString desktopId)
    : bus_(std::move(bus)), appUri_(QStringLiteral("application://") + desktopId),
      objectPath_(QStringLiteral("/com/canonical/unity/launcherentry/") + QString::number(qHash(desktopId)))
{
}

void LauncherEntryTaskbar::Send(const QVariantMap& properties)
{
    QDBusMessage signal = QDBusMessage::createSignal(objectPath_, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    signal << appUri_ << properties;
    bus_.send(signal);
}

void LauncherEntryTaskbar::SetProgressState(TaskbarState state)
{
    // Every state but Normal hides the bar.
    Send({{QStringLiteral("progress-visible"), state == TaskbarState::Normal}});
}

void LauncherEntryTaskbar::SetProgressValue(uint64_t completed, uint64_t total)
{
    // 50 of 200 gives 0.25; a total of 0 gives 0 without dividing, and an overrun stops at 1.
    const double fraction = total ? std::min(1.0, static_cast<double>(completed) / static_cast<double>(total)) : 0.0;
    Send({{QStringLiteral("progress"), fraction}, {QStringLiteral("progress-visible"), true}});
}

std::unique_ptr<ITaskbar> CreateTaskbar()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return nullptr;
    return std::make_unique<LauncherEntryTaskbar>(bus, QStringLiteral("aurelion-launcher.desktop"));
}
