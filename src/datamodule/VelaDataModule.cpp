/*
 * Sets up the data module: the constructor reads and checks the catalogue config.xml, indexes it
 * by year and precedence, loads column descriptors from the resources, merges the user's
 * descriptors and added folders, reads district names, installs display handlers and configures
 * the built-in map layers that the shape factory clones. Getters share one cursor on
 * cdsTablesIndex: each first places it with LocateTableIndexRecord, where Key -1 keeps the current
 * row, and then reads that row. The shape factory keeps one set of layer clones per election and
 * layer plan, keyed "0007/PLAN". Turnout values divide a column's sum by a roll aggregate after a
 * companion dataset is moved to the group's row.
 */
#include "datamodule/VelaDataModule.h"

#include "datamodule/UserData.h"
#include "datamodule/VelaPlanos.h"

#include "results/ColumnasFile.h"
#include "results/Levels.h"
#include "storage/DataValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace {

// Matches are found in case-folded copies, but the output is copied from the original text, so the
// input keeps its own letter case outside the replaced spans.
std::string ReplaceNoCase(const std::string& text, const std::string& what, const std::string& by) {
    const std::string folded = dsutil::FoldCase(text), key = dsutil::FoldCase(what);
    std::string out;
    size_t pos = 0;
    // Each hit appends the text before it and then the replacement, and the search resumes past
    // the match, so matches never overlap; "&anio;-&ANIO;" with "&anio;" and "2018" gives
    // "2018-2018".
    for (size_t hit; (hit = folded.find(key, pos)) != std::string::npos; pos = hit + key.size())
        out.append(text, pos, hit - pos).append(by);
    // Appends the tail after the last match; with no match the text comes back whole.
    return out.append(text, pos, std::string::npos);
}

// Reads a file with `read`; a failure names the file, which the reader's own
// message (a byte offset, a parse error) does not.
template <class TRead>
void ReadNamingFile(const std::string& fileName, TRead read) {
    // Only std::exception is caught, and it is raised again as Exception carrying the file name
    // followed by the reader's own message.
    try {
        read();
    } catch (const std::exception& e) {
        throw Exception("El archivo \"" + fileName + "\" está dañado: " + e.what());
    }
}

} // namespace

// The third character selects the kind; the first only separates local from federal deputies. A
// "D" in third place with an "L" first gives teDiputadosLocal, with any other first letter
// teDiputadosFederal. Text shorter than three characters gives teIndefinido.
TTipoEleccion TipoEleccionFromTipo(const std::string& tipo) {
    if (tipo.size() < 3) return teIndefinido;
    switch (tipo[2]) {
    case 'A':
        return teAyuntamiento;
    case 'D':
        return tipo[0] == 'L' ? teDiputadosLocal : teDiputadosFederal;
    case 'G':
        return teGobernador;
    case 'P':
        return tePresidente;
    case 'S':
        return teSenadores;
    default:
        return teIndefinido;
    }
}

// ---------------------------------------------------------------------------

std::string TClientDatasetFactory::FolderOf(const std::string& SourceFileName) const {
    // Tables with no folder registered through SetFolderOf are read from the data folder;
    // MergeAddedFolder registers the tables of added elections.
    const auto it = FFolders.find(SourceFileName);
    return it == FFolders.end() ? FDataDir : it->second;
}

// Acts as a cache searched linearly by file name: the first request loads <folder>/db/<name> and
// opens it. The factory keeps ownership, and the returned pointer stays valid while the factory
// lives because each dataset is held by unique_ptr.
TSuperClientDataSet* TClientDatasetFactory::GetClientDataSet(const std::string& SourceFileName) {
    for (auto& [name, ds] : FItems)
        if (name == SourceFileName) return ds.get();
    auto ds = std::make_unique<TSuperClientDataSet>();
    ds->LoadFromFile(FolderOf(SourceFileName) + "/db/" + SourceFileName);
    if (!ds->Active()) ds->Open();
    FItems.emplace_back(SourceFileName, std::move(ds));
    return FItems.back().second.get();
}

// ---------------------------------------------------------------------------

const TPlanosSeccionales* TVelaDataMod::PlanosSeccionales() const {
    // The flag, not the pointer, marks that loading happened, so a null result is kept and never
    // retried.
    if (!FPlanosRead) {
        FPlanos = LoadPlanosSeccionales(FResources);
        FPlanosRead = true;
    }
    return FPlanos.get();
}

