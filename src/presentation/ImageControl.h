// The image control of the map: a widget that shows a layer image through a
// back buffer of its own size and passes mouse positions to the layers' hit
// tests; its signals carry the mouse to the map window.
#pragma once

#include "render/LayerImage.h"

#include <QWidget>

class TImage32 : public QWidget, public TLayerImage {
    Q_OBJECT
public:
    explicit TImage32(QWidget* parent = nullptr);
    ~TImage32() override;

    // The back buffer as last painted.
    TBitmap32& Bitmap() { return FBuffer; }
    QSize ImageSize() const override { return size(); }
    void RequestRepaint() override;
    void RequestRepaintLater() override;
    // A drag shows the last picture moved at once, the fixed layers (the
    // legend) in place over it; the new picture is drawn once the events
    // waiting are handled, so that a fast drag is not held up by drawing.
    void RequestMovedRepaint(int dx, int dy) override;

signals:
    void mouseDown(int x, int y, Qt::MouseButton button);
    void mouseMove(int x, int y);
    void mouseUp(int x, int y, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The keyboard's focus shows as a frame on the widget, never in the picture.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TBitmap32 FBuffer; // the last picture drawn
    // The map under each fixed layer in FBuffer, for a moved picture.
    struct TPatch {
        QRect Rect;
        QImage Picture;
    };
    std::vector<TPatch> FUnderFixed;
    TBitmap32 FMoved; // FBuffer moved by FShift, the fixed layers over it
    QPoint FShift;    // how far the map moved since FBuffer was drawn
    bool FShowMoved = false;
    bool FDrawPending = false; // the new picture is asked for
    void PaintMoved();
};
