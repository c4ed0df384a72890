// add-election and remove-election over a portable copy of the sample
// folder: the round trip of three elections, the problems of bad inputs, the
// all-or-nothing write, and where added elections go.
#include "CliTestSupport.h"
#include "TestSupport.h"
#include "datamodule/AgregarEleccion.h"
#include "datamodule/UserData.h"
#include "datamodule/VelaDataModule.h"
#include "storage/DataValues.h"
#include "storage/Streams.h"

#ifdef VELAMAR_WITH_PRESENTATION
#include "presentation/OvdaImageList.h"
#endif

#include <shapefil.h>

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// The installed sample folder. Tests that change a catalogue work on a TPortableCopy. Calls
// against the sample itself pass --dry-run, or write only to a separate user folder.
const fs::path kSample = VELAMAR_DATA_DIR;

std::string ReadAll(const fs::path& file) {
    TMemoryStream m;
    m.LoadFromFile(file.string());
    return m.Bytes();
}

void WriteAll(const fs::path& file, const std::string& bytes) {
    TMemoryStream m;
    m.Bytes() = bytes;
    m.SaveToFile(file.string());
}

// A portable copy of the sample: its own catalogue, the results files and
// resources linked from the sample (added files are written beside them).
struct TPortableCopy {
    // tmp is declared before dir because dir's initializer reads tmp.Path().
    TTempFolder tmp;
    fs::path dir = tmp.Path() / "velamar";
    TPortableCopy() {
        // db is a real folder whose entries are links. New tables land in the copy, and removing
        // an entry deletes only the link, never the sample's file. config.xml is copied because
        // the tool rewrites it.
        fs::create_directories(dir / "db");
        fs::copy_file(kSample / "config.xml", dir / "config.xml");
        fs::create_directory_symlink(kSample / "resources", dir / "resources");
        for (const auto& f : fs::directory_iterator(kSample / "db"))
            fs::create_symlink(f.path(), dir / "db" / f.path().filename());
    }
};

// Every file under a folder (links followed) with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    // Keys are paths relative to the folder. Directories, including linked ones, record a marker
    // and other links record their target. Plain files record their bytes, so any added, replaced
    // or changed file shows up in a comparison.
    std::map<std::string, std::string> files;
    for (const auto& f : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(f.path(), dir).string();
        files[rel] = f.is_directory() ? "<folder>"
                     : f.is_symlink() ? "-> " + fs::read_symlink(f.path()).string()
                                      : ReadAll(f.path());
    }
    return files;
}

using TRow = std::map<std::string, std::string>;

// Answers the first catalogue row with that year and Tipo, every field as text, or an empty map
// when there is none.
TRow CatalogueRow(const fs::path& dir, int year, const std::string& tipo) {
    TSuperClientDataSet cds;
    cds.LoadFromFile((dir / "config.xml").string());
    for (cds.First(); !cds.Eof(); cds.Next())
        if (cds.FieldByName("Anio").AsInteger() == year &&
            cds.FieldByName("Tipo").AsString() == tipo) {
            TRow row;
            for (int i = 0; i < cds.FieldCount(); ++i)
                row[cds.Fields(i).FieldName()] = cds.Fields(i).AsString();
            return row;
        }
    return {};
}

void RemoveCatalogueRow(const fs::path& dir, const std::string& key) {
    TSuperClientDataSet cds;
    cds.LoadFromFile((dir / "config.xml").string());
    // Key is stored as an integer, so the text key is converted before Locate. A failed lookup
    // aborts only this helper, not the test.
    ASSERT_TRUE(cds.Locate("Key", TValue(std::stoi(key))));
    cds.Delete();
    cds.SaveToFile((dir / "config.xml").string(), dfXML);
}

TRun Add(const fs::path& dir, const fs::path& results, const TArgs& options) {
    // The folder and the results file are positional arguments and come before the options.
    TArgs args{"add-election", dir.string(), results.string()};
    args.insert(args.end(), options.begin(), options.end());
    return RunTool(args);
}

