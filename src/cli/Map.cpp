// velamar-data map: one election's thematic map drawn as the results
// window's map tab draws it (the same map class, on a layer image with no
// widget), written as a PNG picture. For maps made in batches.
#include "cli/Commands.h"
#include "cli/WindowCommands.h"
#include "datamodule/VelaDataModule.h"
#include "presentation/ThematicMap.h"
#include "results/ResultadosServer.h"
#include "storage/DataValues.h"
#include "storage/SafeFile.h"
#include "storage/ScopeGuard.h"

#include <QBuffer>

#include <cstdlib>
#include <ostream>
#include <utility>

namespace {

TOvdaColumnasItem* PartyByAcronym(TOvdaResultadosServer& server, const std::string& acr) {
    for (int i = 0; i < server.ActiveColumnsCount(); ++i)
        if (dsutil::SameText(server.ActiveColumns(i)->Acronimo(), acr))
            return server.ActiveColumns(i);
    return nullptr;
}

int CmdMap(const TCommandLine& args, std::ostream& out, std::ostream& err) {
    const TArgs pos = args.WithDataDir(2);
    int64_t key = 0;
    if (!dsutil::ParseInt64(pos[1], key)) args.FailUsage();
    const int w = static_cast<int>(args.Number("--width", 1200));
    const int h = static_cast<int>(args.Number("--height", 900));
    const std::string type = args.Value("--type").value_or("primero");
    const std::string layer = args.Value("--layer").value_or("");
    const std::string palette = args.Value("--palette").value_or("estandar");
    if (palette != "estandar" && palette != "daltonismo")
        args.Fail("--palette is estandar or daltonismo");
    if (!layer.empty() && layer != "distrital" && layer != "municipal")
        args.Fail("--layer is distrital or municipal");
    if (!EnsureGuiApplication("map", err)) return kExitUsage;

    TOpenElection election(pos[0], pos[1], static_cast<int>(key),
                           args.Value("--plan").value_or(""));
    TVelaDataMod& dm = election.dm;
    TOvdaResultadosServer& server = election.server;
    const int k = election.key;

    TLayerImage image;
    image.SetImageSize(QSize(w, h));
    TThematicMap map(dm, server, image, nullptr);
    map.SetupMapLayers(k, nullptr, kWindowTitleMask);
    if (!map.HasLevel(slDistrital) && !map.HasLevel(slMunicipal))
        throw Exception("The election has no district or municipal layer");
    map.SetInitialLayerState();
    if (layer == "municipal" && map.HasLevel(slMunicipal)) {
        map.SetLevelVisible(slMunicipal, true);
        map.SetLevelVisible(slDistrital, false);
    } else if (layer == "distrital" && map.HasLevel(slDistrital)) {
        map.SetLevelVisible(slDistrital, true);
        map.SetLevelVisible(slMunicipal, false);
    }
    map.Labels.DtoLabels = map.Labels.MunLabels = args.Flag("--labels");
    map.Labels.DtoPct = map.Labels.MunPct = args.Flag("--labels");
    map.FitAll();
    map.SetPalette(palette == "daltonismo" ? mpDaltonismo : mpEstandar);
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
        if (map.PreviousKey() == 0) err << "no earlier election of this kind: nothing to compare\n";
    } else {
        args.Fail("--type is primero, segundo, tercero, participacion, fuerza:ACRONIMO, margen "
                  "or cambio:ACRONIMO");
    }
    map.SetRelativeBounds(args.Flag("--relative"));

    // The window reports drawing failures and goes on; a picture made in a
    // batch must not silently miss a layer.
    std::string failure;
    TMessageHook previous = std::exchange(MapErrorHook(), [&failure](const std::string& m) {
        if (failure.empty()) failure = m;
    });
    const auto restore = ScopeExit([&previous] { MapErrorHook() = std::move(previous); });
    TBitmap32 picture(w, h);
    try {
        image.PaintTo(picture);
    } catch (const std::exception& e) {
        picture.EndCanvas();
        if (failure.empty()) failure = e.what();
    }
    if (!failure.empty()) throw Exception(failure);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.Image().save(&buffer, "PNG")) throw Exception("Could not encode the picture");
    TSafeFileWriter file(pos[2]);
    file.Stream().WriteBuffer(png.constData(), png.size());
    file.Commit();
    out << pos[2] << ": " << w << "x" << h << " pixels, " << map.Legend()->Subtitle() << "\n";
    return kExitOk;
}

} // namespace

const TCommand kMapCommand{
    {"map",
     "[DIR] KEY OUT.png [--type primero|segundo|tercero|participacion|fuerza:ACRONIMO|margen|"
     "cambio:ACRONIMO] [--layer distrital|municipal] [--labels] [--relative] "
     "[--palette estandar|daltonismo] [--plan PLAN] [--width W] [--height H]",
     {{"--type", okText},
      PlanOption(),
      {"--palette", okText},
      {"--layer", okText},
      {"--labels"},
      {"--relative"},
      RangeOption("--width", 64, 16384),
      RangeOption("--height", 64, 16384)}},
    "an election's thematic map as the results window draws it: first, second or\n"
    "third place, turnout, one party's strength, the margin of victory or one party's\n"
    "change since the previous election of its kind, by district or municipality;\n"
    "--palette daltonismo draws turnout, strength and change on colour-blind-safe scales",
    CmdMap};
