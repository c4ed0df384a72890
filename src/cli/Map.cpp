// velamar-data map: one election's thematic map drawn as the results
// window's map tab draws it (the same map class on an image control that is
// never shown), written as a PNG picture. For maps made in batches.
#include "cli/Commands.h"
#include "cli/WindowCommands.h"
#include "datamodule/VelaDataModule.h"
#include "presentation/ThematicMap.h"
#include "results/ResultadosServer.h"
#include "storage/DataValues.h"
#include "storage/SafeFile.h"

#include <QApplication>
#include <QBuffer>

#include <cstdlib>
#include <ostream>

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
    if (!layer.empty() && layer != "distrital" && layer != "municipal")
        args.Fail("--layer is distrital or municipal");
    if (!EnsureWidgetApplication("map", err)) return kExitUsage;

    TOpenElection election(pos[0], pos[1], static_cast<int>(key));
    TVelaDataMod& dm = election.dm;
    TOvdaResultadosServer& server = election.server;
    const int k = election.key;

    TImage32 image;
    image.resize(w, h);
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
    if (type == "primero" || type == "segundo" || type == "tercero") {
        map.SetPlaceMap(type == "primero" ? 1 : type == "segundo" ? 2 : 3);
    } else if (type == "participacion") {
        map.SetParticipacionMap();
    } else if (type.rfind("fuerza:", 0) == 0) {
        TOvdaColumnasItem* col = PartyByAcronym(server, type.substr(7));
        if (!col) args.Fail("no party " + type.substr(7) + " in this election");
        map.SetPresenciaMap(col);
    } else {
        args.Fail("--type is primero, segundo, tercero, participacion or fuerza:ACRONIMO");
    }
    map.SetRelativeBounds(args.Flag("--relative"));

    TBitmap32 picture(w, h);
    image.PaintTo(picture);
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

TOption PixelsOption(const std::string& name) {
    return {name, okNumber, 64, 16384, name + " needs a number of pixels from 64 to 16384"};
}

} // namespace

const TCommand kMapCommand{
    {"map",
     "[DIR] KEY OUT.png [--type primero|segundo|tercero|participacion|fuerza:ACRONIMO] "
     "[--layer distrital|municipal] [--labels] [--relative] [--width W] [--height H]",
     {{"--type", okText},
      {"--layer", okText},
      {"--labels"},
      {"--relative"},
      PixelsOption("--width"),
      PixelsOption("--height")}},
    "an election's thematic map as the results window draws it: first, second or\n"
    "third place, turnout or one party's strength, by district or municipality",
    CmdMap};
