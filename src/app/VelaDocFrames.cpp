/*
 * Builds the side bar's fixed panels. A common frame stacks document buttons in a vertical layout
 * aligned to the top, and each derived frame adds its buttons in order through AddButton.
 * AddButton also connects each click to the frame's OnButtonClick signal and keeps the frame's
 * height equal to its buttons plus padding. The turnout frame has no buttons and paints one
 * picture, fitted and centred.
 */
#include "app/VelaDocFrames.h"

#include "app/VelaPictures.h"
#include "presentation/UiScale.h"

#include <QPainter>
#include <QVBoxLayout>

TDocumentButtonsFrame::TDocumentButtonsFrame(QWidget* parent) : QFrame(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignTop);
}

// Every button gets the same icon (picture 5), text offset and margin; only the name, caption, tag
// and height change from one button to the next. The height passes through UiPixels, so the total
// below adds up scaled heights.
TSideButton* TDocumentButtonsFrame::AddButton(const QString& name, const QString& caption, int tag,
                                              int height) {
    auto* button = new TSideButton(this);
    button->setObjectName(name);
    button->setText(caption);
    button->Tag = tag;
    button->ImageIndex = 5;
    button->setIcon(TipoElecImage(5));
    button->TextOffset = 8;
    button->Margin = 5;
    button->TopAligned = true;
    button->setFixedHeight(UiPixels(height));
    layout()->addWidget(button);
    // The lambda captures the button so the signal says which one was pressed. The frame is the
    // connection's context, so the connection ends when the frame is destroyed.
    connect(button, &QAbstractButton::clicked, this,
            [this, button] { emit OnButtonClick(button); });
    FButtons.push_back(button);
    // The frame is as tall as its buttons and its padding.
    int total = 10;
    for (const TSideButton* b : FButtons)
        total += b->height();
    setFixedHeight(total);
    return button;
}

TCandidatosFrame::TCandidatosFrame(QWidget* parent) : TDocumentButtonsFrame(parent) {
    setObjectName(QStringLiteral("CandidatosFrame"));
    // These buttons use tags 3 to 6; the laws frame uses 1, 2 and 7.
    btnGobBtn = AddButton(QStringLiteral("btnGobBtn"), QStringLiteral("Gobernador"), 3, 40);
    btnDMR =
        AddButton(QStringLiteral("btnDMR"), QStringLiteral("Diputados Mayoría Relativa"), 4, 40);
    btnDRP = AddButton(QStringLiteral("btnDRP"),
                       QStringLiteral("Diputados Representación Proporcional"), 5, 40);
    btnAyun = AddButton(QStringLiteral("btnAyun"), QStringLiteral("Ayuntamientos"), 6, 40);
    btnAyun->setToolTip(
        QStringLiteral("Código Federal de Instituciones y Procedimientos Electorales"));
}

TLegislacionFrame::TLegislacionFrame(QWidget* parent) : TDocumentButtonsFrame(parent) {
    setObjectName(QStringLiteral("LegislacionFrame"));
    sbtn1 = AddButton(QStringLiteral("sbtn1"),
                      QStringLiteral("Constitución Política del Estado de Quenara"), 1, 54);
    ssbCEEM = AddButton(QStringLiteral("ssbCEEM"),
                        QStringLiteral("Código Electoral del Estado de Quenara"), 2, 54);
    ssbLJE = AddButton(QString(), QStringLiteral("Ley de Justicia Electoral del Estado de Quenara"),
                       7, 54);
}

TParticipacionFrame::TParticipacionFrame(QWidget* parent)
    : QFrame(parent), Picture(ParticipacionPicture()) {
    setObjectName(QStringLiteral("ParticipacionFrame"));
    setFixedHeight(UiPixels(170));
}

void TParticipacionFrame::paintEvent(QPaintEvent*) {
    // A null picture paints nothing at all.
    if (Picture.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Example: a 400×200 picture in a 300×170 frame scales to 300×150 and is drawn at (0, 10).
    const QSize fitted = Picture.size().scaled(size(), Qt::KeepAspectRatio);
    p.drawImage(
        QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
        Picture);
}
