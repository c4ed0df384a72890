// The results window's dialogs, replaceable so that the window runs without a
// person: the tests, the screenshots and the random walk answer them. An
// empty member leaves the real dialog.
#pragma once

#include <QString>

#include <functional>

class QProgressDialog;
class TPrintPreviewForm;

struct TResultsDialogs {
    // The export file name (empty: cancelled), given a default suffix and a filter.
    std::function<QString(const QString& defaultSuffix, const QString& filter)> OnAskSaveFileName;
    // Called with each print preview before it shows (its own dialogs are replaceable too).
    std::function<void(TPrintPreviewForm& preview)> OnPreparePreview;
    // Called with the progress dialog of each history load before it starts.
    std::function<void(QProgressDialog& progress)> OnPrepareHistoryProgress;
};
