/*
 * Lays out a side-bar panel with a fixed height, its buttons stacked in a top-aligned vertical
 * layout inside sPanelCont. AddButton puts each new button at the top and grows the frame by that
 * button's height, and Buttons reads them back from the layout.
 */
#include "app/VelaMenuFrame.h"

#include <QVBoxLayout>

TEleccionFrame::TEleccionFrame(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("EleccionFrame"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    sPanelCont = new QWidget(this);
    sPanelCont->setObjectName(QStringLiteral("sPanelCont"));
    outer->addWidget(sPanelCont);
    FLayout = new QVBoxLayout(sPanelCont);
    FLayout->setContentsMargins(5, 5, 5, 5);
    FLayout->setSpacing(0);
    FLayout->setAlignment(Qt::AlignTop);
    ssbTest = new TSideButton(sPanelCont);
    ssbTest->setObjectName(QStringLiteral("ssbTest"));
    ssbTest->hide();
    // The starting 10 equals the layout's 5-pixel top and bottom margins. With spacing 0, each
    // button adds only its own height, so two 30-pixel buttons make 70.
    setFixedHeight(10);
}

void TEleccionFrame::AddButton(TSideButton* button) {
    button->setParent(sPanelCont);
    FLayout->insertWidget(0, button);
    button->show();
    setFixedHeight(height() + button->height());
}

std::vector<TSideButton*> TEleccionFrame::Buttons() const {
    std::vector<TSideButton*> buttons;
    // ssbTest is never added to FLayout, so it is not returned.
    for (int i = 0; i < FLayout->count(); ++i)
        if (auto* b = qobject_cast<TSideButton*>(FLayout->itemAt(i)->widget()))
            buttons.push_back(b);
    return buttons;
}