// The first rows of the 2011 governor election as the raw CSV export gives
// them: keys down to the polling station, the roll, the parties.
struct TSampleCsv {
    std::vector<std::string> headings;
    std::vector<std::vector<std::string>> rows;
    // Cells are joined without quoting or escaping, so a cell holding the separator would split
    // into two.
    std::string Text(char sep = ',', const std::string& eol = "\r\n") const {
        std::string t;
        auto line = [&](const std::vector<std::string>& cells) {
            for (size_t i = 0; i < cells.size(); ++i)
                t += (i ? std::string(1, sep) : "") + cells[i];
            t += eol;
        };
        line(headings);
        for (const auto& r : rows)
            line(r);
        return t;
    }
    size_t Col(const std::string& name) const {
        // Answers headings.size() for a missing heading. Callers that index rows with it must
        // first check it is present, as the roll check does.
        return static_cast<size_t>(std::find(headings.begin(), headings.end(), name) -
                                   headings.begin());
    }
};

// Exports the sample's 2011 LOG table to CSV with the tool itself, then parses that text naively.
// It drops a trailing CR, splits at every comma and deletes every quote. Only the first rows lines
// after the heading are taken, without a bounds check.
TSampleCsv Governor2011(const fs::path& tmp, int rows) {
    const TRow row = CatalogueRow(kSample, 2011, "LOG");
    const fs::path csv = tmp / "log2011.csv";
    EXPECT_EQ(RunTool({"convert", (kSample / "db" / row.at("NombreTabla")).string(), csv.string()})
                  .status,
              0);
    TSampleCsv s;
    const std::vector<std::string> lines = dsutil::SplitLines(ReadAll(csv));
    auto cells = [](std::string line) {
        std::vector<std::string> out;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string cell;
        for (char c : line)
            if (c == ',') {
                out.push_back(cell);
                cell.clear();
            } else if (c != '"') {
                cell += c;
            }
        out.push_back(cell);
        return out;
    };
    s.headings = cells(lines[0]);
    for (int i = 1; i <= rows; ++i)
        s.rows.push_back(cells(lines[static_cast<size_t>(i)]));
    return s;
}

// Every check against the sample folder passes --dry-run, so the sample's catalogue is left as it
// is.
const TArgs kGovernor{"--tipo",        "gobernador",      "--year",   "2013",
                      "--descripcion", "Gobernador 2013", "--dry-run"};

} // namespace

// Export, remove from the copy's catalogue, add back: the same table at every
// level and the same catalogue row (but for the key and the file's name).
TEST(AddElection, RoundTripOfThreeElections) {
    struct TCase {
        int year;
        const char* tipo;
        const char* word;
        // ";csv" is exported as .csv and then rewritten with semicolons and a byte-order mark.
        const char* form; // how the results travel
    };
    const TCase cases[] = {{1985, "FOD", "diputados-federal", ".csv"},
                           {1996, "LEA", "ayuntamiento", ".xls"},
                           {2011, "LOG", "gobernador", ";csv"}};
    TPortableCopy copy;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.tipo + std::to_string(c.year));
        const TRow before = CatalogueRow(kSample, c.year, c.tipo);
        ASSERT_FALSE(before.empty());
        const std::string form = c.form;
        fs::path exported = copy.tmp.Path() / ("results" + (form == ".xls" ? form : ".csv"));
        ASSERT_EQ(RunTool({"convert", (kSample / "db" / before.at("NombreTabla")).string(),
                           exported.string()})
                      .status,
                  0);
        // Every comma is replaced, including any inside a cell. The CR LF ends from the export are
        // kept.
        if (form == ";csv") { // semicolons, a byte-order mark, windows line ends kept
            std::string text = ReadAll(exported);
            std::replace(text.begin(), text.end(), ',', ';');
            WriteAll(exported, "\xEF\xBB\xBF" + text);
        }
        // Removing the row and the table's link forces add-election to create both again in the
        // copy.
        RemoveCatalogueRow(copy.dir, before.at("Key"));
        fs::remove(copy.dir / "db" / before.at("NombreTabla"));

        TArgs options{"--tipo",        c.word,
                      "--year",        std::to_string(c.year),
                      "--descripcion", before.at("Descripcion"),
                      "--comentarios", before.at("Comentarios"),
                      "--orden",       before.at("Orden")};
        if (!before.at("Plano").empty())
            options.insert(options.end(), {"--plan", before.at("Plano")});
        // Of the three cases, only LEA lacks 'O' in second place, so only the 1996 election passes
        // --extraordinaria.
        if (c.tipo[1] != 'O') options.push_back("--extraordinaria");
        const TRun added = Add(copy.dir, exported, options);
        ASSERT_EQ(added.status, 0) << added.out << added.err;

        TRow after = CatalogueRow(copy.dir, c.year, c.tipo);
        ASSERT_FALSE(after.empty());
        // Added elections take keys from kFirstAddedKey upward, so the new key differs from the
        // removed one. Key and NombreTabla are therefore left out of the comparison below.
        EXPECT_GE(std::stoi(after.at("Key")), kFirstAddedKey);
        for (const char* field : {"Anio", "Tipo", "Precedencia", "Grupo", "IndexFields",
                                  "Descripcion", "Comentarios", "Plano", "Orden"})
            EXPECT_EQ(after[field], before.at(field)) << field;

        const fs::path a = copy.tmp.Path() / "before.csv", b = copy.tmp.Path() / "after.csv";
        ASSERT_EQ(RunTool({"export", kSample.string(), before.at("Key"), a.string()}).status, 0);
        ASSERT_EQ(RunTool({"export", copy.dir.string(), after.at("Key"), b.string()}).status, 0);
        // The export of the original and of the re-added election must be byte-identical, which
        // covers the table at every level.
        EXPECT_EQ(ReadAll(a), ReadAll(b));
    }
}

