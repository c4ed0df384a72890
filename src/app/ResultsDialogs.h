// The results window's dialogs, replaceable so that the window runs without a
// person: the tests, the screenshots and the random walk answer them. An
// empty member leaves the real dialog.
#pragma once

#include <QString>

#include <functional>

class QProgressDialog;
struct TAtlasOptions;
class TPrintPreviewForm;

struct TResultsDialogs {
    // The export file name (empty: cancelled), given a default suffix and a filter.
    std::function<QString(const QString& defaultSuffix, const QString& filter)> OnAskSaveFileName;
    // Called with each print preview before it shows (its own dialogs are replaceable too).
    std::function<void(TPrintPreviewForm& preview)> OnPreparePreview;
    // Called with the progress dialog of each history load before it starts.
    std::function<void(QProgressDialog& progress)> OnPrepareHistoryProgress;
    // "Imprimir atlas…": the options (false: cancelled), the progress dialog
    // before the pages are drawn, and the finished file in place of the
    // desktop's viewer.
    std::function<bool(TAtlasOptions& options)> OnAskAtlasOptions;
    std::function<void(QProgressDialog& progress)> OnPrepareAtlasProgress;
    std::function<void(const QString& fileName)> OnOpenDocument;
};
