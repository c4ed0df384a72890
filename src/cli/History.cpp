// velamar-data history: the history of the state, a district, a municipality
// or a section over every election of one kind, as text, as JSON (per
// election: year, key, votes, shares, turnout) or as the window's chart.
#include "cli/Commands.h"
#include "cli/Json.h"
#include "datamodule/VelaDataModule.h"
#include "datamodule/VelaHistory.h"
#include "storage/DataValues.h"

#ifdef VELAMAR_WITH_PRESENTATION
#include "cli/WindowCommands.h"
#include "presentation/HistoryChart.h"
#endif

#include <cmath>
#include <cstdio>
#include <ostream>

namespace {

// These words appear both in the JSON "status" field and in the text lines; a value outside the
// enum gives an empty string.
const char* StatusWord(THistoryStatus s) {
    switch (s) {
    case hsPresente:
        return "present";
    case hsSinElemento:
        return "missing";
    case hsSinNivel:
        return "no-level";
    case hsOtroPlano:
        return "other-plan";
    case hsDanado:
        return "damaged";
    case hsNoCalculable:
        return "not-calculable";
    }
    return "";
}

// share is a fraction: 0.4567 gives "45.67%".
std::string Percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", share * 100);
    return text;
}

// One object per request, holding the request's level, key and kind, then one object per election
// in history order, then the names of damaged files. An election that is not present carries only
// its identity, its status and any error or re-aggregation method.
void WriteJson(const THistory& h, std::ostream& out) {
    TJsonWriter j;
    j.BeginObject()
        .Value("level", std::string(SourceLevelNames[h.Request.Level]))
        .Value("key", int64_t{h.Request.Level == slEstatal ? 0 : h.Request.ElementKey})
        .Value("kind", KindCode(h.Request.Kind));
    if (h.Request.Level == slDistrital) j.Value("plan", h.Request.DistrictPlan);
    j.BeginArray("elections");
    for (const THistoryElection& e : h.Elections) {
        j.BeginObject()
            .Value("year", int64_t{e.Anio})
            .Value("election", int64_t{e.Key})
            .Value("tipo", e.Tipo)
            .Value("description", e.Descripcion)
            .Value("file", e.NombreTabla)
            .Value("plan", e.Plano)
            .Value("status", StatusWord(e.Status))
            .Value("name", e.Nombre);
        // The Error field carries the damage message for a damaged file and the reason for a
        // not-calculable one, under different keys.
        if (e.Status == hsDanado) j.Value("error", e.Error);
        if (e.Status == hsNoCalculable) j.Value("reason", e.Error);
        // A re-aggregated election reports its method and whether it was estimated, even when it
        // is not present.
        if (e.Reagregado) j.Value("method", e.Metodo).Value("estimated", e.Estimado);
        if (e.Status != hsPresente) {
            j.EndObject();
            continue;
        }
        j.Value("total", e.VotosTotales).Value("valid", e.VotosValidos);
        // Roll, turnout and winner are written as null rather than left out, so every present
        // election has the same keys.
        if (e.ListaNominal)
            j.Value("roll", *e.ListaNominal);
        else
            j.Null("roll");
        if (e.Participacion)
            j.Value("turnout", *e.Participacion);
        else
            j.Null("turnout");
        if (const THistoryValue* w = e.Winner())
            j.Value("winner", w->FieldName);
        else
            j.Null("winner");
        j.BeginArray("shared_members");
        for (const std::string& m : e.SharedMembers)
            j.Element(m);
        // Contenders are only the values marked Contendiente, while the votes and shares objects
        // below list every value, keyed by field name.
        j.EndArray().BeginArray("contenders");
        for (const THistoryValue& v : e.Values)
            if (v.Contendiente) j.Element(v.FieldName);
        j.EndArray().BeginObject("votes");
        for (const THistoryValue& v : e.Values)
            j.Value(v.FieldName, v.Votes);
        j.EndObject().BeginObject("shares");
        for (const THistoryValue& v : e.Values)
            j.Value(v.FieldName, v.Share);
        j.EndObject().EndObject();
    }
    // The damaged file names are listed last, after every election.
    j.EndArray().BeginArray("damaged");
    for (const std::string& d : h.Damaged())
        j.Element(d);
    j.EndArray().EndObject();
    out << j.Text() << "\n";
}

// Writes a heading line, such as the level, key, plan, kind and election count, then one line per
// election.
void WriteText(const THistory& h, std::ostream& out) {
    out << SourceLevelNames[h.Request.Level];
    if (h.Request.Level != slEstatal) out << " " << h.Request.ElementKey;
    if (h.Request.Level == slDistrital) out << " (plan " << h.Request.DistrictPlan << ")";
    out << ", " << KindName(h.Request.Kind) << " (" << KindCode(h.Request.Kind)
        << "): " << h.Elections.size() << " elections\n";
    for (const THistoryElection& e : h.Elections) {
        out << e.Anio << " " << e.Descripcion;
        if (!e.Nombre.empty()) out << " (" << e.Nombre << ")";
        out << ": ";
        if (e.Status != hsPresente) {
            out << StatusWord(e.Status) << ", " << HistoryStatusText(e.Status);
            // Only damaged and not-calculable elections have an error text to append.
            if (e.Status == hsDanado || e.Status == hsNoCalculable) out << ": " << e.Error;
            out << "\n";
            continue;
        }
        // The "estimated, " prefix appears only for an estimated re-aggregation; the method is
        // always written for a re-aggregated one.
        if (e.Reagregado) out << (e.Estimado ? "estimated, " : "") << e.Metodo << "; ";
        out << "turnout " << (e.Participacion ? Percent(*e.Participacion) : std::string("-"));
        // Candidacies by the names the results table heads them with; field
        // names are for the JSON keys.
        for (const THistoryValue& v : e.Values)
            out << " " << v.Acronimo << "=" << Percent(v.Share);
        const THistoryValue* w = e.Winner();
        out << " winner=" << (w ? w->Acronimo : std::string("-"));
        // The label goes before the first member only, so members A and B print as " counted in
        // several candidacies=A,B".
        for (size_t i = 0; i < e.SharedMembers.size(); ++i)
            out << (i ? "," : " counted in several candidacies=") << e.SharedMembers[i];
        out << "\n";
    }
}

