// Where the thematic map plugs into the results window. The window knows the
// map only through this interface: it creates one through a factory it is
// given and forwards the few moments the map has to hear about. Without a
// factory the map tab stays empty and the map's actions are disabled.
#pragma once

#include <QImage>
#include <QSize>

#include <functional>
#include <memory>
#include <string>

class QToolBar;
class QWidget;
class TInfoTableForm;
class TOvdaResultadosVirtualDrawTree;
struct TResultadosNode;

class IVelaMapa {
public:
    virtual ~IVelaMapa() = default;

    // The map's own widget, placed in the map tab's host.
    virtual QWidget* Widget() = 0;
    // The map tool bar, placed in the window's top panel (nullptr: none).
    virtual QToolBar* CartografiaToolBar() = 0;
    // The election is loaded: load its layers and legend.
    virtual void SetupMapLayers(int key) = 0;
    // True when a district, municipal or section layer was loaded.
    virtual bool HasLayers() const = 0;
    // A new dataset was set: show first places.
    virtual void ActPrimerLugar() = 0;
    // The window's map-type actions: 0-2 first to third place, 3 a party's
    // strength, 4 turnout, 5 margin of victory, 6 a party's change.
    virtual void SetMapTypeByTag(int tag) = 0;
    // "Encajar": back to the whole state.
    virtual void ZoomOut() = 0;
    // Shapes filtered by the table's check boxes, on or off.
    virtual void SetFiltering(bool on) = 0;
    // Locate the element of a table node on the map.
    virtual void Localizar(TResultadosNode* node) = 0;
    // A table node was checked or unchecked.
    virtual void LinkNodeToShape(TResultadosNode* node) = 0;
    // The map as shown, for export.
    virtual QImage MapPicture() = 0;
    // The map as shown written to a file by its extension: SVG or PDF as
    // vectors, else pixels (PNG, JPEG, bitmap).
    virtual void SavePicture(const std::string& fileName) = 0;
    // The map drawn again for a page, as near the wanted size in pixels as
    // the shown map's proportions allow: the screen's picture scaled, lines,
    // labels and legend drawn at the page's resolution.
    virtual QImage PrintPicture(QSize wanted) = 0;
};

// Makes the map of a results window, over the window's results server and
// its table; both outlive the map.
using TVelaMapaFactory = std::function<std::unique_ptr<IVelaMapa>(
    TInfoTableForm& form, TOvdaResultadosVirtualDrawTree& tree)>;
