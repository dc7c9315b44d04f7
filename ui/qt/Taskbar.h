#pragma once
// Taskbar progress on Linux desktops: the launcher-entry signal on the session
// bus, which KDE Plasma and docks show on the application's taskbar button.
#include "run/Controls.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>
#include <memory>

class LauncherEntryTaskbar : public ITaskbar {
public:
    LauncherEntryTaskbar(QDBusConnection bus, QString desktopId);
    void SetProgressState(TaskbarState state) override;
    void SetProgressValue(uint64_t completed, uint64_t total) override;

private:
    void Send(const QVariantMap& properties);
    QDBusConnection bus_;
    QString appUri_;
    QString objectPath_;
};

// The taskbar object, or null when there is no session bus.
std::unique_ptr<ITaskbar> CreateTaskbar();
