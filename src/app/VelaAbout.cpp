#include "app/VelaAbout.h"

#include "datamodule/VelaProduct.h"
#include "presentation/UiScale.h"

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
    // Laid out in the design's pixels, all grown alike with a larger user font
    // (the button's text is in that font).
    const auto px = [](int design) { return UiPixels(design); };
    setFixedSize(px(550), px(104));
    // 0x7DB8D2 as the original's blue-green-red value. The box keeps its own
    // colours, text and background together, whatever the palette.
    setStyleSheet(QStringLiteral("TAboutBox { background: #D2B87D; border: 1px solid #8A7440; }"
                                 "QLabel { color: #2B2110; }"));
    const QString serif = QStringLiteral("Liberation Serif"), sans = QStringLiteral("DejaVu Sans");
    auto* acronym =
        MakeLabel(this, QString::fromLatin1(kProductAcronym), serif, px(24), Qt::AlignCenter);
    // Centred in the box, clear of the button at its right.
    acronym->setGeometry(px(70), px(4), px(410), px(30));
    auto* title =
        MakeLabel(this, QString::fromUtf8(kProductFullTitle), serif, px(15), Qt::AlignCenter);
    title->setGeometry(0, px(34), px(550), px(20));
    auto* credits = new QLabel(QString::fromUtf8(kProductCredits), this);
    QFont small(sans);
    small.setPixelSize(px(10));
    credits->setFont(small);
    credits->setAlignment(Qt::AlignCenter);
    credits->setGeometry(0, px(60), px(550), px(28));
    sLblFXVersion =
        MakeLabel(this, QStringLiteral("."), sans, px(9), Qt::AlignRight | Qt::AlignVCenter);
    sLblFXVersion->setObjectName(QStringLiteral("sLblFXVersion"));
    sLblFXVersion->setGeometry(px(300), px(88), px(244), px(14));
    btnCerrar = new QPushButton(QStringLiteral("Cerrar"), this);
    btnCerrar->setGeometry(px(486), px(4), px(60), px(22));
    // The button keeps the box's light look on any palette.
    QPalette buttonPalette = btnCerrar->palette();
    buttonPalette.setColor(QPalette::Button, QColor(0xE8, 0xD8, 0xB0));
    buttonPalette.setColor(QPalette::ButtonText, QColor(0x2B, 0x21, 0x10));
    btnCerrar->setPalette(buttonPalette);
    connect(btnCerrar, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

void TAboutBox::FormCreate() {
    sLblFXVersion->setText(VersionLabelText(VELAMAR_VERSION_MAJOR, VELAMAR_VERSION_MINOR,
                                            VELAMAR_VERSION_PATCH, VELAMAR_VERSION_TWEAK));
}
