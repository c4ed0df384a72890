// velamar-data chart: the results window's bar chart of one element (the
// state unless --level and --key name another) drawn without a display and
// written by the file's extension as the window's export writes it.
#include "presentation/HistoryChart.h"
#include "cli/Commands.h"
#include "datamodule/VelaDataModule.h"
#include "datamodule/VelaProduct.h"
#include "results/ResultadosServer.h"
#include "storage/DataValues.h"

#include <QApplication>

#include <cstdlib>
#include <ostream>

namespace {

// Fonts need the application object; no screen is needed.
bool EnsureApplication(std::ostream& err) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    if (QCoreApplication::instance()) {
        err << "velamar-data chart: another kind of application object is already running\n";
        return false;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "velamar-data";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the tool ends
    QApplication::setApplicationDisplayName(QString::fromUtf8(kProductAcronym));
    return true;
}

TOption RangeOption(const std::string& name, int64_t lo, int64_t hi) {
    return {name, okNumber, lo, hi,
            name + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi)};
}

} // namespace

int CmdChart(const TCommandLine& args, std::ostream& out, std::ostream& err) {
    const TArgs pos = args.WithDataDir(2);
    int64_t key = 0;
    if (!dsutil::ParseInt64(pos[1], key)) args.FailUsage();
    const std::string file = pos[2];
    TSourceLevel level = slEstatal;
    int64_t element = 0;
    if (const auto l = args.Value("--level")) {
        level = StringToLevel(*l);
        if (level == slUndef || level == slCasilla)
            args.Fail("--level takes Estatal, Distrital, Municipal or Seccional");
    }
    if (level != slEstatal) {
        if (!args.Value("--key"))
            args.Fail("--level " + std::string(SourceLevelNames[level]) + " needs --key");
        element = args.Number("--key", 0);
    } else if (args.Value("--key")) {
        args.Fail("--key needs --level");
    }
    const int64_t width = args.Number("--width", 1024), height = args.Number("--height", 640);
    if (!EnsureApplication(err)) return kExitUsage;

    TVelaDataMod dm(pos[0], pos[0] + "/resources");
    const int k = static_cast<int>(key);
    if (!dm.LocateTableIndexRecord(k)) throw Exception("No election with key " + pos[1]);
    dm.SetActiveResultsKey(k);
    TOvdaResultadosServer server;
    server.SetColumnasList(&dm.colListGlobalDefs);
    server.SetSourceDataSet(dm.GetClientDataSet(dm.GetNombreTabla(k)));
    server.Open();
    server.SetResultadosGroup(dm.GetGrupo(k));
    if (level != slEstatal && !server.FieldBySourceLevel(level))
        throw Exception("The election has no " + std::string(SourceLevelNames[level]) + " level");
    if (!PositionOnElement(server, static_cast<int>(element), level))
        throw Exception("No " + std::string(SourceLevelNames[level]) + " element with key " +
                        std::to_string(element));

    const QString subTitle =
        level == slEstatal
            ? QStringLiteral("Quenara")
            : QString::fromStdString(server.FieldBySourceLevel(level)->DisplayText());
    TChart chart;
    BuildHistorySeries(chart, server, level,
                       QString::fromStdString(dm.GetHeader(-1, SResultsWindowMask)), subTitle,
                       QString::fromStdString(dm.GetComentarios(-1)));
    chart.Options().View3D = args.Flag("--3d");
    SavePictureByExtension(chart.ToImage(QSize(int(width), int(height))), file);
    out << file << ": " << chart.Series().size() << " bars, " << width << "x" << height
        << " pixels\n";
    return kExitOk;
}

const TCommand kChartCommand{
    {"chart",
     "[DIR] KEY OUT [--level L --key K] [--3d] [--width W] [--height H]",
     {{"--level", okText},
      RangeOption("--key", 0, 2147483647),
      {"--3d"},
      RangeOption("--width", 64, 16384),
      RangeOption("--height", 64, 16384)}},
    "the results window's bar chart of an election for the state, or for the element\n"
    "K of level L (Distrital, Municipal, Seccional); written by OUT's extension:\n"
    ".png PNG, .jpg JPEG, anything else a Windows bitmap",
    CmdChart};
