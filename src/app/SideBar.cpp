/*
 * Paints and drives the side bar. TSideBar is a scroll area whose content column holds its items
 * in FItems order, with a stretch after them that keeps them at the top. Each TSideBarItem is a
 * painted title button over a holder whose maximum height slides between 0 and its frame's height.
 * Opening asks the bar to close the other items, builds the frame if there is none, and rebuilds
 * the tab chain. The bar filters key presses on the titles and on the frames' buttons, and derives
 * the keyboard order from the shown items and from the layout positions of each open frame's
 * visible TSideButtons. TSideButton paints those flat buttons, its highlight following whether the
 * palette is dark.
 */
#include "app/SideBar.h"

#include "app/Accessibility.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyleOption>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

const QColor kBarBack(0xE9, 0xEC, 0xF1);
const QColor kTitleTop(0x4A, 0x5D, 0x7E), kTitleBottom(0x2E, 0x3C, 0x55);
const QColor kHot(0xD6, 0xE2, 0xF3), kDown(0xB9, 0xCC, 0xE8);

// The bar's light blue-grey on a light palette; on a dark one the palette's
// own window, so that the palette's text stays readable on it.
QColor BarBack(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    return IsDarkColor(window) ? window : kBarBack;
}

// Caption text laid out word-wrapped in a rectangle.
void DrawWrapped(QPainter& p, const QRect& r, const QString& text, Qt::Alignment vertical) {
    p.drawText(r, int(Qt::AlignLeft | vertical | Qt::TextWordWrap), text);
}

// The title bar of an item: gradient, icon, caption, open or closed mark.
class TTitleButton : public QAbstractButton {
public:
    TTitleButton(QWidget* parent, const TSideBarItem* item) : QAbstractButton(parent), FItem(item) {
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {190, UiPixels(40)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, height());
        const bool open = FItem->IsOpen();
        // Pressed, the gradient is flat at the bottom colour; under the mouse its top is 15%
        // lighter; otherwise it runs from the top colour.
        g.setColorAt(0, isDown() ? kTitleBottom : kTitleTop.lighter(underMouse() ? 115 : 100));
        g.setColorAt(1, kTitleBottom);
        p.fillRect(rect(), g);
        p.setPen(QColor(0x1E, 0x28, 0x3A));
        // A one-pixel dark line at the bottom parts adjacent titles.
        p.drawLine(0, height() - 1, width(), height() - 1);
        // The 32-pixel icon sits 4 pixels in and is centred vertically, inside the 42 pixels kept
        // left of the caption.
        icon().paint(&p, QRect(4, (height() - 32) / 2, 32, 32));
        // The caption shrinks until its lines fit the bar.
        const QRect textRect(42, 1, width() - 42 - 18, height() - 2);
        QFont f = font();
        f.setBold(true);
        // Tries scaled sizes from 13 down to 9; if none fits, the loop ends with 9 set, so the
        // caption may overflow at that size.
        for (int pixels = UiPixels(13); pixels >= UiPixels(9); --pixels) {
            f.setPixelSize(pixels);
            const QRect need = QFontMetrics(f).boundingRect(textRect, Qt::TextWordWrap, text());
            if (need.height() <= textRect.height() && need.width() <= textRect.width()) break;
        }
        p.setFont(f);
        p.setPen(Qt::white);
        DrawWrapped(p, textRect, text(), Qt::AlignVCenter);
        // The open mark points down, the closed one to the right.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF3, 0xE0, 0xA8));
        // The mark is centred 10 pixels in from the right edge, inside the space kept beside the
        // caption.
        const QPointF c(width() - 10, height() / 2.0);
        const QPolygonF mark =
            open ? QPolygonF({c + QPointF(-4, -2), c + QPointF(4, -2), c + QPointF(0, 3)})
                 : QPolygonF({c + QPointF(-2, -4), c + QPointF(3, 0), c + QPointF(-2, 4)});
        p.drawPolygon(mark);
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(0xF3, 0xE0, 0xA8), 1, Qt::DotLine));
            // The half-pixel inset puts the one-pixel dotted pen on whole pixels.
            p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -2.5, -2.5));
        }
    }