int CmdHistory(const TCommandLine& args, std::ostream& out, std::ostream& err) {
    // Only the optional DIR is positional; everything else comes from options.
    const TArgs pos = args.WithDataDir(0);
    const auto levelText = args.Value("--level");
    // Unlike chart, history has no default level.
    if (!levelText) args.Fail("--level is required (estatal, distrital, municipal or seccional)");
    THistoryRequest request;
    request.Level = StringToLevel(*levelText);
    if (request.Level == slUndef || request.Level == slCasilla)
        args.Fail("--level takes estatal, distrital, municipal or seccional");
    if (request.Level != slEstatal) {
        if (!args.Value("--key")) args.Fail("--level " + *levelText + " needs --key");
        // The parser limits --key to 0..2147483647, so the cast to int keeps the value.
        request.ElementKey = static_cast<int>(args.Number("--key", 0));
    } else if (args.Value("--key")) {
        args.Fail("the state has no --key");
    }
    if (const auto kind = args.Value("--kind")) {
        request.Kind = KindFromCode(*kind);
        // An unrecognised code comes back as teIndefinido and is refused here, before the default
        // kind would replace it.
        if (request.Kind == teIndefinido) args.Fail("--kind takes LOG, LOD, LOA, FOP, FOS or FOD");
    }
    if (const auto plan = args.Value("--plan")) {
        if (request.Level != slDistrital) args.Fail("--plan applies to districts only");
        request.DistrictPlan = *plan;
    }
    const auto png = args.Value("--png");
#ifdef VELAMAR_WITH_PRESENTATION
    // The window library is checked before the data module is opened, so a missing display fails
    // quickly with the usage status.
    if (png && !EnsureGuiApplication("history", err)) return kExitUsage;
#else
    // A build without the window library cannot draw, so --png is a usage error there.
    if (png) args.Fail("--png needs the tool built with the window library");
#endif

    TVelaDataMod dm(pos[0], pos[0] + "/resources", AddedFoldersOf(pos[0]));
    // Without --kind: the kind of the catalogue's row in front, the latest
    // election, as the program's side menu puts it first.
    if (request.Kind == teIndefinido) request.Kind = dm.GetTipoEleccion(-1);
    // The plan is checked only when one was given; an empty plan leaves the choice to
    // BuildHistory.
    if (request.Level == slDistrital && !request.DistrictPlan.empty() &&
        !dm.distritosNamesStrHoldr.count(request.DistrictPlan))
        args.Fail("no district plan " + request.DistrictPlan);
    const THistory history = BuildHistory(dm, request);
    // No election of the kind is a library failure, exit status 1, rather than a usage error.
    if (history.Elections.empty())
        throw Exception("The catalogue has no election of kind " + KindCode(request.Kind));
    // Skipped damaged files are reported on stderr but do not change the exit status.
    for (const std::string& d : history.Damaged())
        err << "velamar-data history: skipped " << d << "\n";

    // --json writes JSON, otherwise text is written unless --png was given. With --png alone, only
    // the image and its summary line are written.
    if (args.Flag("--json"))
        WriteJson(history, out);
    else if (!png)
        WriteText(history, out);
#ifdef VELAMAR_WITH_PRESENTATION
    if (png) {
        const int64_t width = args.Number("--width", 1024), height = args.Number("--height", 640);
        TChart chart;
        BuildElementHistoryChart(chart, history);
        SavePictureByExtension(chart.ToImage(QSize(int(width), int(height))), *png);
        // With --json the summary line is left out, so stdout holds only the JSON.
        if (!args.Flag("--json"))
            out << *png << ": " << history.Elections.size() << " elections, " << width << "x"
                << height << " pixels\n";
    }
#endif
    return kExitOk;
}

// Builds a number option whose message states its range, e.g. ("--width", 64, 16384) gives
// "--width takes a number from 64 to 16384".
TOption Range(const std::string& name, int64_t lo, int64_t hi) {
    return {name, okNumber, lo, hi,
            name + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi)};
}

} // namespace

const TCommand kHistoryCommand{
    {"history",
     "[DIR] --level L [--key K] [--kind LOG|LOD|LOA|FOP|FOS|FOD] [--plan P] [--json] [--png OUT]",
     {{"--level", okText},
      Range("--key", 0, 2147483647),
      {"--kind", okText},
      {"--plan", okText},
      {"--json"},
      {"--png", okText},
      Range("--width", 64, 16384),
      Range("--height", 64, 16384)}},
    "shares of every party and the turnout of the state or of element K of level L\n"
    "(estatal, distrital, municipal, seccional) in every election of a kind, oldest\n"
    "first (default kind: that of the latest election). Districts are those of one\n"
    "district plan (--plan LOC2001 ..., default that of the latest election): elections\n"
    "of other plans are summed into them from their sections, or from whole\n"
    "municipalities where they have municipal results only.\n"
    "A year without the element or the level is a gap; a damaged file is skipped\n"
    "and named on stderr. --png OUT draws the window's history chart (--width,\n"
    "--height)",
    CmdHistory};
