#include "ui/LauncherEntry.h"

#include <algorithm>
#include <cmath>

#ifdef QIS_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace qis::ui {

LauncherEntryMessage launcherEntryMessage(std::optional<double> progress)
{
    LauncherEntryMessage m;
    m.path = "/com/canonical/unity/launcherentry/qsalvage_gui";
    m.interface = "com.canonical.Unity.LauncherEntry";
    m.member = "Update";
    m.appUri = "application://qsalvage-gui.desktop";
    const double value = progress ? std::clamp(*progress, 0.0, 1.0) : 0.0;
    m.properties.insert("progress", value);
    m.properties.insert("progress-visible", progress.has_value());
    return m;
}

LauncherEntry::~LauncherEntry() { clear(); }

void LauncherEntry::update(std::optional<double> progress)
{
    const int hundredths =
        progress ? static_cast<int>(std::lround(std::clamp(*progress, 0.0, 1.0) * 100)) : -1;
    if (hundredths == shown_)
        return;
    shown_ = hundredths;
#ifdef QIS_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const LauncherEntryMessage m = launcherEntryMessage(progress);
    QDBusMessage signal = QDBusMessage::createSignal(m.path, m.interface, m.member);
    signal << m.appUri << m.properties;
    bus.send(signal);
#endif
}

} // namespace qis::ui