// A missing file yields nullopt instead of an error, so callers can skip optional resources such
// as the .lay files and raise errors only for required ones.
TVelaDataMod::TResourceReader TVelaDataMod::FolderReader(const std::string& dir) {
    return [dir](const std::string& name) -> std::optional<std::string> {
        const std::string file = dir + "/" + name;
        if (!std::filesystem::exists(file)) return std::nullopt;
        TMemoryStream m;
        m.LoadFromFile(file);
        return m.Bytes();
    };
}

TVelaDataMod::TVelaDataMod(const std::string& dataDir, const std::string& resourceDir,
                           const std::vector<std::string>& addedFolders)
    : TVelaDataMod(dataDir, FolderReader(resourceDir), addedFolders) {}

// The order matters: column descriptors are merged before InstallHandlers and
// CreateCandComSumItems, so added descriptors get handlers and join the candidacy sums.
TVelaDataMod::TVelaDataMod(const std::string& dataDir, const TResourceReader& resources,
                           const std::vector<std::string>& addedFolders)
    : FDatasets(dataDir) {
    // Without config.xml the module raises EConfigMissing before reading anything else.
    const std::string catalogue = dataDir + "/config.xml";
    if (!std::filesystem::is_regular_file(catalogue))
        throw EConfigMissing("¡Fue imposible encontrar el archivo de configuración "
                             "\"config.xml\"!\rImposible continuar");
    // Read and check failures arrive as Exception from ReadNamingFile and are raised again as
    // EConfigMissing, so a damaged catalogue gives the same exception type as a missing one.
    try {
        ReadNamingFile(catalogue, [&] {
            cdsTablesIndex.LoadFromFile(catalogue);
            if (!cdsTablesIndex.Active()) cdsTablesIndex.Open();
            CheckCatalogueFields();
            CheckCatalogueOrder();
        });
    } catch (const Exception& e) {
        throw EConfigMissing(std::string(e.what()) + "\rImposible continuar");
    }
    // Both indexes use Anio;Precedencia and are unique, which CheckCatalogueOrder has already
    // guaranteed; they differ only in BackwardsIndex's extra final Anio argument.
    cdsTablesIndex.AddIndex("BackwardsIndex", "Anio;Precedencia", ixPrimary | ixUnique, "Anio");
    cdsTablesIndex.AddIndex("ForwardIndex", "Anio;Precedencia", ixPrimary | ixUnique);
    // BackwardsIndex becomes current and the cursor goes to its first row; getters called with -1
    // read that row until a Key is located.
    cdsTablesIndex.SetIndexName("BackwardsIndex");
    cdsTablesIndex.First();

    // A missing required resource raises an Exception naming it; it is not caught here, so
    // construction fails.
    auto required = [&](const std::string& name) {
        std::optional<std::string> bytes = resources(name);
        if (!bytes) throw Exception("Falta el recurso \"" + name + "\"");
        return *bytes;
    };
    TClientDataSet columns;
    columns.SetData(required("columnas.xml"));
    LoadColumnasList(colListGlobalDefs, columns);
    // Descriptors the user added go before the candidacy sums are made.
    MergeAddedColumns(dataDir + "/columnas.xml");
    // A damaged folder of added elections costs its elections, not the start.
    for (const std::string& folder : addedFolders)
        try {
            // Each failing folder adds one line "folder: message" to FAddedFolderErrors and
            // construction carries on; earlier folders stay merged.
            MergeAddedFolder(folder);
        } catch (const Exception& e) {
            FAddedFolderErrors += folder + ": " + e.what() + "\n";
        }
    TClientDataSet names;
    names.SetData(required("distritos.xml"));
    // Each row maps its Lista name to the lines of Lineas; SetActiveResultsKey later looks these
    // up by the names DistrictSetFor returns, such as "LOC2001". A repeated Lista overwrites the
    // earlier row.
    for (names.First(); !names.Eof(); names.Next())
        distritosNamesStrHoldr[names.FieldByName("Lista").AsString()] =
            dsutil::SplitLines(names.FieldByName("Lineas").AsString());
    // Kept so that PlanosSeccionales can load its data lazily from the same resources later.
    FResources = resources;
    InstallHandlers();

    // The built-in layers: records from the resources, settings from here.
    const std::pair<TCDSESRIShape*, const char*> layers[] = {{&esrishpEstatal, "estatal"},
                                                             {&esrishpDtosLoc, "distritos"},
                                                             {&esrishpMunicipios, "municipios"},
                                                             {&esrishpSecciones, "secciones"},
                                                             {&esrishpCabecera, "cabeceras"}};
    // A layer with no .lay resource still gets its display settings, just no records.
    for (const auto& [layer, name] : layers) {
        if (const std::optional<std::string> bytes = resources(std::string(name) + ".lay")) {
            TReadOnlyMemoryStream stream(bytes->data(), static_cast<int64_t>(bytes->size()));
            layer->ReadEmbeddedData(stream);
        }
        ConfigureBuiltInLayer(*layer, name);
    }
    // The factory holds pointers to the five member layers and clones from them on demand.
    FShapeFactory = std::make_unique<TShapeFactory>(TShapeFactory::TSources{
        &esrishpEstatal, &esrishpDtosLoc, &esrishpMunicipios, &esrishpSecciones, &esrishpCabecera});
    // Runs last, after every merge, so the sums cover descriptors from the resources, the data
    // folder and each added folder.
    colListGlobalDefs.CreateCandComSumItems();
}

