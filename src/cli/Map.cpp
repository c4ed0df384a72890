// velamar-data map: one election's thematic map drawn as the results
// window's map tab draws it (the same map class, on a layer image with no
// widget), written as a PNG picture. For maps made in batches.
#include "cli/Commands.h"
#include "cli/WindowCommands.h"
#include "datamodule/VelaDataModule.h"
#include "presentation/PictureExport.h"
#include "presentation/ThematicMap.h"
#include "results/ResultadosServer.h"
#include "storage/DataValues.h"
#include "storage/SafeFile.h"
#include "storage/ScopeGuard.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace {

// Only the active columns are searched, and acronyms are compared with SameText. The first match
// wins; nullptr means no active party has that acronym.
TOvdaColumnasItem* PartyByAcronym(TOvdaResultadosServer& server, const std::string& acr) {
    for (int i = 0; i < server.ActiveColumnsCount(); ++i)
        if (dsutil::SameText(server.ActiveColumns(i)->Acronimo(), acr))
            return server.ActiveColumns(i);
    return nullptr;
}

// "X0,Y0,X1,Y1" in map units: the corners of the box to show.
TShapeBoundingBox ParseView(const TCommandLine& args, const std::string& text) {
    std::vector<double> v;
    size_t from = 0;
    // Splits on commas. Once no comma is left, find's npos is clamped to the text's end and from
    // moves one past it, which ends the loop. A trailing comma leaves an empty last piece, which
    // fails to parse.
    while (from <= text.size()) {
        const size_t comma = std::min(text.find(',', from), text.size());
        double d = 0;
        if (!dsutil::ParseDouble(std::string_view(text).substr(from, comma - from), d) ||
            !std::isfinite(d))
            args.Fail("--view is X0,Y0,X1,Y1 in map units");
        v.push_back(d);
        from = comma + 1;
    }
    if (v.size() != 4) args.Fail("--view is X0,Y0,X1,Y1 in map units");
    // Corners may come in any order and are normalised: "10,5,0,0" becomes xmin 0, ymin 0, xmax
    // 10, ymax 5.
    const TShapeBoundingBox box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                                std::max(v[1], v[3])};
    if (!(box.FBoundXmax > box.FBoundXmin) || !(box.FBoundYmax > box.FBoundYmin))
        args.Fail("--view needs a box of some width and height");
    return box;
}

