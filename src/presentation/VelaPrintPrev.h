// The print preview window: shows what will be printed, one page at a time, and prints
// it. One variant previews a table that lays itself out into the window's page engine,
// the other a picture on a landscape page under centred header lines. Machines without
// a printer get a PDF file instead of a failure.
#pragma once

#include "presentation/Pages.h"

#include <QDialog>
#include <QImage>
#include <QPageLayout>
#include <QString>

#include <functional>

class QLabel;
class QPrinter;
class QPushButton;
class QToolButton;

// Horizontal arrows that step a position through a range.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    void SetRange(int min, int max);
    int Position() const { return FPosition; }
    void SetPosition(int v); // not signalled

signals:
    // The user moved the arrows to newPosition.
    void OnChanging(int newPosition);

private:
    void Step(int delta);
    QToolButton* FLeft;
    QToolButton* FRight;
    int FMin = 0, FMax = 0, FPosition = 0;
};

class TPrintPreviewForm : public QDialog {
    Q_OBJECT
public:
    // Lays the document out into `pages` (BeginDoc ... EndDoc), printing `header` on top.
    using TLayoutProc = std::function<void(TPages& pages, const QString& header)>;

    explicit TPrintPreviewForm(QWidget* parent = nullptr);

    // The table variant: `layout` lays the table out in portrait; it runs again at each
    // showing and after each printer set-up. Shows the window modally.
    int PrintPreview(TLayoutProc layout, const QString& aHeader);
    // The picture variant: `bitMap` stretched over a landscape page under `aHeader`,
    // one centred line per "\r"-separated part. The caller keeps the picture alive
    // until this returns. Shows the window modally.
    int PrintPreview(const QImage& bitMap, const QString& aHeader);
    // The same with a picture drawn for the page: `picture` is asked, at each
    // layout, for a picture of about the given size in pixels (the area it is
    // stretched over, at print resolution).
    using TPictureProc = std::function<QImage(QSize wanted)>;
    int PrintPreview(TPictureProc picture, const QString& aHeader);
    // Pixels per inch a picture is asked for at.
    static constexpr int kPictureDpi = 300;

    // Dialogs, replaceable so the window runs without a display or a person.
    // Shows the window modally and returns its result.
    std::function<int(TPrintPreviewForm& form)> OnShowModal;
    // Printer set-up; true when the user confirms. Default: Qt's page set-up dialog.
    std::function<bool(QPrinter& printer)> OnPageSetupDialog;
    // Choice of printer and pages; true to print. Default: Qt's print dialog.
    std::function<bool(QPrinter& printer)> OnPrintDialog;
    // PDF file for the pages when no printer is installed; empty cancels.
    std::function<QString()> OnAskPdfFileName;

    // Controls.
    TPages* pagPreview;
    QLabel* slblPage;
    TUpDown* sUpDown1;
    QPushButton* sBitBtnPrint;
    QPushButton* sBitBtnCancel;
    QPushButton* sBitBtn1;

    // Handlers (public so that callers and tests can drive the window without a person).
    void FormShow();
    void sBitBtnPrintClick();
    void sBitBtn1Click();
    void pagPreviewPreviewPageChanged();
    void sUpDown1ChangingEx(int newValue);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetOrientation(QPageLayout::Orientation orientation);
    void RefreshPicturePage();
    void PrintToPrinter(QPrinter& printer);

    TLayoutProc FTableLayout; // the table variant's layout
    TPictureProc FPicture;    // the picture variant's picture
    std::function<void()> FRefresh;
    QString FHeader;
};