// Each check, and each way a file may be written, with the problem it gives.
TEST(AddElection, BadInputsGiveTheirProblems) {
    TTempFolder tmp;
    const TSampleCsv base = Governor2011(tmp.Path(), 3);
    ASSERT_EQ(base.rows.size(), 3u);
    const size_t pan = base.Col("PAN"), sec = base.Col("Seccion"), mun = base.Col("Municipio"),
                 dis = base.Col("Distrito"), roll = base.Col("ListaNominal");
    ASSERT_LT(roll, base.headings.size());
    // Another section of the sample in another municipality and district.
    TVelaDataMod dm(kSample.string(), (kSample / "resources").string());
    TClientDataSet layer;
    layer.CloneCursor(dm.esrishpSecciones, true);
    std::string otherSec, otherMun, otherDis;
    for (layer.First(); !layer.Eof(); layer.Next())
        if (std::to_string(std::llround(layer.FieldByName("MUNICIPIO").AsFloat())) !=
                base.rows[0][mun] &&
            layer.FieldByName("DISTRITO").AsString() != base.rows[0][dis]) {
            otherSec = std::to_string(std::llround(layer.FieldByName("SECCION").AsFloat()));
            otherMun = std::to_string(std::llround(layer.FieldByName("MUNICIPIO").AsFloat()));
            otherDis = layer.FieldByName("DISTRITO").AsString();
            break;
        }
    ASSERT_FALSE(otherSec.empty());

    using TEdit = std::function<std::string(TSampleCsv&)>;
    // Edits data row 1, which is the file's third line after the heading. That is why the expected
    // messages say "línea 3".
    auto cell = [](size_t col, const std::string& value) {
        return TEdit([=](TSampleCsv& s) {
            s.rows[1][col] = value;
            return s.Text();
        });
    };
    struct TCase {
        const char* name;
        TEdit edit;
        int status;
        std::string expected; // in the output
    };
    // Each expected text only has to appear somewhere in stdout. Status 0 means accepted and 1
    // means problems in the data.
    const TCase cases[] = {
        {"clean", [](TSampleCsv& s) { return s.Text(); }, 0, "CSV, UTF-8, separador ',', 3 filas"},
        {"section that does not exist", cell(sec, "99999"), 1,
         "línea 3, columna Seccion: La sección 99999 no existe"},
        {"section of another municipality", cell(mun, otherMun), 1,
         "columna Seccion: La sección " + base.rows[1][sec] + " está en el municipio " +
             base.rows[1][mun] + ", no en el " + otherMun},
        {"section of another district", cell(dis, otherDis), 1,
         "La sección " + base.rows[1][sec] + " está en el distrito " + base.rows[1][dis] +
             " del plano LOC2001, no en el " + otherDis},
        {"another section's keys",
         [&](TSampleCsv& s) {
             s.rows[1][sec] = otherSec;
             return s.Text();
         },
         1, "La sección " + otherSec + " está en el municipio " + otherMun},
        {"duplicate polling station",
         [](TSampleCsv& s) {
             s.rows[2] = s.rows[0];
             return s.Text();
         },
         1, "línea 4: Casilla repetida: la misma clave está en la línea 2"},
        {"negative count", cell(pan, "-5"), 1, "línea 3, columna PAN: La cantidad -5 es negativa"},
        {"fractional count", cell(pan, "10.5"), 1, "La cantidad 10.5 no es un número entero"},
        {"non-numeric count", cell(pan, "diez"), 1, "columna PAN: \"diez\" no es un número"},
        {"total that disagrees",
         [](TSampleCsv& s) {
             // A VotTot of 1 in every row cannot equal the sum of that row's parties.
             s.headings.push_back("VotTot");
             for (auto& r : s.rows)
                 r.push_back("1");
             return s.Text();
         },
         1, "columna VotTot: El total 1 no coincide con la suma de sus partes"},
        {"votes above the roll", cell(roll, "1"), 1, "columna ListaNominal: Los votos ("},
        {"unknown column",
         [](TSampleCsv& s) {
             s.headings.push_back("XYZ");
             for (auto& r : s.rows)
                 r.push_back("0");
             return s.Text();
         },
         1, "línea 1, columna XYZ: Columna desconocida"},
        {"a key column missing",
         [&](TSampleCsv& s) {
             // Renaming the heading takes the Municipio key out of the file.
             s.headings[mun] = "Nulos2";
             return s.Text();
         },
         1, "Falta la columna clave Municipio"},
        {"names without case or accents",
         [&](TSampleCsv& s) {
             s.headings[sec] = "SECCIÓN";
             s.headings[pan] = "pan";
             return s.Text();
         },
         0, "3 filas"},
        {"acronym for a field name",
         [&](TSampleCsv& s) {
             s.headings[base.Col("CveCasilla")] = "Casilla";
             return s.Text();
         },
         0, "3 filas"},
        {"windows-1252",
         [&](TSampleCsv& s) {
             // A lone high byte that is not valid UTF-8 makes the reader fall back to
             // Windows-1252.
             s.headings[sec] = "Secci\xF3n";
             return s.Text();
         },
         0, "CSV, Windows-1252, separador ','"},
        {"semicolons", [](TSampleCsv& s) { return s.Text(';'); }, 0, "separador ';'"},
        {"byte-order mark and line feeds",
         [](TSampleCsv& s) { return "\xEF\xBB\xBF" + s.Text(',', "\n"); }, 0, "CSV, UTF-8 con BOM"},
        {"whole decimal commas",
         [&](TSampleCsv& s) {
             // With ';' as separator, a comma decimal is accepted only when its fraction is zero.
             // "7,5" below is rejected.
             s.rows[1][pan] += ",0";
             return s.Text(';');
         },
         0, "3 filas"},
        {"fractional decimal commas",
         [&](TSampleCsv& s) {
             s.rows[1][pan] = "7,5";
             return s.Text(';');
         },
         1, "columna PAN: La cantidad 7,5 no es un número entero"},
        {"quoted cells",
         [&](TSampleCsv& s) {
             s.headings[pan] = "\"PAN\"";
             return s.Text();
         },
         0, "3 filas"},
        {"empty file", [](TSampleCsv&) { return std::string(); }, 1, "El archivo está vacío"},
        {"blank lines only", [](TSampleCsv&) { return std::string("\r\n \r\n"); }, 1,
         "El archivo está vacío"},
        {"headings only",
         [](TSampleCsv& s) {
             s.rows.clear();
             return s.Text();
         },
         1, "El archivo no tiene filas de resultados"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of base and overwrites the same case.csv.
        TSampleCsv s = base;
        const fs::path file = tmp.Path() / "case.csv";
        WriteAll(file, c.edit(s));
        const TRun run = Add(kSample, file, kGovernor);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out << run.err;
    }

    // A dBASE table and a workbook read as well; the year and kind are checked.
    {
        const fs::path dbf = tmp.Path() / "casillas.dbf";
        DBFHandle h = DBFCreate(dbf.string().c_str());
        // dBASE names have at most ten letters: the roll stays out.
        std::vector<std::pair<int, size_t>> fields;
        // dBASE field names have at most ten letters, so ListaNominal is left out. The table must
        // be accepted without the roll. Empty cells are left unwritten.
        for (size_t f = 0; f < base.headings.size(); ++f)
            if (base.headings[f].size() <= 10)
                fields.push_back({DBFAddField(h, base.headings[f].c_str(), FTInteger, 9, 0), f});
        for (int r = 0; r < 3; ++r)
            for (const auto& [field, f] : fields)
                if (!base.rows[static_cast<size_t>(r)][f].empty())
                    DBFWriteIntegerAttribute(h, r, field,
                                             std::stoi(base.rows[static_cast<size_t>(r)][f]));
        DBFClose(h);
        const TRun run = Add(kSample, dbf, kGovernor);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("dBASE, 3 filas"), std::string::npos) << run.out;
    }
    const TRun badKind = Add(kSample, tmp.Path() / "case.csv",
                             {"--tipo", "alcalde", "--year", "2013", "--descripcion", "x"});
    // A --tipo outside the known words is a usage error: status 2, with the message on stderr
    // instead of the problem list.
    EXPECT_EQ(badKind.status, 2);
    EXPECT_NE(badKind.err.find("--tipo is one of ayuntamiento"), std::string::npos) << badKind.err;
}

