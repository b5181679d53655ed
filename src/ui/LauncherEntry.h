#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qis::ui {

// The signal docks and task managers (KDE Plasma, GNOME's docks) listen for
// to draw a progress bar on a program's entry.
struct LauncherEntryMessage {
    QString path;
    QString interface;
    QString member;
    QString appUri;         // the program's desktop file
    QVariantMap properties; // "progress" 0..1 and "progress-visible"
};

// The message for `progress` (0..1, clamped), or the one that takes the bar
// away when there is none.
LauncherEntryMessage launcherEntryMessage(std::optional<double> progress);

// The program's taskbar entry. Without a session bus (or built without
// D-Bus) it does nothing. The caller decides how often; an update that would
// draw the same bar again is not sent.
class LauncherEntry {
public:
    ~LauncherEntry();
    void update(std::optional<double> progress);
    void clear() { update(std::nullopt); }

private:
    // In hundredths, as a dock can draw it; -1 when no bar is shown.
    int shown_ = -1;
};

} // namespace qis::ui