// Every question about an election reads one of these; a catalogue without
// one is damaged, and says so at start rather than at the first click.
void TVelaDataMod::CheckCatalogueFields() {
    // Each lookup is made only so that a missing field fails here; the returned field is
    // discarded.
    for (const char* name : {"Key", "Anio", "Tipo", "Precedencia", "Grupo", "NombreTabla",
                             "IndexFields", "Descripcion", "Comentarios", "Plano", "Orden"})
        (void)cdsTablesIndex.FieldByName(name);
}

// Year and precedence order the elections of a year: two rows sharing both
// would make the order between them, and so the tree, depend on the file.
void TVelaDataMod::CheckCatalogueOrder() {
    // Maps each (year, precedence) pair to a description of the first row that had it. A second
    // row with the same pair raises an error naming both rows by description and key.
    std::map<std::pair<int64_t, int64_t>, std::string> seen;
    TField& year = cdsTablesIndex.FieldByName("Anio");
    TField& precedence = cdsTablesIndex.FieldByName("Precedencia");
    auto describe = [&] {
        return "\"" + cdsTablesIndex.FieldByName("Descripcion").AsString() + "\" (clave " +
               cdsTablesIndex.FieldByName("Key").AsString() + ")";
    };
    // Runs before any index is added in the constructor, so it walks the rows in file order.
    for (cdsTablesIndex.First(); !cdsTablesIndex.Eof(); cdsTablesIndex.Next()) {
        const auto [at, fresh] =
            seen.emplace(std::make_pair(year.AsInteger(), precedence.AsInteger()), describe());
        if (!fresh)
            throw Exception("El catálogo tiene dos elecciones con el año " + year.AsString() +
                            " y la precedencia " + precedence.AsString() + ": " + at->second +
                            " y " + describe());
    }
}

// Declared with the user's data folder (UserData.h); here for ReadNamingFile.
void MergeAddedColumns(TOvdaColumnasList& list, const std::string& fileName) {
    // A missing file adds nothing. Names already in list win. Within the added file, the first
    // item with a name is taken and later ones are skipped, because list holds that name by then.
    if (!std::filesystem::is_regular_file(fileName)) return;
    TOvdaColumnasList added;
    ReadNamingFile(fileName, [&] { LoadColumnasListFromFile(added, fileName); });
    for (int i = 0; i < added.ColumnCount(); ++i) {
        const TOvdaColumnasItem& item = added.GetOvdaColumnasByIndex(i);
        if (list.GetOvdaColumnasByName(item.Nombre())) continue;
        list.OvdaColumnas().Add().Assign(item);
    }
}

void TVelaDataMod::MergeAddedColumns(const std::string& fileName) {
    ::MergeAddedColumns(colListGlobalDefs, fileName);
}