int CmdMap(const TCommandLine& args, std::ostream& out, std::ostream& err) {
    // pos[0] is the data directory, pos[1] the election key and pos[2] the output path.
    const TArgs pos = args.WithDataDir(2);
    int64_t key = 0;
    if (!dsutil::ParseInt64(pos[1], key)) args.FailUsage();
    const int w = static_cast<int>(args.Number("--width", 1200));
    const int h = static_cast<int>(args.Number("--height", 900));
    const std::string type = args.Value("--type").value_or("primero");
    const std::string layer = args.Value("--layer").value_or("");
    const std::string palette = args.Value("--palette").value_or("estandar");
    // All options are checked before the GUI application is started, so usage errors are reported
    // without it.
    if (palette != "estandar" && palette != "daltonismo")
        args.Fail("--palette is estandar or daltonismo");
    if (!layer.empty() && layer != "distrital" && layer != "municipal" && layer != "seccional")
        args.Fail("--layer is distrital, municipal or seccional");
    std::optional<TShapeBoundingBox> view;
    if (const std::optional<std::string> text = args.Value("--view")) view = ParseView(args, *text);
    if (!EnsureGuiApplication("map", err)) return kExitUsage;

    TOpenElection election(pos[0], pos[1], static_cast<int>(key),
                           args.Value("--plan").value_or(""));
    TVelaDataMod& dm = election.dm;
    TOvdaResultadosServer& server = election.server;
    // The layers are set up from the key that TOpenElection holds.
    const int k = election.key;

    TLayerImage image;
    image.SetImageSize(QSize(w, h));
    TThematicMap map(dm, server, image, nullptr);
    map.SetupMapLayers(k, nullptr, kWindowTitleMask);
    // Every map needs at least a district or a municipal layer; the section layer is only checked
    // when --layer seccional asks for it.
    if (!map.HasLevel(slDistrital) && !map.HasLevel(slMunicipal))
        throw Exception("The election has no district or municipal layer");
    // The initial visibility is set first, so --layer only overrides it. With no --layer, or with
    // a level the election lacks, the initial state stays.
    map.SetInitialLayerState();
    if (layer == "municipal" && map.HasLevel(slMunicipal)) {
        map.SetLevelVisible(slMunicipal, true);
        map.SetLevelVisible(slDistrital, false);
    } else if (layer == "distrital" && map.HasLevel(slDistrital)) {
        map.SetLevelVisible(slDistrital, true);
        map.SetLevelVisible(slMunicipal, false);
    } else if (layer == "seccional") {
        if (!map.HasLevel(slSeccional))
            throw Exception("The election has no section results or no section layer");
        // Sections filled, the municipalities' outlines over them.
        map.SetLevelVisible(slSeccional, true);
        map.SetLevelVisible(slMunicipal, map.HasLevel(slMunicipal));
        map.SetLevelVisible(slDistrital, false);
    }
    // --labels turns on names at all three levels, and percentages at district and municipal level
    // only.
    map.Labels.DtoLabels = map.Labels.MunLabels = map.Labels.SecLabels = args.Flag("--labels");
    map.Labels.DtoPct = map.Labels.MunPct = args.Flag("--labels");
    // ShowBox runs after FitAll, so a --view box replaces the fitted extent.
    map.FitAll();
    if (view) map.ShowBox(*view);
    map.SetPalette(palette == "daltonismo" ? mpDaltonismo : mpEstandar);
    // Unknown acronyms end the command through Fail instead of drawing a map without a party.
    const auto party = [&](const std::string& acronym) {
        TOvdaColumnasItem* col = PartyByAcronym(server, acronym);
        if (!col) args.Fail("no party " + acronym + " in this election");
        return col;
    };
    if (type == "primero" || type == "segundo" || type == "tercero") {
        map.SetPlaceMap(type == "primero" ? 1 : type == "segundo" ? 2 : 3);
    } else if (type == "participacion") {
        map.SetParticipacionMap();
    } else if (type.rfind("fuerza:", 0) == 0) {
        map.SetPresenciaMap(party(type.substr(7)));
    } else if (type == "margen") {
        map.SetMargenMap();
    } else if (type.rfind("cambio:", 0) == 0) {
        map.SetCambioMap(party(type.substr(7)));
        // A PreviousKey of 0 means there is no earlier election to compare with. The map is still
        // drawn and only a warning goes to err.
        if (map.PreviousKey() == 0) err << "no earlier election of this kind: nothing to compare\n";
    } else {
        args.Fail("--type is primero, segundo, tercero, participacion, fuerza:ACRONIMO, margen "
                  "or cambio:ACRONIMO");
    }
    map.SetRelativeBounds(args.Flag("--relative"));

    // The window reports drawing failures and goes on; a picture made in a
    // batch must not silently miss a layer.
    std::string failure;
    // The hook keeps only the first drawing error. The old hook is put back by the guard below on
    // every exit, including exceptions.
    TMessageHook previous = std::exchange(MapErrorHook(), [&failure](const std::string& m) {
        if (failure.empty()) failure = m;
    });
    const auto restore = ScopeExit([&previous] { MapErrorHook() = std::move(previous); });
    if (IsVectorPictureName(pos[2])) {
        // The file is written only once the drawing went through.
        SaveVectorPicture(pos[2], QSize(w, h), map.Legend()->Title(), [&](QPainter& painter) {
            try {
                image.PaintOn(painter);
            } catch (const std::exception& e) {
                if (failure.empty()) failure = e.what();
            }
            if (!failure.empty()) throw Exception(failure);
        });
    } else {
        TBitmap32 picture(w, h);
        try {
            image.PaintTo(picture);
        } catch (const std::exception& e) {
            picture.EndCanvas();
            if (failure.empty()) failure = e.what();
        }
        // A failure reported through the hook or thrown while painting ends the command before any
        // PNG is encoded or written.
        if (!failure.empty()) throw Exception(failure);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.Image().save(&buffer, "PNG")) throw Exception("Could not encode the picture");
        TSafeFileWriter file(pos[2]);
        file.Stream().WriteBuffer(png.constData(), png.size());
        file.Commit();
    }
    // The summary line gives the size and the legend's subtitle.
    out << pos[2] << ": " << w << "x" << h << " pixels, " << map.Legend()->Subtitle() << "\n";
    // In another plan's districts the legend says how they were summed; so does the output.
    if (!election.Nota().empty()) out << election.Nota() << "\n";
    return kExitOk;
}

} // namespace

// Registers the command's name, usage text and options. Width and height are limited to 64 to
// 16384 pixels, and --labels and --relative are flags.
const TCommand kMapCommand{
    {"map",
     "[DIR] KEY OUT.png|OUT.svg|OUT.pdf [--type primero|segundo|tercero|participacion|"
     "fuerza:ACRONIMO|margen|cambio:ACRONIMO] [--layer distrital|municipal|seccional] "
     "[--view X0,Y0,X1,Y1] [--labels] [--relative] [--palette estandar|daltonismo] "
     "[--plan PLAN] [--width W] [--height H]",
     {{"--type", okText},
      PlanOption(),
      {"--palette", okText},
      {"--layer", okText},
      {"--view", okText},
      {"--labels"},
      {"--relative"},
      RangeOption("--width", 64, 16384),
      RangeOption("--height", 64, 16384)}},
    "an election's thematic map as the results window draws it: first, second or\n"
    "third place, turnout, one party's strength, the margin of victory or one party's\n"
    "change since the previous election of its kind, by district, municipality or\n"
    "section; --view draws a box of the map (map units) zoomed in; .svg and .pdf\n"
    "outputs are vector pictures; --palette daltonismo draws turnout, strength and\n"
    "change on colour-blind-safe scales",
    CmdMap};