// The first hundred problems are listed, the rest counted.
TEST(AddElection, ListsTheFirstHundredProblems) {
    TTempFolder tmp;
    TSampleCsv s = Governor2011(tmp.Path(), 1);
    const std::vector<std::string> row = s.rows[0];
    s.rows.clear();
    // Each of the 130 rows has one bad PAN cell and its own CveCasilla, so there is exactly one
    // problem per row and none of them are duplicates.
    for (int i = 0; i < 130; ++i) {
        s.rows.push_back(row);
        s.rows.back()[s.Col("PAN")] = "x";
        s.rows.back()[s.Col("CveCasilla")] = std::to_string(i);
    }
    WriteAll(tmp.Path() / "many.csv", s.Text());
    const TRun run = Add(kSample, tmp.Path() / "many.csv", kGovernor);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("línea 101, columna PAN"), std::string::npos);
    EXPECT_EQ(run.out.find("línea 102, columna PAN"), std::string::npos);
    EXPECT_NE(run.out.find("… y 30 problemas más"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("130 problemas; no se escribió nada"), std::string::npos) << run.err;
}

// A writer failing at any step of the change leaves the folder byte for byte
// as it was: results file, new party descriptors, its emblem and catalogue
// row. (The emblem's drawing is the drawing library's; any bytes do here.)
TEST(AddElection, FailureAtEveryStepLeavesTheFolderAsItWas) {
    TPortableCopy copy;
    TSampleCsv s = Governor2011(copy.tmp.Path(), 3);
    s.headings.push_back("NUEVO");
    for (auto& r : s.rows)
        r.push_back("4");
    WriteAll(copy.tmp.Path() / "nuevo.csv", s.Text());
    WriteAll(copy.tmp.Path() / "partidos.csv",
             "acronimo,nombre,color\r\nNUEVO,Partido Nuevo,#1A2B3C\r\n");
    // The folder already has added descriptors, so that one file is replaced.
    WriteAll(copy.dir / "columnas.xml", ReadAll(VELAMAR_TEST_DATA "/columnas_prueba.xml"));

    TEleccionNueva e;
    e.Resultados = (copy.tmp.Path() / "nuevo.csv").string();
    e.Partidos = (copy.tmp.Path() / "partidos.csv").string();
    e.Tipo = "gobernador";
    e.Anio = 2013;
    e.Descripcion = "Gobernador 2013";
    const auto before = Snapshot(copy.dir);
    std::vector<std::string> steps;
    // failAt 0, 1, 2 … makes the callback throw at each named step in turn. The loop ends at the
    // first run where nothing throws, meaning failAt has passed the last step.
    for (size_t failAt = 0;; ++failAt) {
        // A fresh data module and a fresh add for every attempt, so no state carries over from the
        // failed run before.
        TVelaDataMod dm(copy.dir.string(), (copy.dir / "resources").string());
        TAgregarEleccion add(dm, e);
        ASSERT_TRUE(add.Correcta()) << add.Informe();
        // Stands in for the drawing with text made of the number, acronym and colour. The test
        // needs no drawing library, and the emblem's bytes can be checked below.
        add.DibujarEmblema = [](int n, const std::string& acronym, uint32_t color) {
            return std::to_string(n) + " " + acronym + " " + std::to_string(color);
        };
        size_t step = 0;
        steps.clear();
        const std::string error = ErrorOf([&] {
            add.Escribir(copy.dir.string(), [&](const std::string& name) {
                steps.push_back(name);
                if (step++ == failAt) throw Exception("disco lleno en " + name);
            });
        });
        if (error.empty()) break;
        // steps.back() is the step whose callback threw.
        EXPECT_EQ(Snapshot(copy.dir), before) << "failing at " << steps.back();
    }
    // Four files written, kept, placed; the folder db existed already.
    EXPECT_GE(steps.size(), 10u);
    const auto after = Snapshot(copy.dir);
    EXPECT_NE(after.at("config.xml"), before.at("config.xml"));
    EXPECT_EQ(after.count("db/LOG2013.cds"), 1u);
    TVelaDataMod dm(copy.dir.string(), (copy.dir / "resources").string());
    ASSERT_NE(dm.colListGlobalDefs.GetOvdaColumnasByName("NUEVO"), nullptr);
    EXPECT_EQ(dm.colListGlobalDefs.GetOvdaColumnasByName("NUEVO")->Encabezado(), "Partido Nuevo");
    // "#1A2B3C" is stored with its bytes reversed: red 1A ends up lowest, giving 0x3C2B1A.
    EXPECT_EQ(dm.colListGlobalDefs.GetOvdaColumnasByName("NUEVO")->Color(), 0x3C2B1Au);

    const int index = dm.colListGlobalDefs.GetOvdaColumnasByName("NUEVO")->ImageIndex();
    EXPECT_EQ(after.at("emblemas/" + std::to_string(index) + ".png"),
              std::to_string(index) + " NUEVO " + std::to_string(0x3C2B1Au));
}