private:
    // Read only for IsOpen while painting; the item is also the button's parent, so it outlives
    // the button.
    const TSideBarItem* FItem;
};

} // namespace

TSideButton::TSideButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(24, 24));
    // Expanding across, so buttons fill the frame's width, with a fixed height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TSideButton::sizeHint() const {
    // Until the button has a height, 32 is asked for.
    return {180, height() > 0 ? height() : 32};
}

void TSideButton::enterEvent(QEnterEvent* e) {
    // FHot is set here and cleared in leaveEvent; paintEvent reads it, and update requests the
    // repaint.
    FHot = true;
    update();
    QAbstractButton::enterEvent(e);
}

void TSideButton::leaveEvent(QEvent* e) {
    FHot = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void TSideButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = IsDarkColor(palette().color(QPalette::Window));
    QColor ink = palette().color(QPalette::ButtonText);
    if (isDown() || FHot) {
        // On a dark palette the hot button takes the palette's selection colours.
        p.setPen(dark ? palette().color(QPalette::HighlightedText) : QColor(0x9D, 0xB4, 0xD6));
        // On a light palette, pressed uses the darker kDown and hover kHot, both with the same
        // light border.
        p.setBrush(dark ? palette().color(QPalette::Highlight) : isDown() ? kDown : kHot);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
        if (dark) ink = palette().color(QPalette::HighlightedText);
    }
    if (hasFocus()) {
        // The keyboard's place, apart from the mouse's.
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    }
    const QSize is = iconSize();
    // TopAligned puts the icon Margin from the top and the caption at the top; otherwise both are
    // centred vertically.
    const int iconTop = TopAligned ? Margin : (height() - is.height()) / 2;
    int textLeft = Margin;
    if (!icon().isNull()) {
        icon().paint(&p, QRect(QPoint(Margin, iconTop), is));
        // With the defaults and a 24-pixel icon the caption starts at 5 + 24 + 5 = 34; with no
        // icon at 5 + 5 = 10.
        textLeft += is.width() + TextOffset;
    } else {
        textLeft += TextOffset;
    }
    p.setPen(ink);
    // When top-aligned, the caption's rectangle loses Margin at top and bottom.
    const QRect textRect(textLeft, TopAligned ? Margin : 0, width() - textLeft - Margin,
                         TopAligned ? height() - 2 * Margin : height());
    DrawWrapped(p, textRect, text(), TopAligned ? Qt::AlignTop : Qt::AlignVCenter);
}

// ---------------------------------------------------------------------------

TSideBarItem::TSideBarItem(TSideBar* bar, const QString& caption)
    : QWidget(bar->widget()), FBar(bar) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The item is both parent and source of the title, so the title reads its own item's open
    // state.
    FTitle = new TTitleButton(this, this);
    FTitle->setFixedHeight(bar->TitleHeight());
    FTitle->setText(caption);
    FTitle->setAccessibleDescription(QStringLiteral("Cerrado"));
    // The bar's filter gives the title its Return, Left, Right, Up and Down keys.
    FTitle->installEventFilter(bar);
    layout->addWidget(FTitle);
    FHolder = new QWidget(this);
    FHolder->setObjectName(QStringLiteral("SideBarPanel"));
    FHolderLayout = new QVBoxLayout(FHolder);
    FHolderLayout->setContentsMargins(0, 0, 0, 0);
    FHolderLayout->setSpacing(0);
    // The holder starts collapsed and hidden; Slide changes its maximum height and visibility.
    FHolder->setMaximumHeight(0);
    FHolder->hide();
    layout->addWidget(FHolder);
    connect(FTitle, &QAbstractButton::clicked, this, [this] { IsOpen() ? Close() : Open(); });
}

