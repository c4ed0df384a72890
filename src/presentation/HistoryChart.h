// The results window's bar chart of one element, kept apart from the window so
// that velamar-data draws the same chart without a display: one self-stacked
// bar per party column valid at the level (a coalition is one bar made of its
// members' points), marks with the votes, titles from the catalogue.
#pragma once

#include "presentation/Chart.h"
#include "results/Levels.h"

#include <QImage>
#include <QString>

#include <string>

class TOvdaResultadosServer;
struct THistory;

// The results window's title mask, filled from the catalogue row.
extern const char* const SResultsWindowMask;

// Puts the server on the first row of the element `key` at a district,
// municipal or section level; the state level keeps the current row. False
// when no row has that key.
bool PositionOnElement(TOvdaResultadosServer& server, int key, TSourceLevel level);

// Replaces the chart's series with the columns valid at `level`, valued at the
// server's current row, and sets its look (legend hidden below, no bottom
// labels) and titles.
void BuildHistorySeries(TChart& chart, const TOvdaResultadosServer& server, TSourceLevel level,
                        const QString& title, const QString& subTitle, const QString& foot);

// The mark of point k: its label and votes, empty at 0.5 votes or fewer.
QString HistoryMarkText(const TChartSeries& series, int k, const QString& defaultText);

// The history of one element over the elections of a kind: one line per
// contender (its share in per cent, party colour), the turnout as a dashed
// line, a shaded note in each year the element lacks, titles naming the
// element and the kind, the skipped damaged files at the foot, legend below.
void BuildElementHistoryChart(TChart& chart, const THistory& history);

// Writes a picture by the lower-cased extension of the name: ".png" as PNG,
// ".jpg" as JPEG, anything else as a Windows bitmap. The file is replaced
// only once the picture is complete. Raises on failure.
void SavePictureByExtension(const QImage& picture, const std::string& fileName);