// Returns the number of elections merged. A folder without config.xml gives 0, and its
// columnas.xml is not read.
int TVelaDataMod::MergeAddedFolder(const std::string& folder) {
    const std::string catalogue = folder + "/config.xml";
    if (!std::filesystem::is_regular_file(catalogue)) return 0;
    // Descriptors are merged before rows, so an added election's columns are known when its table
    // is opened.
    MergeAddedColumns(folder + "/columnas.xml");
    TSuperClientDataSet rows;
    ReadNamingFile(catalogue, [&] {
        rows.LoadFromFile(catalogue);
        if (!rows.Active()) rows.Open();
    });
    // Sorting the added rows by year and precedence fixes the order in which they receive new
    // precedences below.
    rows.SetIndexFieldNames("Anio;Precedencia");
    // The highest precedence of each year and every key the catalogue has.
    std::map<int64_t, int64_t> lastOfYear;
    std::map<int64_t, bool> keys;
    // The walk below moves the shared cursor, so the current index and row are saved here and
    // restored at the end.
    const std::string index = cdsTablesIndex.IndexName();
    const TBookmark here = cdsTablesIndex.GetBookmark();
    // Collects the highest precedence of each year and every key already in the catalogue.
    for (cdsTablesIndex.First(); !cdsTablesIndex.Eof(); cdsTablesIndex.Next()) {
        int64_t& last = lastOfYear[cdsTablesIndex.FieldByName("Anio").AsInteger()];
        last = std::max(last, cdsTablesIndex.FieldByName("Precedencia").AsInteger());
        keys[cdsTablesIndex.FieldByName("Key").AsInteger()] = true;
    }
    int merged = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const int64_t key = rows.FieldByName("Key").AsInteger();
        // A key the catalogue already has, or one met earlier in this file, is skipped, so the
        // first row with a key wins.
        if (keys.count(key)) continue;
        keys[key] = true;
        cdsTablesIndex.Append();
        // Fields are copied by name; catalogue fields the added file lacks keep whatever Append
        // left in them.
        for (int i = 0; i < cdsTablesIndex.FieldCount(); ++i) {
            TField& to = cdsTablesIndex.Fields(i);
            if (TField* from = rows.FindField(to.FieldName())) to.SetValue(from->Value());
        }
        const int64_t year = rows.FieldByName("Anio").AsInteger();
        // The row's own precedence is replaced with one past the year's highest, so year and
        // precedence stay unique. If 2018 holds precedences 1 and 2, two added 2018 rows become 3
        // and 4; for a year not yet present they become 1 and 2.
        cdsTablesIndex.FieldByName("Precedencia").SetAsInteger(++lastOfYear[year]);
        cdsTablesIndex.Post();
        // Points the dataset factory at this folder, so the election's table is read from
        // folder/db.
        FDatasets.SetFolderOf(rows.FieldByName("NombreTabla").AsString(), folder);
        ++merged;
    }
    if (!index.empty()) cdsTablesIndex.SetIndexName(index);
    if (cdsTablesIndex.BookmarkValid(here)) cdsTablesIndex.GotoBookmark(here);
    return merged;
}

// The key is read back from the row, so Key -1 resolves to the current election's real key for the
// factory's cache. LayerPlan applies any override set with SetLayerPlan.
TCDSESRIShape* TVelaDataMod::GetShape(int Key, const std::string& Name, uint32_t DataSize) {
    LocateTableIndexRecord(Key);
    const int key = static_cast<int>(cdsTablesIndex.FieldByName("Key").AsInteger());
    return FShapeFactory->GetShape(key, GetTipo(-1), GetAnioAsInt(-1), LayerPlan(), Name, DataSize);
}

// Asks only for the plan's layer names; no clones are made.
bool TVelaDataMod::HasShape(int Key, const std::string& Name) {
    LocateTableIndexRecord(Key);
    const std::vector<std::string> names =
        TShapeFactory::LayerNames(GetTipo(-1), GetAnioAsInt(-1), LayerPlan());
    return std::find(names.begin(), names.end(), Name) != names.end();
}

// Empty codes remove the override, so LayerPlan falls back to the catalogue's Plano.
void TVelaDataMod::SetLayerPlan(int Key, const std::string& codes, const std::string& note) {
    if (codes.empty())
        FLayerPlans.erase(Key);
    else
        FLayerPlans[Key] = {codes, note};
}

std::string TVelaDataMod::LayerPlanNote(int Key) const {
    const auto at = FLayerPlans.find(Key);
    return at == FLayerPlans.end() ? std::string() : at->second.Note;
}

// Keeps this election's clones for its catalogue plan and its override plan and drops those of any
// other plan; without an override, keep holds Plano twice.
void TVelaDataMod::ReleaseOtherPlanShapes(int Key) {
    const std::optional<TCatalogueEntry> e = FindElection(Key);
    if (!e) return;
    const auto at = FLayerPlans.find(Key);
    FShapeFactory->ReleaseOthers(Key,
                                 {e->Plano, at == FLayerPlans.end() ? e->Plano : at->second.Codes});
}

// Reads the current row, so callers must have located the election first.
std::string TVelaDataMod::LayerPlan() {
    const auto at =
        FLayerPlans.find(static_cast<int>(cdsTablesIndex.FieldByName("Key").AsInteger()));
    return at == FLayerPlans.end() ? GetPlano(-1) : at->second.Codes;
}

// ---------------------------------------------------------------------------

