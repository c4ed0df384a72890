// The fixed panels of the side bar: the buttons of the elected candidates'
// documents, of the laws, and the turnout picture. A document button's Tag is
// its entry in the document list; the frames signal clicks as OnButtonClick.
#pragma once

#include "app/SideBar.h"

#include <QFrame>

class TDocumentButtonsFrame : public QFrame {
    Q_OBJECT
public:
    std::vector<TSideButton*> Buttons() const { return FButtons; }

signals:
    // A document button was clicked.
    void OnButtonClick(TSideButton* button);

protected:
    explicit TDocumentButtonsFrame(QWidget* parent);
    TSideButton* AddButton(const QString& name, const QString& caption, int tag, int height);

private:
    std::vector<TSideButton*> FButtons;
};

class TCandidatosFrame : public TDocumentButtonsFrame {
    Q_OBJECT
public:
    explicit TCandidatosFrame(QWidget* parent = nullptr);
    TSideButton *btnGobBtn, *btnDMR, *btnDRP, *btnAyun;
};

class TLegislacionFrame : public TDocumentButtonsFrame {
    Q_OBJECT
public:
    explicit TLegislacionFrame(QWidget* parent = nullptr);
    TSideButton *sbtn1, *ssbCEEM, *ssbLJE;
};

// One picture, centred, scaled keeping its proportions.
class TParticipacionFrame : public QFrame {
    Q_OBJECT
public:
    explicit TParticipacionFrame(QWidget* parent = nullptr);
    QImage Picture;

protected:
    void paintEvent(QPaintEvent*) override;
};
