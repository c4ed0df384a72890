// velamar-data chart: the results window's bar chart of one element (the
// state unless --level and --key name another) drawn without a display and
// written by the file's extension as the window's export writes it.
#include "cli/Commands.h"
#include "cli/WindowCommands.h"
#include "datamodule/VelaDataModule.h"
#include "datamodule/VelaProduct.h"
#include "presentation/HistoryChart.h"
#include "results/ResultadosServer.h"
#include "storage/DataValues.h"

#include <cstdlib>
#include <ostream>

// KEY arrives as pos[1] and OUT as pos[2]; WithDataDir(2) accepts two or three positional
// arguments and puts the data folder first, so "chart 7 out.png" gives {ToolDir(), "7",
// "out.png"}.
int CmdChart(const TCommandLine& args, std::ostream& out, std::ostream& err) {
    const TArgs pos = args.WithDataDir(2);
    int64_t key = 0;
    // A KEY that does not parse as a 64-bit integer gets the usage line rather than a message of
    // its own.
    if (!dsutil::ParseInt64(pos[1], key)) args.FailUsage();
    const std::string file = pos[2];
    TSourceLevel level = slEstatal;
    int64_t element = 0;
    if (const auto l = args.Value("--level")) {
        level = StringToLevel(*l);
        // StringToLevel can answer slUndef or slCasilla, and both are refused, which leaves the
        // state and the three levels the message names.
        if (level == slUndef || level == slCasilla)
            args.Fail("--level takes Estatal, Distrital, Municipal or Seccional");
    }
    // --key is required exactly when the level is not the state; for the state, element stays 0
    // and that 0 is what PositionOnElement receives.
    if (level != slEstatal) {
        if (!args.Value("--key"))
            args.Fail("--level " + std::string(SourceLevelNames[level]) + " needs --key");
        // The key's range was checked while parsing, and its presence just above, so the fallback
        // 0 is never used here.
        element = args.Number("--key", 0);
    } else if (args.Value("--key")) {
        args.Fail("--key needs --level");
    }
    const int64_t width = args.Number("--width", 1024), height = args.Number("--height", 640);
    // The window library must be ready before any election is opened or chart built; when it is
    // not, the command stops with the usage status.
    if (!EnsureGuiApplication("chart", err)) return kExitUsage;

    TOpenElection election(pos[0], pos[1], static_cast<int>(key));
    TVelaDataMod& dm = election.dm;
    TOvdaResultadosServer& server = election.server;
    // A null field for the level means the election lacks that level; the thrown Exception leaves
    // through RunCommand with exit status 1.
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
    // The 3D option is set after the series are built and before the image is drawn, so it only
    // affects rendering.
    chart.Options().View3D = args.Flag("--3d");
    SavePictureByExtension(chart.ToImage(QSize(int(width), int(height))), file);
    // The count written is the chart's number of series, which the line calls bars.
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