void ConfigureBuiltInLayer(TCDSESRIShape& layer, const std::string& name) {
    // The symbol font's star is drawn from DejaVu Sans (design note on fonts).
    const TColor32 maroon = 0xFF800000;
    // wide is the viewport of districts, municipalities and sections; tight is the viewport of the
    // state and council seat layers.
    const TShapeBoundingBox wide{-314.77905417775, 1983493.94806867, 386832.773423027,
                                 2258009.77669517};
    const TShapeBoundingBox tight{7884.94347901031, 1988527.87092968, 378129.621844445,
                                  2252591.55492394};
    // Holds the display settings of one built-in layer, selected by name.
    struct TSettings {
        const char* name;
        const char* legend;
        TShapeFont font;
        char symbol;
        double thickness;
        TColor32 frame;
        const TShapeBoundingBox* viewport;
    };
    const TSettings table[] = {
        {"estatal", "Estatal", {"DejaVu Sans", -27, fsBold, maroon}, '\xAB', 3, 0x7F000000, &tight},
        {"distritos",
         "Distrital",
         {"Liberation Serif", -19, fsItalic, 0xFF000000},
         ' ',
         10,
         0x30800000,
         &wide},
        {"municipios", "Municipal", {"DejaVu Sans", -15, 0, 0xFF000000}, ' ', 5, 0x408000FF, &wide},
        {"secciones",
         "Seccional",
         {"Liberation Sans", -12, 0, 0xFF000000},
         ' ',
         0,
         0x80004080,
         &wide},
        {"cabeceras",
         "Cabecera Municipal",
         {"DejaVu Sans", -27, fsBold, maroon},
         '\xAB',
         0,
         0x00000000,
         &tight},
    };
    // Drawing, hit tests and copies read the layer's type where a record
    // states none: the built-in files state it nowhere but in the bodies.
    layer.DetectShapeType();
    // The name must match exactly. A name not in the table gets only DetectShapeType. Every
    // matched layer starts hidden with scale 0.003.
    for (const TSettings& t : table) {
        if (name != t.name) continue;
        layer.SetLegendName(t.legend);
        layer.SetFont(t.font);
        layer.SetSymbol(t.symbol);
        layer.SetThickness(t.thickness);
        layer.SetFrameColor(t.frame);
        layer.SetScale(0.003);
        layer.SetViewport(*t.viewport);
        layer.SetVisible(false);
    }
}

// "%4.4d" zero-pads to at least four digits: 7 gives "0007", 1001 gives "1001", 12345 gives
// "12345". The caller's "/" keeps "0001/" from matching keys such as 00012.
std::string TShapeFactory::KeyText(int key) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4.4d", key);
    return buf;
}

// An empty plano is replaced by a default chosen from tipo and year. Tipo starting with "F" and
// 1997–2004 gives DF97,MUNI,SECC, 2005 on gives DF05,MUNI,SECC. Tipo starting with "L" and 2001 on
// gives DL01,MUNI,SECC,CAMU. Any other case gives MUNI. ESTADO is always first, then MUNI, DL01,
// SECC and CAMU map to layer names. A local 2018 election with no plano gets all five names; a
// federal 2006 one gets ESTADO, MUNICIPIO, SECCION.
std::vector<std::string> TShapeFactory::LayerNames(const std::string& tipo, int anio,
                                                   const std::string& plano) {
    std::vector<std::string> codes = CommaTextToList(plano);
    if (plano.empty()) {
        std::string plan = "MUNI";
        if (!tipo.empty() && tipo[0] == 'F') {
            if (anio >= 1997 && anio <= 2004) plan = "DF97,MUNI,SECC";
            if (anio >= 2005 && anio <= 2999) plan = "DF05,MUNI,SECC";
        } else if (!tipo.empty() && tipo[0] == 'L' && anio >= 2001 && anio <= 2999) {
            plan = "DL01,MUNI,SECC,CAMU";
        }
        codes = CommaTextToList(plan);
    }
    auto has = [&](const char* code) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    };
    std::vector<std::string> names{"ESTADO"};
    if (has("MUNI")) names.push_back("MUNICIPIO");
    if (has("DL01")) names.push_back("DISTRITO");
    if (has("SECC")) names.push_back("SECCION");
    if (has("CAMU")) names.push_back("CABECERA_MUNICIPAL");
    return names;
}