// An installation's added elections live in the user's data folder, merged
// after the installed rows of their year; only they can be removed.
TEST(AddElection, UserFolderIsMergedAndOnlyAddedElectionsAreRemoved) {
    TTempFolder tmp;
    const fs::path program = tmp.Path() / "lib", user = tmp.Path() / "xdg" / "velamar";
    ::setenv("XDG_DATA_HOME", (tmp.Path() / "xdg").c_str(), 1);
    EXPECT_EQ(UserDataFolder(), user.string());
    // When the program folder differs from the data folder, elections are added to the user
    // folder. When both are the same folder, as in a portable copy, they go to that folder.
    EXPECT_EQ(AddedElectionsFolder(program.string(), kSample.string()), user.string());
    TPortableCopy copy;
    EXPECT_EQ(AddedElectionsFolder(copy.dir.string(), copy.dir.string()), copy.dir.string());

    TSampleCsv s = Governor2011(tmp.Path(), 3);
    WriteAll(tmp.Path() / "g.csv", s.Text());
    TEleccionNueva e;
    e.Resultados = (tmp.Path() / "g.csv").string();
    e.Tipo = "diputados-local";
    e.Anio = 2010; // a year the installed catalogue has two elections of
    e.Descripcion = "Diputados locales (recuento) 2010";
    int key = 0;
    std::string table;
    {
        TVelaDataMod dm(kSample.string(), (kSample / "resources").string());
        TAgregarEleccion add(dm, e);
        ASSERT_TRUE(add.Correcta()) << add.Informe();
        key = add.Escribir(user.string());
        table = add.NombreTabla();
    }
    EXPECT_EQ(key, kFirstAddedKey);
    auto count = [](const fs::path& dir) {
        return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    };
    const auto installed = count(kSample / "db");

    // The third argument lists extra folders whose catalogues are merged into the installed one.
    TVelaDataMod dm(kSample.string(), (kSample / "resources").string(), {user.string()});
    ASSERT_TRUE(dm.LocateTableIndexRecord(key));
    EXPECT_EQ(dm.GetDescripcion(-1), "Diputados locales (recuento) 2010");
    dm.cdsTablesIndex.SetIndexName("ForwardIndex");
    dm.LocateTableIndexRecord(key);
    // Under ForwardIndex, the row before the added one is still of 2010 and has an installed key.
    // That shows the added row is sorted after the installed rows of its year.
    dm.cdsTablesIndex.Prior();
    EXPECT_EQ(dm.GetAnioAsInt(-1), 2010); // after the installed ones of its year
    EXPECT_LT(dm.cdsTablesIndex.FieldByName("Key").AsInteger(), kFirstAddedKey);
    EXPECT_EQ(dm.GetClientDataSet(dm.GetNombreTabla(key))->RecordCount(), 3);
    // The table was written only to the user folder, and the installed db gained no entries.
    EXPECT_EQ(count(kSample / "db"), installed);

    // Key 5 belongs to the installed catalogue, and key + 1 was never added. Each gives its own
    // message.
    EXPECT_EQ(ErrorOf([&] { QuitarEleccion(user.string(), 5); }),
              "La elección 5 es de las instaladas y no se puede quitar");
    EXPECT_EQ(ErrorOf([&] { QuitarEleccion(user.string(), key + 1); }),
              "No hay ninguna elección agregada con la clave " + std::to_string(key + 1));
    QuitarEleccion(user.string(), key);
    EXPECT_TRUE(fs::exists(user / "config.xml"));
    // Removing an election keeps the user catalogue file but deletes the election's table.
    EXPECT_FALSE(fs::exists(user / "db" / table));
    TVelaDataMod without(kSample.string(), (kSample / "resources").string(), {user.string()});
    EXPECT_FALSE(without.LocateTableIndexRecord(key));
    ::unsetenv("XDG_DATA_HOME");
}

