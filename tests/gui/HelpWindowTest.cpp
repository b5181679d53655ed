// The Help menu shows the documentation shipped with the program.

#include "RecordingSink.h"
#include "ui/HelpWindow.h"

#include <QTextBrowser>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace qis::ui {
namespace {

TEST(HelpWindow, TheReadmeIsRenderedAtTheWizardsHeadingOrItsAbsenceSaid)
{
    EXPECT_EQ(documentationPlaces("/opt/q/bin"),
              (std::vector<std::filesystem::path>{"/opt/q/share/doc/qsalvage/README.md", "/opt/q/README.md"}));

    // The checkout's README, as a build folder inside it finds it.
    const auto readme = std::filesystem::path(QIS_TEST_DATA_DIR) / ".." / ".." / "README.md";
    HelpWindow window(nullptr, readme, "qsalvage-gui");
    const QString shown = window.text->toPlainText();
    EXPECT_TRUE(shown.contains("Walkthrough")) << shown.left(200).toStdString();
    EXPECT_FALSE(shown.contains("## ")) << "headings are rendered, not shown as Markdown";
    EXPECT_EQ(window.text->textCursor().block().text(), "qsalvage-gui");

    // The test program sits where no documentation is installed.
    RecordingSink sink;
    showDocumentation(nullptr);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(sink.shown[0]).startsWith("The documentation is not installed; it was looked for in "))
        << sink.shown[0];
}

} // namespace
} // namespace qis::ui