void TSideBarItem::SetShown(bool shown) {
    // Kept apart from visibility because Arrange sets each item's visibility again from Shown.
    FShown = shown;
    setVisible(shown);
}

QString TSideBarItem::Caption() const {
    return FTitle->text();
}
void TSideBarItem::SetCaption(const QString& caption) {
    FTitle->setText(caption);
}

void TSideBarItem::SetImage(int index, const QIcon& icon) {
    FImageIndex = index;
    FTitle->setIcon(icon);
}

void TSideBarItem::Open() {
    if (FOpen) return;
    // A frame kept by OnFrameDestroy on closing is reused here; if OnCreateFrame returns nullptr
    // the item opens with an empty holder of height 0.
    if (!FFrame && OnCreateFrame) {
        FFrame = OnCreateFrame(*this);
        if (FFrame) FHolderLayout->addWidget(FFrame);
    }
    // The others close before this item is marked open.
    FBar->ItemOpening(this);
    FOpen = true;
    FTitle->update();
    FTitle->setAccessibleDescription(QStringLiteral("Abierto"));
    if (FFrame) DescribeControls(FFrame);
    // After the frame is added, so that its buttons join the Tab chain.
    FBar->UpdateTabOrder();
    // Shown before sliding, since a hidden holder would not show the slide.
    FHolder->show();
    const int full = FFrame ? FFrame->sizeHint().height() : 0;
    // The larger of the frame's size hint and its minimum height; with no frame, 0.
    Slide(std::max(full, FFrame ? FFrame->minimumHeight() : 0), false);
}

void TSideBarItem::Close() {
    if (!FOpen) return;
    FOpen = false;
    FTitle->update();
    FTitle->setAccessibleDescription(QStringLiteral("Cerrado"));
    // Without OnFrameDestroy the frame is always deleted; with it, only when it returns true.
    // FFrame is a QPointer, so it reads nullptr if the frame was deleted elsewhere.
    if (FFrame && (!OnFrameDestroy || OnFrameDestroy(*this, FFrame))) {
        delete FFrame;
        FFrame = nullptr;
    }
    Slide(0, true);
}

void TSideBarItem::Slide(int to, bool thenHide) {
    // Stopping a running slide first lets an opening that is closed midway reverse from the height
    // it reached.
    if (FAnimation) FAnimation->stop();
    // Without animation, or while the item is not visible, the height and visibility are set at
    // once.
    if (!FBar->Animation() || !isVisible()) {
        FHolder->setMaximumHeight(to);
        FHolder->setVisible(!thenHide);
        return;
    }
    if (!FAnimation) FAnimation = new QPropertyAnimation(FHolder, "maximumHeight", this);
    // Drops the earlier hiding connection, so a close that was interrupted does not hide the
    // holder after it reopens.
    FAnimation->disconnect(this);
    FAnimation->setDuration(180);
    // Starts from the holder's current height, not the previous end value.
    FAnimation->setStartValue(FHolder->height());
    FAnimation->setEndValue(to);
    if (thenHide)
        connect(FAnimation, &QPropertyAnimation::finished, this, [this] { FHolder->hide(); });
    FAnimation->start();
}

// ---------------------------------------------------------------------------

TSideBar::TSideBar(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("sFrBarMainMenu"));
    // The content widget follows the area's width; only vertical scrolling is left.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    FContent = new QWidget;
    FContent->setAutoFillBackground(true);
    QPalette pal = FContent->palette();
    // Set on the content widget with its background filled, so the colour shows between items
    // through the one-pixel spacing.
    pal.setColor(QPalette::Window, BarBack(pal));
    FContent->setPalette(pal);
    FLayout = new QVBoxLayout(FContent);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(1);
    // The stretch after the items keeps them at the top when they are shorter than the area.
    FLayout->addStretch(1);
    setWidget(FContent);
}

