#pragma once

#include <QDialog>

#include <filesystem>
#include <vector>

class QTextBrowser;

namespace qis::ui {

// Where the program's own documentation is looked for, in order: installed
// beside the programs (share/doc/qsalvage), or the checkout a build folder
// sits in.
std::vector<std::filesystem::path> documentationPlaces(const std::filesystem::path& programFolder);

// The README and the documents it links to, rendered from the Markdown
// shipped with the program: no browser and no network needed.
class HelpWindow : public QDialog {
    Q_OBJECT
public:
    // Shows `readme`, scrolled to `anchor` when given.
    HelpWindow(QWidget* owner, const std::filesystem::path& readme, const QString& anchor = {});

    QTextBrowser* text = nullptr;
};

// Opens the documentation (at the heading `anchor`), or says where it was looked for.
void showDocumentation(QWidget* owner, const QString& anchor = {});

} // namespace qis::ui