// The clone shares the source's records through CloneCursor, then gets its own data size. It is
// reopened only if the source is active, and it copies each display setting.
std::unique_ptr<TCDSESRIShape> TShapeFactory::Clone(TCDSESRIShape& source, uint32_t dataSize) {
    auto clone = std::make_unique<TCDSESRIShape>();
    if (source.HasData()) clone->CloneCursor(source, true);
    clone->Close();
    clone->SetDataSize(dataSize);
    if (source.Active()) clone->Open();
    clone->DetectShapeType();
    clone->SetFrameColor(source.FrameColor());
    clone->SetLegendName(source.LegendName());
    clone->SetScale(source.Scale());
    clone->SetSymbol(source.Symbol());
    clone->SetThickness(source.Thickness());
    clone->SetVisible(source.Visible());
    clone->SetFont(source.Font());
    clone->SetViewport(source.Viewport().AsBoundingBox());
    return clone;
}

// Drops every entry whose name starts with this key's "0007/" prefix and whose plan part, the text
// after the slash, is not in keep.
void TShapeFactory::ReleaseOthers(int key, const std::vector<std::string>& keep) {
    const std::string prefix = KeyText(key) + "/";
    std::erase_if(FItems, [&](const auto& e) {
        return e.first.compare(0, prefix.size(), prefix) == 0 &&
               std::find(keep.begin(), keep.end(), e.first.substr(prefix.size())) == keep.end();
    });
}

// Each "key/plan" entry is built on first request, with one clone per layer of the plan; dataSize
// applies only then. A name not in the plan returns nullptr.
TCDSESRIShape* TShapeFactory::GetShape(int key, const std::string& tipo, int anio,
                                       const std::string& plano, const std::string& name,
                                       uint32_t dataSize) {
    // An election has clones per layer plan: the map may still hold those of
    // the plan it showed before.
    const std::string keyText = KeyText(key) + "/" + plano;
    auto entry = std::find_if(FItems.begin(), FItems.end(),
                              [&](const auto& e) { return e.first == keyText; });
    if (entry == FItems.end()) {
        FItems.emplace_back(keyText,
                            std::vector<std::pair<std::string, std::unique_ptr<TCDSESRIShape>>>{});
        entry = std::prev(FItems.end());
        for (const std::string& layer : LayerNames(tipo, anio, plano)) {
            // LayerNames yields only these five names, so the final branch serves
            // CABECERA_MUNICIPAL.
            TCDSESRIShape* source = layer == "ESTADO"      ? FSources.Estatal
                                    : layer == "MUNICIPIO" ? FSources.Municipios
                                    : layer == "DISTRITO"  ? FSources.DtosLoc
                                    : layer == "SECCION"   ? FSources.Secciones
                                                           : FSources.Cabecera;
            entry->second.emplace_back(layer, Clone(*source, dataSize));
        }
    }
    for (auto& [layer, clone] : entry->second)
        if (layer == name) {
            // An active clone is emptied on every fetch, so the caller fills it afresh.
            if (clone->Active()) clone->ClearData();
            return clone.get();
        }
    return nullptr;
}

// Descriptors missing from the list are skipped. Section -1 shows the single-member constituency
// text, and any other section shows "Sección " plus its text, e.g. "Sección 123". Sections in
// FSeccionesEstimadas get SMarcaEstimado. VotosTotales gets a relative value of votes over the
// roll.
void TVelaDataMod::InstallHandlers() {
    if (auto* seccion = colListGlobalDefs.GetOvdaColumnasByName("Sección"))
        seccion->OnGetText = [this](TOvdaColumnasItem&, TField& field, std::string& text, bool) {
            const int64_t n = field.AsInteger();
            text = n == -1 ? std::string("Circunscripción uninominal") : "Sección " + text;
            if (FSeccionesEstimadas.count(static_cast<int>(n))) text += SMarcaEstimado;
        };
    if (auto* casilla = colListGlobalDefs.GetOvdaColumnasByName("Casilla"))
        casilla->OnGetText = [](TOvdaColumnasItem&, TField& field, std::string& text, bool) {
            text = CveCasillaDisplayText(static_cast<uint16_t>(field.AsInteger()), false);
        };
    if (auto* instalada = colListGlobalDefs.GetOvdaColumnasByName("Instalada"))
        instalada->OnGetText = [](TOvdaColumnasItem&, TField& field, std::string& text, bool) {
            text = field.AsInteger() != 0 ? "Sí" : "No";
        };
    if (auto* total = colListGlobalDefs.GetOvdaColumnasByName("VotosTotales"))
        total->OnGetRelativeValue = [this](TOvdaResultadosServer& server, int level,
                                           double& value) {
            TurnoutRelativeValue(server, level, value);
        };
}

