// The panel of one election year in the side bar: one button per election,
// stacked from the top, the frame growing with each.
#pragma once

#include "app/SideBar.h"

#include <QFrame>

class QVBoxLayout;

class TEleccionFrame : public QFrame {
    Q_OBJECT
public:
    explicit TEleccionFrame(QWidget* parent = nullptr);
    QWidget* sPanelCont;
    TSideButton* ssbTest; // the design's sample button, never shown
    // Puts the button above those already there and grows the frame by its
    // height. The panel takes the button.
    void AddButton(TSideButton* button);
    std::vector<TSideButton*> Buttons() const; // top to bottom

private:
    QVBoxLayout* FLayout;
};
