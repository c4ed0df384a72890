#include "app/VelaAbout.h"

#include "datamodule/VelaProduct.h"

#include <QLabel>
#include <QPushButton>

QString VersionLabelText(int major, int minor, int release, int build) {
    return QStringLiteral(" Ver %1.%2.%3 build %4").arg(major).arg(minor).arg(release).arg(build);
}

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& text, const QString& family, int pixels,
                  Qt::Alignment align) {
    auto* label = new QLabel(text, parent);
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(align);
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Acerca de..."));
    setFixedSize(550, 104);
    // 0x7DB8D2 as the original's blue-green-red value.
    setStyleSheet(QStringLiteral("TAboutBox { background: #D2B87D; border: 1px solid #8A7440; }"
                                 "QLabel { color: #2B2110; }"));
    const QString serif = QStringLiteral("Liberation Serif"), sans = QStringLiteral("DejaVu Sans");
    auto* acronym =
        MakeLabel(this, QString::fromLatin1(kProductAcronym), serif, 24, Qt::AlignCenter);
    acronym->setGeometry(0, 4, 550, 30);
    auto* title = MakeLabel(this, QString::fromUtf8(kProductFullTitle), serif, 15, Qt::AlignCenter);
    title->setGeometry(0, 34, 550, 20);
    auto* credits = new QLabel(QString::fromUtf8(kProductCredits), this);
    QFont small(sans);
    small.setPixelSize(10);
    credits->setFont(small);
    credits->setAlignment(Qt::AlignCenter);
    credits->setGeometry(0, 60, 550, 28);
    sLblFXVersion =
        MakeLabel(this, QStringLiteral("."), sans, 9, Qt::AlignRight | Qt::AlignVCenter);
    sLblFXVersion->setObjectName(QStringLiteral("sLblFXVersion"));
    sLblFXVersion->setGeometry(300, 88, 244, 14);
    btnCerrar = new QPushButton(QStringLiteral("Cerrar"), this);
    btnCerrar->setGeometry(486, 4, 60, 22);
    connect(btnCerrar, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

void TAboutBox::FormCreate() {
    sLblFXVersion->setText(VersionLabelText(VELAMAR_VERSION_MAJOR, VELAMAR_VERSION_MINOR,
                                            VELAMAR_VERSION_PATCH, VELAMAR_VERSION_TWEAK));
}