// -1 means stay on the current row. The getters ignore the Locate result.
bool TVelaDataMod::LocateTableIndexRecord(int Key) {
    if (Key == -1) return true;
    return cdsTablesIndex.Locate("Key", TValue(Key));
}

std::string TVelaDataMod::Text(int Key, const char* field) {
    LocateTableIndexRecord(Key);
    return cdsTablesIndex.FieldByName(field).AsString();
}

std::string TVelaDataMod::GetAnio(int Key) {
    return Text(Key, "Anio");
}
int TVelaDataMod::GetAnioAsInt(int Key) {
    LocateTableIndexRecord(Key);
    return static_cast<int>(cdsTablesIndex.FieldByName("Anio").AsInteger());
}
std::string TVelaDataMod::GetTipo(int Key) {
    return Text(Key, "Tipo");
}
// An election is local when its Tipo starts with "L".
bool TVelaDataMod::GetEsTipoLocal(int Key) {
    const std::string tipo = GetTipo(Key);
    return !tipo.empty() && tipo[0] == 'L';
}
TTipoEleccion TVelaDataMod::GetTipoEleccion(int Key) {
    return TipoEleccionFromTipo(GetTipo(Key));
}
std::string TVelaDataMod::GetGrupo(int Key) {
    return Text(Key, "Grupo");
}
std::string TVelaDataMod::GetNombreTabla(int Key) {
    return Text(Key, "NombreTabla");
}
std::string TVelaDataMod::GetIndexFields(int Key) {
    return Text(Key, "IndexFields");
}
std::string TVelaDataMod::GetDescripcion(int Key) {
    return Text(Key, "Descripcion");
}
std::string TVelaDataMod::GetComentarios(int Key) {
    return Text(Key, "Comentarios");
}
std::string TVelaDataMod::GetOrden(int Key) {
    return Text(Key, "Orden");
}
std::string TVelaDataMod::GetPlano(int Key) {
    return Text(Key, "Plano");
}
// A trailing "*" on Plano marks the plan as hidden.
bool TVelaDataMod::HidePlano(int Key) {
    const std::string plano = GetPlano(Key);
    return !plano.empty() && plano.back() == '*';
}

// Replaces &elecc;, &tipo; and &anio; in any letter case. President and governor take the singular
// "la elección"; the other kinds take "las elecciones".
std::string TVelaDataMod::GetHeader(int Key, const std::string& Mask) {
    static const char* const kKinds[] = {
        "",           "Ayuntamientos", "Diputados Locales", "Diputados Federales",
        "Presidente", "Senadores",     "Gobernador"};
    LocateTableIndexRecord(Key);
    const TTipoEleccion kind = GetTipoEleccion(-1);
    const std::string article =
        kind == tePresidente || kind == teGobernador ? "la elección" : "las elecciones";
    std::string text = ReplaceNoCase(Mask, "&elecc;", article);
    text = ReplaceNoCase(text, "&tipo;", kKinds[kind]);
    return ReplaceNoCase(text, "&anio;", GetAnio(-1));
}

// Every year outside the first two ranges gets the last set, earlier years included: a local
// election of 1970 maps to "LOC2001". Councils and undefined kinds get an empty name.
std::string TVelaDataMod::DistrictSetFor(TTipoEleccion kind, int year) {
    switch (kind) {
    case teDiputadosLocal:
    case teGobernador:
        return year >= 1977 && year <= 1979   ? "LOC1977"
               : year >= 1980 && year <= 2000 ? "LOC1980"
                                              : "LOC2001";
    case teDiputadosFederal:
    case tePresidente:
    case teSenadores:
        return year >= 1979 && year <= 1996   ? "FED1979"
               : year >= 1997 && year <= 2004 ? "FED1997"
                                              : "FED2005";
    default:
        return {};
    }
}

// Moves the shared cursor to key and clears the estimated sections. Councils and undefined kinds
// return before the Distrito lookup list is touched, so they keep the previous list. A district
// set missing from distritos.xml gives an empty list.
void TVelaDataMod::SetActiveResultsKey(int key) {
    FActiveResultsKey = key;
    FSeccionesEstimadas.clear();
    LocateTableIndexRecord(key);
    const TTipoEleccion kind = GetTipoEleccion(-1);
    if (kind == teAyuntamiento || kind == teIndefinido) return;
    TOvdaColumnasItem* distrito = colListGlobalDefs.GetOvdaColumnasByName("Distrito");
    if (!distrito) return;
    const auto set = distritosNamesStrHoldr.find(DistrictSetFor(kind, GetAnioAsInt(-1)));
    if (set == distritosNamesStrHoldr.end())
        distrito->SetLookupList({});
    else
        distrito->SetLookupList(set->second);
}

