// The side bar of titled items: each item is a title bar that opens and
// closes a panel (its frame) beneath it, one item open at a time, the panel
// sliding when animation is on. Frames are made on first opening through the
// item's OnCreateFrame, and kept when OnFrameDestroy refuses to let them go.
// Also the flat buttons that the frames hold. From the keyboard, Tab and the
// arrows go down the titles and the open item's buttons as they are shown,
// Return (or Space) opens an item or an election, Right and Left open and
// close an item.
#pragma once

#include "presentation/UiScale.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <vector>

class QPropertyAnimation;
class QVBoxLayout;
class TSideBar;

// A flat button: icon, then its caption word-wrapped and left-aligned.
class TSideButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TSideButton(QWidget* parent = nullptr);
    int Tag = 0;
    int ImageIndex = -1;
    int Margin = 5;     // around the icon
    int TextOffset = 5; // between icon and caption
    bool TopAligned = false;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool FHot = false;
};

class TSideBarItem : public QWidget {
    Q_OBJECT
public:
    TSideBarItem(TSideBar* bar, const QString& caption);
    QString Caption() const;
    void SetCaption(const QString& caption);
    int ImageIndex() const { return FImageIndex; }
    void SetImage(int index, const QIcon& icon);
    QAbstractButton* TitleButton() const { return FTitle; }
    // Answers the item's frame (the item takes it as a child).
    std::function<QWidget*(TSideBarItem& item)> OnCreateFrame;
    // Answers whether the frame may be destroyed when the item closes.
    std::function<bool(TSideBarItem& item, QWidget* frame)> OnFrameDestroy;
    QWidget* Frame() const { return FFrame; }
    // Whether the item shows in the bar at all.
    bool Shown() const { return FShown; }
    void SetShown(bool shown);
    bool IsOpen() const { return FOpen; }
    void Open();
    void Close();

private:
    void Slide(int to, bool thenHide);
    TSideBar* FBar;
    QAbstractButton* FTitle;
    QWidget* FHolder;
    QVBoxLayout* FHolderLayout;
    QPointer<QWidget> FFrame;
    QPropertyAnimation* FAnimation = nullptr;
    int FImageIndex = -1;
    bool FOpen = false;
    bool FShown = true;
};

// A year item: the catalogue key of the first election of its year in Tag.
class TsMyTitleItem : public TSideBarItem {
    Q_OBJECT
public:
    using TSideBarItem::TSideBarItem;
    int Tag = 0;
};

class TSideBar : public QScrollArea {
    Q_OBJECT
public:
    explicit TSideBar(QWidget* parent = nullptr);
    // Items, top to bottom; the bar owns them.
    const std::vector<TSideBarItem*>& Items() const { return FItems; }
    template <class TItem = TSideBarItem>
    TItem* AddItem(const QString& caption) {
        auto* item = new TItem(this, caption);
        FItems.push_back(item);
        Arrange();
        return item;
    }
    void MoveItem(TSideBarItem* item, int index);
    // Lays the items out again in list order.
    void Arrange();
    bool Animation() const { return FAnimation; }
    void SetAnimation(bool on) { FAnimation = on; }
    int TitleHeight() const { return UiPixels(40); }
    // Called by an item that opens: the others close.
    void ItemOpening(TSideBarItem* item);
    // The titles and the open items' buttons, top to bottom: the order of
    // Tab and of the arrows.
    std::vector<QAbstractButton*> KeyboardOrder() const;
    // Puts the focus chain in that order again (the items moved, or a frame came).
    void UpdateTabOrder();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<TSideBarItem*> FItems;
    QWidget* FContent;
    QVBoxLayout* FLayout;
    bool FAnimation = true;
};
