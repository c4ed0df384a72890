// The about box: the product's names, the credits and the program's version,
// on a borderless tinted box with one button that closes it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// " Ver 1.1.15 build 147" from the four parts of a version.
QString VersionLabelText(int major, int minor, int release, int build);

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    QLabel* sLblFXVersion;
    QPushButton* btnCerrar;

private:
    void FormCreate();
};