TSuperClientDataSet* TVelaDataMod::GetClientDataSet(const std::string& SourceFileName) {
    return FDatasets.GetClientDataSet(SourceFileName);
}

// Each server has at most one companion; attaching again replaces it.
void TVelaDataMod::AttachCompanion(const TOvdaResultadosServer* server,
                                   TCompanionSource companion) {
    FCompanions[server] = std::move(companion);
}

void TVelaDataMod::DetachCompanion(const TOvdaResultadosServer* server) {
    FCompanions.erase(server);
}

// The callback returns the companion's current dataset. The state level moves it to its first row.
// District, municipal and section levels locate by the server's fields for each level up to the
// group's, where the companion also has them; other levels and servers without a district level
// leave it untouched.
void TVelaDataMod::PositionCompanion(TOvdaResultadosServer& server, int groupLevel) {
    const auto it = FCompanions.find(&server);
    if (it == FCompanions.end() || !it->second) return;
    TClientDataSet* source = it->second();
    if (!source || !source->Active()) return;
    TClientDataSet& companion = *source;
    if (server.SourceLevelToInteger(slDistrital) < 0)
        return; // positions only by district and below
    const TSourceLevel level = server.IntegerToSourceLevel(groupLevel);
    if (level == slEstatal) {
        companion.First();
        return;
    }
    if (level != slDistrital && level != slMunicipal && level != slSeccional) return;
    std::string fields;
    std::vector<TValue> values;
    for (TSourceLevel l : {slDistrital, slMunicipal, slSeccional}) {
        // Stops at the group's level: a municipal group locates by district and municipality but
        // not by section.
        if (l > level) break;
        TField* f = server.FieldBySourceLevel(l);
        if (!f || !companion.FindField(f->FieldName())) continue;
        fields += (fields.empty() ? "" : ";") + f->FieldName();
        values.push_back(f->Value());
    }
    if (!fields.empty()) companion.Locate(fields, values);
}

// value arrives as the column's sum and leaves as a share of LISTANOMINAL, or of PADRON when there
// is no LISTANOMINAL: 450 votes over a roll of 600 give 0.75. No roll aggregate gives NaN; a null,
// zero or non-finite roll gives infinity.
void TVelaDataMod::TurnoutRelativeValue(TOvdaResultadosServer& server, int groupLevel,
                                        double& value) {
    PositionCompanion(server, groupLevel);
    TAggregate* roll = server.GetAggregates("LISTANOMINAL", groupLevel);
    if (!roll) roll = server.GetAggregates("PADRON", groupLevel);
    if (!roll) {
        value = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const TValue v = roll->Value();
    const double denominator = v.IsNull() ? 0 : v.AsFloat();
    if (denominator == 0 || !std::isfinite(denominator)) {
        value = std::numeric_limits<double>::infinity();
        return;
    }
    value = value / denominator;
}

// For each active group column with a source, every name in Miembros is resolved to a member item
// by case-insensitive name, the last match winning. Its field name is used, or the name itself
// when no member matches. A member counts as missing when that field is empty or absent from
// server. Each group with gaps adds one line listing them comma-separated, e.g. members A,B,C with
// C absent end in "faltan: C".
std::string TVelaDataMod::MissingMembersWarning(const TOvdaResultadosServer& server) {
    std::string text;
    for (int i = 0; i < server.ActiveColumnsCount(); ++i) {
        const auto* g = dynamic_cast<const TOvdaColumnasItemGroup*>(server.ActiveColumns(i));
        if (!g || !g->GroupSource()) continue;
        std::vector<std::string> missing;
        for (const std::string& name : CommaTextToList(g->GroupSource()->Miembros())) {
            const TOvdaColumnasItem* member = nullptr;
            for (const TOvdaColumnasItem* m : *g->MemberItems())
                if (dsutil::SameText(m->Nombre(), name)) member = m;
            const std::string field = member ? member->FieldName() : name;
            if (field.empty() || !server.FindField(field)) missing.push_back(name);
        }
        if (missing.empty()) continue;
        std::string names;
        for (const std::string& m : missing)
            names += (names.empty() ? "" : ", ") + m;
        text += "La candidatura común " + g->GroupSource()->Acronimo() +
                " suma solo los miembros que están en el archivo; faltan: " + names + "\n";
    }
    return text;
}
