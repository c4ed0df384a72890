// "Imprimir atlas…" of the results window: a small dialog with the atlas's
// options (level, map, paper, fixed scale; the plan is the one the window
// shows), the file name, a progress bar with cancel while the pages are drawn,
// and the finished PDF opened with the desktop's viewer when one is set.
#pragma once

#include "presentation/Atlas.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class TInfoTableForm;

class TAtlasDialog : public QDialog {
public:
    // The options of the atlas of form's election; municipal only where it
    // has municipalities.
    TAtlasDialog(TInfoTableForm& form, const QString& plan);
    TAtlasOptions Options() const;

private:
    QComboBox *FLevel, *FType, *FPaper;
    QCheckBox* FEscalaFija;
};

// The whole action: options, file name, the pages with a progress bar, the
// viewer. Cancelling anywhere writes nothing; a failure raises for the
// window's handler.
void ImprimirAtlas(TInfoTableForm& form);
