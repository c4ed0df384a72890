// TBarChart: the widget that shows a chart (Chart.h), with the values of the
// point under the mouse as its tool tip and all of them, in words, as its
// accessible description.
#pragma once

#include "presentation/Chart.h"

#include <QWidget>

class TBarChart : public QWidget {
    Q_OBJECT
public:
    explicit TBarChart(QWidget* parent = nullptr);

    // Change the data or the options, then Refresh() to repaint.
    TChart& Chart() { return FChart; }
    const TChart& Chart() const { return FChart; }
    void Refresh();

    // The chart as the widget shows it, at any size.
    QImage ToImage(QSize size) const { return FChart.ToImage(size); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Tool tips: the values of the point under the mouse.
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TChart FChart;
    bool FKeyboardFocus = false;
};
