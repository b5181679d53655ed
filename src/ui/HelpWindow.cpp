#include "ui/HelpWindow.h"

#include "platform/ProgramFolder.h"
#include "ui/MessageSink.h"
#include "ui/Product.h"

#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include <system_error>

namespace qis::ui {

std::vector<std::filesystem::path> documentationPlaces(const std::filesystem::path& programFolder)
{
    return {(programFolder / ".." / "share" / "doc" / "qsalvage" / "README.md").lexically_normal(),
            (programFolder / ".." / "README.md").lexically_normal()};
}

HelpWindow::HelpWindow(QWidget* owner, const std::filesystem::path& readme, const QString& anchor)
    : QDialog(owner)
{
    setWindowTitle(QString("%1 - Help").arg(kProductTitle));
    resize(820, 640);
    auto* layout = new QVBoxLayout(this);
    text = new QTextBrowser(this);
    // Links between the documents stay in the window; addresses on the web
    // go to the user's browser.
    text->setOpenExternalLinks(true);
    text->setSource(QUrl::fromLocalFile(QString::fromStdString(readme.string())), QTextDocument::MarkdownResource);
    // Headings carry no anchors once rendered: the one titled `anchor` is found by its text.
    for (QTextBlock block = text->document()->begin(); !anchor.isEmpty() && block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() > 0 && block.text() == anchor) {
            text->setTextCursor(QTextCursor(block));
            text->ensureCursorVisible();
            break;
        }
    layout->addWidget(text);
}

void showDocumentation(QWidget* owner, const QString& anchor)
{
    QString lookedIn;
    for (const auto& place : documentationPlaces(programFolder())) {
        std::error_code error;
        if (std::filesystem::is_regular_file(place, error)) {
            auto* window = new HelpWindow(owner, place, anchor);
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->show();
            return;
        }
        lookedIn += (lookedIn.isEmpty() ? "" : ", ") + QString::fromStdString(place.string());
    }
    MessageSink::current().inform(owner, "The documentation is not installed; it was looked for in " + lookedIn + ".");
}

} // namespace qis::ui
