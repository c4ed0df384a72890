// The electoral atlas: one election as a book for the print shop, a PDF with
// a cover (the state's map and totals), the contents (bookmarks and links to
// every page) and a page per district or municipality (a locator, the
// element's own map, its results, its bar chart and its history). Pages are
// drawn as vectors one at a time through the same map and chart classes the
// windows use, so no more than one page's drawing is ever held; Qt's PDF
// writer has no bookmarks or links, so they are added to the finished file
// with qpdf, and the file is written whole or not at all.
#pragma once

#include "datamodule/VelaHistory.h"
#include "results/Levels.h"

#include <QPageSize>
#include <QRectF>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class TChart;
class TOvdaResultadosServer;
class TThematicMap;
class TVelaDataMod;

struct TAtlasOptions {
    TSourceLevel Level = slDistrital; // or slMunicipal
    // primero, segundo, tercero, participacion, fuerza:ACRONIMO, margen, cambio:ACRONIMO
    std::string MapType = "primero";
    QPageSize::PageSizeId Paper = QPageSize::A4;
    bool EscalaFija = true; // turnout, margin and change on the kind's fixed scale
};

// "A4", "A3", "letter", "tabloid" (any letter case); false for another name.
bool AtlasPaperByName(const std::string& name, QPageSize::PageSizeId& paper);

struct TAtlasElement {
    int Key = 0;
    std::string Name; // as the results table names it
};

// Pages done and pages in all; false cancels.
using TAtlasProgress = std::function<bool(int done, int total)>;

class TAtlas {
public:
    // The election key open on server (its candidacy groups set), summed into
    // plan's districts when plan is not the election's own (borrowed, as is
    // dm). Raises the library's error for an unknown map type, a party the
    // election lacks, or a level the election or its maps do not have.
    TAtlas(TVelaDataMod& dm, TOvdaResultadosServer& server, int key, const std::string& plan,
           const TAtlasOptions& options);
    ~TAtlas();
    TAtlas(const TAtlas&) = delete;
    TAtlas& operator=(const TAtlas&) = delete;

    const std::vector<TAtlasElement>& Elements() const { return FElements; }
    int ContentsPages() const;
    int PageCount() const { return 1 + ContentsPages() + static_cast<int>(FElements.size()); }
    // The page of element i (from 1).
    int ElementPage(size_t i) const { return 1 + ContentsPages() + static_cast<int>(i) + 1; }
    // The page's size in the painter's units (pixels at 96 per inch).
    QSizeF PageSize() const;

    // Writes the book; false (and no file) when progress cancelled. The
    // histories are read first (every election of the kind once), then each
    // page is drawn, reported and forgotten.
    bool Write(const std::string& fileName, const TAtlasProgress& progress = {});

    // Where an element page puts its parts, in the painter's units; the bar
    // chart takes the history's room too when there is none.
    struct TPageParts {
        QRectF Map, Locator, Results, Bars, History;
    };
    TPageParts PageParts(bool withHistory) const;

    // The parts of a page, for pictures of their own (the benchmark compares
    // the book with them). Each adds what it drew to Checksum().
    void DrawElementMap(QPainter& painter, const QRectF& rect, size_t i);
    void DrawLocator(QPainter& painter, const QRectF& rect, size_t i);
    void BuildResultsChart(TChart& chart, size_t i);
    // False when the element has no history (fewer than two elections).
    bool BuildHistoryChart(TChart& chart, size_t i);
    // Reads the histories of every element, if not read yet; false when cancelled.
    bool ReadHistories(const std::function<bool()>& goOn = {});
    // The sum of the values charted and the map boxes drawn: the same
    // pictures give the same sum, however they were written.
    double Checksum() const { return FChecksum; }

private:
    struct TLink {
        QRectF Area; // on the contents page, in the painter's units
        int ContentsPage = 0, Target = 0;
    };
    struct TMaps;

    TVelaDataMod& FDM;
    TOvdaResultadosServer& FServer;
    int FKey;
    std::string FPlan;
    TAtlasOptions FOptions;
    std::vector<TAtlasElement> FElements;
    std::vector<THistory> FHistories;
    bool FHistoriesRead = false;
    std::unique_ptr<TMaps> FMaps;
    std::string FTitle, FFuente;
    double FChecksum = 0;

    enum TMapView { mvCover, mvLocator, mvZoom };
    // The one map, set up for a view of element i at a size.
    TThematicMap& Map(TMapView view, const QSizeF& size, size_t i);
    void DrawCover(QPainter& painter);
    void DrawContents(QPainter& painter, int contentsPage, std::vector<TLink>& links);
    void DrawElementPage(QPainter& painter, size_t i);
    void DrawHeaderFooter(QPainter& painter, int page, const QString& right);
    // The results block of an element (or the state): candidacies, votes,
    // shares, the winner marked, turnout against the roll. Bottom edge returned.
    double DrawResults(QPainter& painter, const QRectF& rect, const THistoryElection& e);
    THistoryElection ReadElement(TSourceLevel level, int key);
    void DrawChart(QPainter& painter, const QRectF& rect, const TChart& chart);
};