// The tool of an installation (lib/velamar beside share/velamar) never writes
// the installed folder: it adds to the user's data folder, and its
// catalogue, export, results, history and table commands read what was
// added there, as the program does, new party and its emblem included.
TEST(AddElection, AnInstalledToolReadsTheUserFolderInEveryCommand) {
    TTempFolder tmp;
    const fs::path lib = tmp.Path() / "lib" / "velamar", share = tmp.Path() / "share" / "velamar",
                   user = tmp.Path() / "xdg" / "velamar";
    fs::create_directories(lib);
    fs::create_directories(share.parent_path());
    // The share folder is a link to the sample, beside lib/velamar, which reproduces the installed
    // layout that the tool recognises.
    fs::create_directory_symlink(kSample, share);
    std::error_code linked;
    fs::create_hard_link(VELAMAR_BIN_DIR "/velamar-data", lib / "velamar-data", linked);
    // A hard link keeps the binary's own path inside lib. When linking fails, a copy is used
    // instead.
    if (linked) fs::copy_file(VELAMAR_BIN_DIR "/velamar-data", lib / "velamar-data");
    // Runs the tool through the shell with each argument in single quotes, and stdout and stderr
    // sent to files. The status is -1 when the process did not exit normally.
    auto tool = [&](const TArgs& args) {
        std::string line = "env XDG_DATA_HOME='" + (tmp.Path() / "xdg").string() + "' '" +
                           (lib / "velamar-data").string() + "'";
        for (const std::string& a : args)
            line += " '" + a + "'";
        line += " > '" + tmp.File("out") + "' 2> '" + tmp.File("err") + "'";
        const int status = std::system(line.c_str());
        return TRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(tmp.File("out")),
                    ReadAll(tmp.File("err"))};
    };

    TSampleCsv s = Governor2011(tmp.Path(), 3);
    s.headings.push_back("NUEVO");
    for (auto& r : s.rows)
        r.push_back("4");
    WriteAll(tmp.Path() / "nuevo.csv", s.Text());
    WriteAll(tmp.Path() / "partidos.csv",
             "acronimo,nombre,color\r\nNUEVO,Partido Nuevo,#1A2B3C\r\n");
    const std::string installedCatalogue = ReadAll(kSample / "config.xml");

    TRun run = tool({"add-election", share.string(), (tmp.Path() / "nuevo.csv").string(), "--tipo",
                     "gobernador", "--year", "2013", "--descripcion", "Gobernador", "--parties",
                     (tmp.Path() / "partidos.csv").string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The first added election is announced as key 1001, together with the user folder it went to.
    EXPECT_NE(run.out.find("elección 1001 agregada en " + user.string()), std::string::npos)
        << run.out;
    // The installed catalogue stays byte for byte the same, and no descriptor file appears in the
    // installed folder.
    EXPECT_EQ(ReadAll(kSample / "config.xml"), installedCatalogue);
    EXPECT_FALSE(fs::exists(kSample / "columnas.xml"));

    run = tool({"catalogue", share.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("1001\t2013\tLOG\tteGobernador\tGobernador\tLOG2013.cds"),
              std::string::npos)
        << run.out;

    run = tool({"export", share.string(), "1001", tmp.File("t.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> table = dsutil::SplitLines(ReadAll(tmp.File("t.csv")));
    ASSERT_GE(table.size(), 2u);
    EXPECT_NE(table[0].find("\"Partido Nuevo\""), std::string::npos) << table[0];
    EXPECT_EQ(table[1].rfind("\"Quenara\"", 0), 0u) << table[1];

    // NUEVO holds 4 in each of the three rows, so its total is 12.
    run = tool({"results", (user / "db" / "LOG2013.cds").string(),
                (share / "resources" / "columnas.xml").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(" NUEVO=12 "), std::string::npos) << run.out;

    run = tool({"history", share.string(), "--level", "estatal", "--kind", "LOG"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n2013 "), std::string::npos) << run.out;
#ifdef VELAMAR_WITH_PRESENTATION
    run = tool({"table", share.string(), "1001", "--xml", tmp.File("t.xml")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadAll(tmp.File("t.xml")).find(">NUEVO<"), std::string::npos);
#endif

    // The new party's emblem: its shape in its colour, beside the election.
    TVelaDataMod dm(kSample.string(), (kSample / "resources").string(), {user.string()});
    const TOvdaColumnasItem* nuevo = dm.colListGlobalDefs.GetOvdaColumnasByName("NUEVO");
    ASSERT_NE(nuevo, nullptr);
    // The emblem is looked for in the user folder's emblemas, named by the column's ImageIndex.
    const fs::path emblem = user / "emblemas" / (std::to_string(nuevo->ImageIndex()) + ".png");
#ifdef VELAMAR_WITH_PRESENTATION
    TOvdaImageList list;
    list.AddFolder(user.string());
    const QImage image = list.Image(nuevo->ImageIndex());
    ASSERT_EQ(image.size(), QSize(TOvdaImageList::kSize, TOvdaImageList::kSize))
        << emblem << " " << fs::exists(emblem);
    int filled = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            filled += image.pixelColor(x, y) == QColor(0x1A, 0x2B, 0x3C);
    // At least 100 pixels must match the party colour exactly, which shows the emblem is drawn in
    // that colour.
    EXPECT_GE(filled, 100) << "of " << image.width() * image.height() << " pixels";
#else
    // A build without presentation writes no emblem.
    EXPECT_FALSE(fs::exists(emblem)); // this build cannot draw
#endif

    run = tool({"remove-election", share.string(), "1001"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = tool({"catalogue", share.string()});
    EXPECT_EQ(run.out.find("1001\t"), std::string::npos) << run.out;
    // After removal the catalogue no longer lists 1001, and the installed catalogue is still
    // unchanged.
    EXPECT_EQ(ReadAll(kSample / "config.xml"), installedCatalogue);
}
