// The taskbar entry's signal, built without a session bus: docks read the
// program by its desktop file and the bar from two typed properties.

#include "ui/LauncherEntry.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

namespace qis::ui {
namespace {

TEST(LauncherEntry, MessageNamesTheProgramAndCarriesTheBar)
{
    struct Case {
        std::optional<double> progress;
        double shown;
        bool visible;
    };
    const Case cases[] = {{std::nullopt, 0.0, false}, {0.42, 0.42, true}, {1.7, 1.0, true}, {-0.2, 0.0, true}};
    for (const Case& c : cases) {
        const LauncherEntryMessage m = launcherEntryMessage(c.progress);
        const QString which = c.progress ? QString::number(*c.progress) : "none";
        EXPECT_EQ(m.interface, "com.canonical.Unity.LauncherEntry");
        EXPECT_EQ(m.member, "Update");
        EXPECT_EQ(m.appUri, "application://qsalvage-gui.desktop");
        EXPECT_TRUE(QRegularExpression("^(/[A-Za-z0-9_]+)+$").match(m.path).hasMatch()) << m.path.toStdString();
        ASSERT_EQ(m.properties.size(), 2) << which.toStdString();
        // A dock skips a progress that is not a double.
        EXPECT_EQ(m.properties.value("progress").typeId(), QMetaType::Double);
        EXPECT_DOUBLE_EQ(m.properties.value("progress").toDouble(), c.shown) << which.toStdString();
        EXPECT_EQ(m.properties.value("progress-visible").typeId(), QMetaType::Bool);
        EXPECT_EQ(m.properties.value("progress-visible").toBool(), c.visible) << which.toStdString();
    }
}

} // namespace
} // namespace qis::ui
