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
    void RequestRepaint() override { update(); }
    void RequestRepaintLater() override;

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
    TBitmap32 FBuffer;
};