void TSideBar::MoveItem(TSideBarItem* item, int index) {
    auto at = std::find(FItems.begin(), FItems.end(), item);
    // An item not in the bar is ignored.
    if (at == FItems.end()) return;
    FItems.erase(at);
    // Clamped after removal: with three items, moving one to index 10 makes it the last, at index
    // 2.
    index = std::clamp(index, 0, static_cast<int>(FItems.size()));
    FItems.insert(FItems.begin() + index, item);
    Arrange();
}

void TSideBar::Arrange() {
    // Every item out, then back in list order, the stretch last.
    while (QLayoutItem* li = FLayout->takeAt(0))
        delete li;
    for (TSideBarItem* item : FItems) {
        FLayout->addWidget(item);
        // Visibility is set again from Shown after re-adding each item.
        item->setVisible(item->Shown());
    }
    FLayout->addStretch(1);
    UpdateTabOrder();
}

std::vector<QAbstractButton*> TSideBar::KeyboardOrder() const {
    std::vector<QAbstractButton*> order;
    for (TSideBarItem* item : FItems) {
        // Hidden items add nothing; a closed or frameless item adds only its title.
        if (!item->Shown()) continue;
        order.push_back(item->TitleButton());
        QWidget* frame = item->Frame();
        if (!item->IsOpen() || !frame) continue;
        // A frame's buttons in the order of their layouts: the order shown.
        std::vector<QAbstractButton*> buttons;
        // findChildren searches the whole frame, nested widgets included.
        for (auto* b : frame->findChildren<TSideButton*>())
            if (!b->isHidden()) buttons.push_back(b);
        // Only a button's index inside its own parent's layout counts; a button with no layout
        // there gets −1 and sorts first, and equal places keep the order findChildren gave.
        const auto place = [](QWidget* w) {
            const QLayout* l = w->parentWidget() ? w->parentWidget()->layout() : nullptr;
            return l ? l->indexOf(w) : -1;
        };
        std::stable_sort(buttons.begin(), buttons.end(),
                         [&](QWidget* a, QWidget* b) { return place(a) < place(b); });
        order.insert(order.end(), buttons.begin(), buttons.end());
    }
    return order;
}

void TSideBar::UpdateTabOrder() {
    const std::vector<QAbstractButton*> order = KeyboardOrder();
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->installEventFilter(this); // once: a second install only moves it
        // Each button is chained after the one before; the first gets no link from earlier
        // widgets.
        if (i > 0) QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

bool TSideBar::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses are handled here; every other event goes to the scroll area.
    if (event->type() != QEvent::KeyPress) return QScrollArea::eventFilter(watched, event);
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button) return false;
    const auto* e = static_cast<QKeyEvent*>(event);
    // Combinations with Ctrl or Alt go on to the button untouched.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    TSideBarItem* item = nullptr;
    // Set only when the key came to a title; frame buttons get only Return, Enter, Up and Down.
    for (TSideBarItem* i : FItems)
        if (i->TitleButton() == button) item = i;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // On a title the click opens or closes the item; on a frame button it triggers that
        // button.
        button->click();
        return true;
    case Qt::Key_Right:
        if (item && !item->IsOpen()) item->Open();
        return item != nullptr;
    case Qt::Key_Left:
        if (item && item->IsOpen()) item->Close();
        return item != nullptr;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const std::vector<QAbstractButton*> order = KeyboardOrder();
        const auto at = std::find(order.begin(), order.end(), button);
        if (at == order.end()) return false;
        const bool down = e->key() == Qt::Key_Down;
        // At either end the key is consumed and the focus stays where it is.
        if (down ? at + 1 == order.end() : at == order.begin()) return true;
        QAbstractButton* next = down ? *(at + 1) : *(at - 1);
        next->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        // Scrolls the area so that the newly focused button is in view.
        ensureWidgetVisible(next);
        return true;
    }
    default:
        return false;
    }
}

void TSideBar::ItemOpening(TSideBarItem* item) {
    // Called before the opening item sets its own state; the pointer test is what skips it.
    for (TSideBarItem* other : FItems)
        if (other != item && other->IsOpen()) other->Close();
}
