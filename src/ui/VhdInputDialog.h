#pragma once

#include "images/ImageFormat.h"
#include "ui/WizardPage.h"

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;

namespace qis::ui {

// The first page: the image file and what its headers say.
class VhdInputDialog : public WizardPage {
    Q_OBJECT
public:
    explicit VhdInputDialog(CBrellanApp& app);

    // The open commands after their file dialog: reads the image's
    // information and shows it; false (the message shown) when the file is
    // not an image of that kind.
    bool openImage(const QString& path, ImageFormat format);

    // Asks for a file: the parent of a differencing image not found where
    // the image says (a file dialog; tests answer in its place).
    std::function<QString(const QString& caption, const QString& folder)> chooseFile;

    [[nodiscard]] QString imagePath() const;
    [[nodiscard]] QGroupBox* informationBox() const { return information_; }
    [[nodiscard]] QString shownValue(const char* caption) const;

protected:
    void onNext() override;

private:
    void browse(ImageFormat format);
    // A differencing image is read through its parents: each one not found
    // where the image says is asked for, until the chain opens or the user
    // gives up. The files chosen become the state's parent paths.
    void askForMissingParents(const QString& path);
    QLineEdit* path_ = nullptr;
    QGroupBox* information_ = nullptr;
    std::vector<std::pair<QLabel*, QLabel*>> rows_;
};

} // namespace qis::ui
