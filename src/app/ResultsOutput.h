// The results window's printing and export, for the tab shown: the table
// through its document (the printout and the workbook or CSV need no
// widget), the map and the chart as pictures. The save dialog's suffixes and
// filters are chosen here too.
#pragma once

#include "app/InfoTableForm.h"

#include <QImage>
#include <QString>

class IVelaMapa;
class QWidget;
class TBarChart;
class TResultadosDocument;
class TVelaDataMod;
struct TResultsDialogs;

class TResultsOutput {
public:
    // What is printed or exported: the window (the dialogs' parent, its
    // caption and its tab), its table's document, its chart and its map (may
    // be nullptr). All outlive this.
    TResultsOutput(TInfoTableForm& form, TVelaDataMod& data, TResultadosDocument& document,
                   TBarChart& chart, const TResultsDialogs& dialogs);

    // The print preview of the tab shown.
    void Print(IVelaMapa* map);
    // Asks for a file name for the tab shown (empty: cancelled).
    QString AskFileName();
    // Writes the tab shown to fileName: the table as a workbook, or as CSV by
    // its suffix; a picture by its suffix (.png, .jpg, anything else a bitmap).
    void Export(const QString& fileName, IVelaMapa* map, int indexKey);

private:
    TInfoTableForm& FForm;
    TVelaDataMod& FData;
    TResultadosDocument& FDocument;
    TBarChart& FChart;
    const TResultsDialogs& FDialogs;

    QImage ChartPicture() const;
};
