/*
 * Writes the archive's static documents: an HTML home page; pages for the 2011 governor, the 2010
 * majority and proportional deputies and the 2010 councils; the three law texts; a placeholder
 * page for the federal constitution; and two PNG pictures. WriteDocuments reads the generated
 * results back through the results server with ReadLevel, one pass per aggregation level, so every
 * figure and winner comes from the same server calls. ByMunicipio folds district-and-municipality
 * groups into whole municipalities. The page builders only assemble strings. PersonName derives
 * invented names from tags, so the same tag yields the same person on every page and every run.
 * Allocate distributes seats by largest remainder for both the proportional deputies and the
 * council seats.
 */
#include "Documents.h"

#include "Elections.h"
#include "Laws.h"
#include "Png.h"
#include "Random.h"
#include "results/ColumnasFile.h"
#include "results/ResultadosServer.h"
#include "storage/SuperClientDataSet.h"
#include "storage/XMLUtils.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Results read back through the results server

struct TCand {
    // The field name, acronym and heading as the server's column reports them.
    std::string Field, Acronimo, Encabezado;
    uint32_t Color = 0; // 0x00BBGGRR
    double Votes = 0;
};

// One aggregate row at a given level. Keys holds the grouping values down to that level and is
// empty at level 0.
struct TGroup {
    std::vector<int64_t> Keys;
    // The contenders, read from GetValidCurrentColumns.
    std::vector<TCand> Cands;   // the contenders as the server counts them
    // Only mappable columns without member items, and only where the server reports a number (not
    // NaN). Each party, coalition or candidacy appears here separately.
    std::vector<TCand> Columns; // every party, coalition and candidacy column on its own
    std::string Winner;
    double VotTot = 0, Nulos = 0, NoReg = 0, Roll = 0;
    // Looks Winner up among Cands by field name and throws if it is not there. The returned
    // reference lives only as long as the group.
    const TCand& WinnerCand() const {
        for (const TCand& c : Cands)
            if (c.Field == Winner) return c;
        throw std::runtime_error("winner not among the contenders");
    }
};

// Returns 0 both when the column does not exist and when the server reports NaN.
double ValueOf(const TOvdaResultadosServer& server, const char* field, int level) {
    const TOvdaColumnasItem* c = server.ColumnByFieldName(field);
    if (!c) return 0;
    const double v = server.GetColumnAbsoluteValue(*c, level);
    return std::isnan(v) ? 0 : v;
}

// level is how many leading grouping fields form a group. Level 0 yields a single group for the
// whole file; level 1 groups by the first key, level 2 by the first two.
std::vector<TGroup> ReadLevel(const std::string& file, const std::string& columns, int level) {
    TSuperClientDataSet source;
    source.LoadFromFile(file);
    TOvdaColumnasList list;
    LoadColumnasListFromFile(list, columns);
    // The candidacy sum items are added while the list is being set up, before the list is
    // attached to the server and the server is opened.
    list.CreateCandComSumItems();
    TOvdaResultadosServer server;
    server.SetColumnasList(&list);
    server.SetSourceDataSet(&source);
    server.Open();
    std::vector<TGroup> groups;
    std::vector<int64_t> previous;
    // A new group starts only when the key prefix differs from the previous row's. Rows with equal
    // keys must therefore be adjacent, and only the first row of each run is read; later ones are
    // skipped.
    for (server.First(); !server.Eof(); server.Next()) {
        std::vector<int64_t> keys;
        for (int i = 0; i < level; ++i)
            keys.push_back(server.GetGroupingField(i).AsInteger());
        // The groups.empty() check ensures the first row is always read, even at level 0 where
        // keys and previous are both empty and so compare equal.
        if (!groups.empty() && keys == previous) continue;
        previous = keys;
        TGroup g;
        g.Keys = keys;
        for (const TOvdaColumnasItem* c : server.GetValidCurrentColumns(level))
            g.Cands.push_back({c->FieldName(), c->Acronimo(), c->Encabezado(), c->Color(),
                               server.GetColumnAbsoluteValue(*c, level)});
        g.Winner = server.GetColumnaGanadora(level)->FieldName();
        for (int i = 0; i < server.ActiveColumnsCount(); ++i) {
            const TOvdaColumnasItem* c = server.ActiveColumns(i);
            const double v = server.GetColumnAbsoluteValue(*c, level);
            if (c->EsMapeable() && !c->MemberItems() && !std::isnan(v))
                g.Columns.push_back(
                    {c->FieldName(), c->Acronimo(), c->Encabezado(), c->Color(), v});
        }
        g.VotTot = ValueOf(server, "VotTot", level);
        g.Nulos = ValueOf(server, "Nulos", level);
        g.NoReg = ValueOf(server, "NoReg", level);
        g.Roll = ValueOf(server, "ListaNominal", level);
        groups.push_back(std::move(g));
        // At level 0 the first row already carries the whole-file totals, so reading stops there.
        if (level == 0) break;
    }
    return groups;
}

// The municipality as a whole: its groups under every district added up.
// The winner follows the server's rule: the most votes, the first on a tie.
std::map<int64_t, TGroup> ByMunicipio(const std::vector<TGroup>& groups) {
    std::map<int64_t, TGroup> out;
    for (const TGroup& g : groups) {
        TGroup& m = out[g.Keys.at(1)];
        m.Keys = {g.Keys[1]};
        for (const TCand& c : g.Cands) {
            auto it = std::find_if(m.Cands.begin(), m.Cands.end(),
                                   [&](const TCand& k) { return k.Field == c.Field; });
            if (it == m.Cands.end())
                m.Cands.push_back(c);
            else
                it->Votes += c.Votes;
        }
        m.VotTot += g.VotTot, m.Nulos += g.Nulos, m.NoReg += g.NoReg, m.Roll += g.Roll;
    }
    for (auto& [code, m] : out) {
        // Winner search uses a strict > comparison, so a tie keeps the earlier contender. For
        // example, A 120 then B 120 gives A.
        const TCand* best = &m.Cands.front();
        for (const TCand& c : m.Cands)
            if (c.Votes > best->Votes) best = &c;
        m.Winner = best->Field;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Texts

uint64_t Hash(const std::string& text) {
    // A multiply-and-xor hash over the bytes with fixed constants. The result depends only on the
    // text, which keeps PersonName's seed the same from run to run.
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

// An invented person's name, the same for the same tag on every run.
std::string PersonName(const std::string& tag) {
    static const char* given[] = {
        "María",   "José",    "Juan",      "Guadalupe", "Francisco", "Ana",      "Luis",
        "Rosa",    "Jorge",   "Patricia",  "Miguel",    "Laura",     "Carlos",   "Elena",
        "Ricardo", "Teresa",  "Alejandro", "Verónica",  "Fernando",  "Gabriela", "Roberto",
        "Adriana", "Eduardo", "Silvia",    "Arturo",    "Lucía",     "Héctor",   "Beatriz",
        "Raúl",    "Claudia", "Sergio",    "Mónica",    "Javier",    "Norma",    "Óscar",
        "Leticia", "Andrés",  "Irene",     "Rubén",     "Alicia",    "Ignacio",  "Martha"};
    static const char* surnames[] = {
        "García",  "Hernández", "Martínez", "López",     "González",  "Pérez",   "Rodríguez",
        "Sánchez", "Ramírez",   "Cruz",     "Flores",    "Gómez",     "Morales", "Vázquez",
        "Jiménez", "Reyes",     "Díaz",     "Torres",    "Gutiérrez", "Ruiz",    "Mendoza",
        "Aguilar", "Ortiz",     "Moreno",   "Castillo",  "Romero",    "Álvarez", "Méndez",
        "Chávez",  "Rivera",    "Juárez",   "Ramos",     "Domínguez", "Herrera", "Medina",
        "Castro",  "Vargas",    "Guzmán",   "Velázquez", "Rojas",     "Salinas", "Olvera",
        "Ugalde",  "Reséndiz",  "Trejo",    "Arteaga",   "Montes",    "Ledesma", "Nieves",
        "Zamora"};
    TRandom rng(Hash(tag));
    const std::string a = surnames[rng.Int(std::size(surnames))];
    std::string b = surnames[rng.Int(std::size(surnames))];
    if (b == a) b = "Bárcenas";
    return std::string(given[rng.Int(std::size(given))]) + " " + a + " " + b;
}

std::string Escape(const std::string& s) {
    return XmlEscape(s, true);
}

// Rounds to the nearest whole number, then adds a comma before each group of three digits counted
// from the right. For example, 1234567.4 gives "1,234,567".
std::string Int(double v) {
    std::string digits = std::to_string(static_cast<int64_t>(std::llround(v)));
    std::string out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i && (n - i) % 3 == 0) out += ',';
        out += digits[static_cast<size_t>(i)];
    }
    return out;
}

// Rounded digits with no separators, used for the data- attributes.
std::string Raw(double v) {
    return std::to_string(static_cast<int64_t>(std::llround(v)));
}

// Formats part as a percentage of whole. For example, Pct(25, 200) gives "12.50 %". A whole of
// zero or less gives "0.00 %" instead of dividing.
std::string Pct(double part, double whole, int decimals = 2) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f %%", decimals, whole > 0 ? 100 * part / whole : 0.0);
    return buf;
}

// Swaps the byte order of a 0x00BBGGRR colour into "#rrggbb". For example, 0x004080 gives
// "#804000". The 8-byte buffer holds exactly the seven characters plus the terminator.
std::string HexColor(uint32_t bgr) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", bgr & 0xFF, (bgr >> 8) & 0xFF,
                  (bgr >> 16) & 0xFF);
    return buf;
}

std::string Swatch(const TCand& c) {
    return "<span class=\"muestra\" style=\"background:" + HexColor(c.Color) + "\"></span>";
}

// extra is inserted just before </head>, so callers use it for style and script links.
std::string Head(const std::string& title, const std::string& extra = "") {
    return "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           Escape(title) + "</title>\n" + extra + "</head>\n";
}

// Relative to the HTM folder the pages are written into.
const char* kStyle = "<link rel=\"stylesheet\" href=\"../css/stylesheet.css\">\n";

// Opened in binary mode so text is written byte for byte with no newline translation. The stream
// state is checked after writing, so a failed open or a failed write both throw.
void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream f(file, std::ios::binary);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + file.string());
}

// Ordinal words for 1 to 12; any other n gives an empty string.
const char* Ordinal(int n) {
    static const char* words[] = {"",       "Primero",        "Segundo",       "Tercero", "Cuarto",
                                  "Quinto", "Sexto",          "Séptimo",       "Octavo",  "Noveno",
                                  "Décimo", "Décimo Primero", "Décimo Segundo"};
    return n > 0 && n < static_cast<int>(std::size(words)) ? words[n] : "";
}

// Roman numerals for 1 to 10; other numbers fall back to Arabic digits, so 11 gives "11".
std::string RomanOf(int n) {
    static const char* r[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};
    return n > 0 && n <= 10 ? r[n] : std::to_string(n);
}

// ---------------------------------------------------------------------------
// Laws: table of contents, anchors and cross references

std::string RenderLaw(const TLawText& law) {
    struct TArt {
        int Number;
        std::string Text;
        std::vector<std::string> Fractions;
    };
    struct TCap {
        std::string Name;
        std::vector<TArt> Arts;
    };
    struct TTit {
        std::string Name;
        std::vector<TCap> Caps;
    };
    std::vector<TTit> titles;
    int articles = 0;
    std::string body = law.Body;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t end = body.find('\n', pos);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        if (line.rfind("## ", 0) == 0)
            titles.back().Caps.push_back({line.substr(3), {}});
        else if (line.rfind("# ", 0) == 0)
            titles.push_back({line.substr(2), {}});
        else if (line.rfind("- ", 0) == 0)
            titles.back().Caps.back().Arts.back().Fractions.push_back(line.substr(2));
        else
            titles.back().Caps.back().Arts.push_back({++articles, line, {}});
    }
    // "[art N]" links to an article of this law, "[CEEQUEN N]" to one of the code.
    auto links = [&](const std::string& text) {
        std::string out;
        size_t from = 0;
        for (;;) {
            const size_t at = text.find('[', from);
            if (at == std::string::npos) break;
            const size_t blank = text.find(' ', at), close = text.find(']', at);
            const std::string doc = text.substr(at + 1, blank - at - 1);
            const int n = std::stoi(text.substr(blank + 1, close - blank - 1));
            const bool here = doc == "art";
            // Throws for any document name other than "art" or "CEEQUEN", for a number below 1, or
            // for a number past this law's own article count. Code references are checked only
            // against the lower bound.
            if (n < 1 || (here && n > articles) || (!here && doc != "CEEQUEN"))
                throw std::runtime_error("reference to a missing article");
            out += Escape(text.substr(from, at - from)) + "<a href=\"" + (here ? "" : doc) +
                   "#art" + std::to_string(n) + "\">artículo " + std::to_string(n) +
                   (here ? "" : " del Código Electoral") + "</a>";
            // Resumes after the closing bracket, so several references in one text are each
            // converted.
            from = close + 1;
        }
        return out + Escape(text.substr(from));
    };

    std::string html = Head(law.Title, kStyle) + "<body>\n<div class=\"doc\">\n<h1 id=\"inicio\">" +
                       Escape(law.Title) + "</h1>\n<p>" + Escape(law.Preamble) + "</p>\n";
    // Index entries link to ids "tN" for titles and "tNcM" for chapters, the same ids the headings
    // below carry. Each chapter shows its first and last article numbers, so every chapter needs
    // at least one article.
    html += "<div class=\"indice\" id=\"indice\"><h3>Índice</h3>\n<ul>\n";
    for (size_t t = 0; t < titles.size(); ++t) {
        const std::string tid = "t" + std::to_string(t + 1);
        html += "<li><a href=\"#" + tid + "\">Título " + Ordinal(static_cast<int>(t + 1)) + ". " +
                Escape(titles[t].Name) + "</a>\n<ul>\n";
        for (size_t c = 0; c < titles[t].Caps.size(); ++c) {
            const TCap& cap = titles[t].Caps[c];
            html += "<li><a href=\"#" + tid + "c" + std::to_string(c + 1) + "\">Capítulo " +
                    RomanOf(static_cast<int>(c + 1)) + ". " + Escape(cap.Name) +
                    "</a> (artículos " + std::to_string(cap.Arts.front().Number) + " a " +
                    std::to_string(cap.Arts.back().Number) + ")</li>\n";
        }
        html += "</ul></li>\n";
    }
    html += "</ul>\n</div>\n";
    for (size_t t = 0; t < titles.size(); ++t) {
        const std::string tid = "t" + std::to_string(t + 1);
        html += "<h2 id=\"" + tid + "\">Título " + Ordinal(static_cast<int>(t + 1)) + "<br>" +
                Escape(titles[t].Name) + "</h2>\n";
        for (size_t c = 0; c < titles[t].Caps.size(); ++c) {
            const TCap& cap = titles[t].Caps[c];
            html += "<h3 id=\"" + tid + "c" + std::to_string(c + 1) + "\">Capítulo " +
                    RomanOf(static_cast<int>(c + 1)) + ". " + Escape(cap.Name) + "</h3>\n";
            for (const TArt& a : cap.Arts) {
                // The "artN" id is what both kinds of reference link to.
                html += "<p class=\"articulo\" id=\"art" + std::to_string(a.Number) +
                        "\"><b>Artículo " + std::to_string(a.Number) + ".</b> " + links(a.Text) +
                        "</p>\n";
                if (!a.Fractions.empty()) {
                    html += "<ol type=\"I\">\n";
                    for (const std::string& f : a.Fractions)
                        html += "<li>" + links(f) + "</li>\n";
                    html += "</ol>\n";
                }
            }
        }
        html += "<p class=\"nota\"><a href=\"#indice\">Volver al índice</a></p>\n";
    }
    // The closing transitory articles and the sample note are fixed text, the same for every law.
    html +=
        "<h2>Transitorios</h2>\n<p><b>Primero.</b> Este ordenamiento entrará en vigor al día "
        "siguiente de su publicación en el Periódico Oficial del Estado de Quenara.</p>\n"
        "<p><b>Segundo.</b> Se derogan todas las disposiciones que se opongan al presente "
        "ordenamiento.</p>\n<p class=\"nota\">Texto de muestra del archivo electoral de Quenara; "
        "estado, instituciones y cifras son inventados.</p>\n</div>\n</body>\n</html>\n";
    return html;
}

// ---------------------------------------------------------------------------
// Pictures

uint32_t Argb(uint32_t bgr) {
    return 0xFF000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

// The state's municipalities, each in a soft colour, borders darker.
TRgbaImage MapPicture(const TQuenaraGeo& geo, int width) {
    double xmin, ymin, xmax, ymax;
    geo.Outline.Bounds(xmin, ymin, xmax, ymax);
    const double scale = (xmax - xmin) / width;
    const int height = static_cast<int>(std::ceil((ymax - ymin) / scale));
    TRgbaImage img(width, height, 0x00000000);
    // Nearest section centre decides the municipality; a grid keeps it quick.
    const int cells = 48;
    std::vector<std::vector<size_t>> grid(size_t(cells) * cells);
    auto cellOf = [&](TPt p, int& cx, int& cy) {
        cx = std::clamp(static_cast<int>((p.x - xmin) / (xmax - xmin) * cells), 0, cells - 1);
        cy = std::clamp(static_cast<int>((p.y - ymin) / (ymax - ymin) * cells), 0, cells - 1);
    };
    for (size_t i = 0; i < geo.Sections.size(); ++i) {
        int cx, cy;
        cellOf(geo.Sections[i].Center, cx, cy);
        grid[size_t(cy) * cells + cx].push_back(i);
    }
    static const uint32_t palette[] = {0xFFB9D7EA, 0xFFCFE3C3, 0xFFF3DDB3, 0xFFE8C4C4,
                                       0xFFD5CCE6, 0xFFC8E6E0, 0xFFF0E6A8, 0xFFDCD0BC};
    const TPrepared inside(geo.Outline);
    std::vector<int> owner(size_t(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Samples the centre of the pixel. y is flipped because image rows run downward while
            // map y runs upward.
            const TPt p{xmin + (x + 0.5) * scale, ymax - (y + 0.5) * scale};
            if (!inside.Contains(p)) continue;
            int cx, cy;
            cellOf(p, cx, cy);
            double best = 1e300;
            int mun = 0;
            // Scans the square of cells within distance r. The loop always goes to at least r = 2,
            // so a closer centre in a neighbouring cell can beat the first match, and it keeps
            // widening until some section is found. The r > cells check stops it if the grid has
            // no sections at all.
            for (int r = 1; mun == 0 || r <= 2; ++r) {
                for (int gy = std::max(0, cy - r); gy <= std::min(cells - 1, cy + r); ++gy)
                    for (int gx = std::max(0, cx - r); gx <= std::min(cells - 1, cx + r); ++gx)
                        for (size_t i : grid[size_t(gy) * cells + gx]) {
                            const TPt c = geo.Sections[i].Center;
                            const double d = (c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y);
                            if (d < best) best = d, mun = geo.Sections[i].Municipio;
                        }
                if (r > cells) break;
            }
            owner[size_t(y) * width + x] = mun;
            // Picks a palette colour at index (code × 5) mod 8; for example, code 3 gives 7.
            // Because 5 and 8 share no factor, any eight consecutive codes get eight different
            // colours.
            img.Set(x, y, palette[static_cast<size_t>(mun * 5) % std::size(palette)]);
        }
    // A pixel is a border if its right or lower neighbour belongs to another owner. Pixels outside
    // the state have owner 0, so municipal edges along the outline are drawn as well.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int m = owner[size_t(y) * width + x];
            if (!m) continue;
            const bool edge = (x + 1 < width && owner[size_t(y) * width + x + 1] != m) ||
                              (y + 1 < height && owner[size_t(y + 1) * width + x] != m);
            if (edge) img.Set(x, y, 0xFF6A7B94);
        }
    // The municipal seats.
    for (const TMunicipioGeo& m : geo.Municipios) {
        // Converts map coordinates to pixels as above. The capital's seat is drawn as a 7 × 7
        // square, every other seat as 3 × 3.
        const int x = static_cast<int>((m.Seat.x - xmin) / scale),
                  y = static_cast<int>((ymax - m.Seat.y) / scale);
        const int r = m.Capital ? 3 : 1;
        img.FillRect(x - r, y - r, x + r + 1, y + r + 1, m.Capital ? 0xFFB03020 : 0xFF303848);
    }
    return img;
}

// The governor's race as bars in the contenders' colours, largest first.
TRgbaImage BarPicture(const TGroup& state) {
    std::vector<TCand> cands = state.Cands;
    std::sort(cands.begin(), cands.end(),
              [](const TCand& a, const TCand& b) { return a.Votes > b.Votes; });
    const int width = 360, height = 200, base = 185, top = 15;
    TRgbaImage img(width, height, 0xFFFFFFFF);
    const double most = cands.front().Votes;
    const int slot = (width - 20) / static_cast<int>(cands.size());
    // Draws five gridlines at quarters of the 170-pixel range, using integer division: y = 185,
    // 143, 100, 58 and 15.
    for (int g = 0; g <= 4; ++g)
        img.FillRect(10, base - (base - top) * g / 4, width - 10, base - (base - top) * g / 4 + 1,
                     0xFFE0E4EA);
    for (size_t i = 0; i < cands.size(); ++i) {
        // Bar height is proportional to votes. For example, a contender with half the leader's
        // votes gets 85 pixels.
        const int h = static_cast<int>((base - top) * cands[i].Votes / most);
        const int x0 = 10 + static_cast<int>(i) * slot + slot / 6;
        img.FillRect(x0, base - h, x0 + slot * 2 / 3, base, Argb(cands[i].Color));
        // A 3-pixel strip right of the bar, starting 3 pixels below its top.
        img.FillRect(x0 + slot * 2 / 3, base - h + 3, x0 + slot * 2 / 3 + 3, base,
                     0xFF9AA3B0); // shade
    }
    img.FillRect(10, base, width - 10, base + 2, 0xFF303848);
    return img;
}

// A long acronym ("CC.PRI, PVEM, NA") in lines that fit under a bar, split
// after its commas.
std::string SiglaLines(const std::string& acronimo, const std::string& x) {
    std::vector<std::string> lines(1);
    size_t from = 0;
    while (from < acronimo.size()) {
        const size_t comma = acronimo.find(", ", from);
        const std::string piece = acronimo.substr(
            from, comma == std::string::npos ? std::string::npos : comma + 1 - from);
        if (!lines.back().empty() && lines.back().size() + piece.size() > 9) lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + piece;
        from = comma == std::string::npos ? acronimo.size() : comma + 2;
    }
    if (lines.size() == 1) return Escape(lines[0]);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        out += "<tspan x=\"" + x + "\" dy=\"" + (i ? "10" : "0") + "\">" + Escape(lines[i]) +
               "</tspan>";
    return out;
}

// The same race for the home page as a drawing the browser renders, so that
// each bar carries its candidacy's acronym under it and its share above it.
std::string BarChartSvg(const TGroup& state) {
    std::vector<TCand> cands = state.Cands;
    std::sort(cands.begin(), cands.end(),
              [](const TCand& a, const TCand& b) { return a.Votes > b.Votes; });
    const int width = 360, base = 190, top = 22, height = base + 44;
    const double most = cands.empty() ? 1 : cands.front().Votes;
    const int slot = (width - 20) / std::max(1, static_cast<int>(cands.size()));
    std::string svg = "<svg class=\"grafica\" viewBox=\"0 0 " + std::to_string(width) + " " +
                      std::to_string(height) +
                      "\" width=\"360\" style=\"max-width:100%;height:auto\" role=\"img\" "
                      "aria-label=\"Votación por candidatura\" "
                      "font-family=\"DejaVu Sans, sans-serif\" text-anchor=\"middle\">\n";
    for (int g = 0; g <= 4; ++g)
        svg += "<rect x=\"10\" y=\"" + std::to_string(base - (base - top) * g / 4) + "\" width=\"" +
               std::to_string(width - 20) + "\" height=\"1\" fill=\"#e0e4ea\"/>\n";
    for (size_t i = 0; i < cands.size(); ++i) {
        const TCand& c = cands[i];
        const int h = most > 0 ? static_cast<int>((base - top) * c.Votes / most) : 0;
        const int x0 = 10 + static_cast<int>(i) * slot + slot / 6, w = slot * 2 / 3;
        const std::string mid = std::to_string(x0 + w / 2);
        svg += "<g data-campo=\"" + Escape(c.Field) + "\" data-votos=\"" + Raw(c.Votes) +
               "\"><rect x=\"" + std::to_string(x0) + "\" y=\"" + std::to_string(base - h) +
               "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
               "\" fill=\"" + HexColor(c.Color) + "\"/><text class=\"valor\" x=\"" + mid +
               "\" y=\"" + std::to_string(base - h - 4) + "\" font-size=\"10\">" +
               Pct(c.Votes, state.VotTot) + "</text><text class=\"sigla\" x=\"" + mid + "\" y=\"" +
               std::to_string(base + 13) + "\" font-size=\"9\" font-weight=\"bold\">" +
               SiglaLines(c.Acronimo, mid) + "</text></g>\n";
    }
    svg += "<rect x=\"10\" y=\"" + std::to_string(base) + "\" width=\"" +
           std::to_string(width - 20) + "\" height=\"2\" fill=\"#303848\"/>\n</svg>\n";
    return svg;
}

// ---------------------------------------------------------------------------
// The documents

std::string HomePage(const TQuenaraGeo& geo, const TGroup& governor) {
    double electors = 0;
    for (const TSectionGeo& s : geo.Sections)
        electors += s.Electors;
    const TCand& w = governor.WinnerCand();
    std::string html = Head(
        "Velamar — Estadística electoral de Quenara",
        "<style>\n"
        "body { margin: 0; font-family: 'DejaVu Sans', Verdana, sans-serif; color: #1d2a3a;"
        " background: #e9eef5; }\n"
        ".banda { background: #14386b; color: #fff; padding: 18px 28px; }\n"
        ".banda h1 { margin: 0; font-size: 26px; }\n"
        ".banda p { margin: 4px 0 0; color: #c9d8ee; }\n"
        ".cuerpo { display: flex; flex-wrap: wrap; gap: 18px; padding: 18px 28px; }\n"
        ".tarjeta { background: #fff; border-radius: 6px; padding: 14px 18px;"
        " box-shadow: 0 1px 3px rgba(0,0,0,.15); flex: 1 1 320px; }\n"
        ".tarjeta h2 { margin-top: 0; font-size: 16px; color: #14386b; }\n"
        ".cifras td { padding: 3px 10px 3px 0; } .cifras td.num { text-align: right;"
        " font-weight: bold; }\n"
        "p { line-height: 1.5; } .pie { padding: 0 28px 18px; font-size: 11px; color: #56657a; }\n"
        "</style>\n");
    html +=
        "<body>\n<div class=\"banda\"><h1>Velamar</h1><p>Sistema de información de la "
        "estadística electoral histórica del Estado de Quenara, 1977–2012</p></div>\n"
        "<div class=\"cuerpo\">\n<div class=\"tarjeta\"><h2>El Estado de Quenara</h2>\n"
        "<img src=\"../img/geo_img.png\" alt=\"Mapa municipal de Quenara\" "
        "style=\"max-width:100%\">\n"
        "<table class=\"cifras\">\n<tr><td>Municipios</td><td class=\"num\">" +
        std::to_string(geo.Municipios.size()) +
        "</td></tr>\n<tr><td>Distritos electorales locales</td><td class=\"num\">" +
        std::to_string(geo.Plan("LOC2001").Count) +
        "</td></tr>\n<tr><td>Secciones electorales</td><td class=\"num\">" +
        Int(static_cast<double>(geo.Sections.size())) +
        "</td></tr>\n<tr><td>Electores (lista nominal más reciente)</td><td class=\"num\">" +
        Int(electors) +
        "</td></tr>\n</table>\n</div>\n"
        "<div class=\"tarjeta\"><h2>Cómo consultar el archivo</h2>\n"
        "<p>El menú lateral agrupa las elecciones por año. Cada botón abre los resultados de una "
        "elección en una página propia, con tres vistas: la <b>tabla</b> de resultados por "
        "distrito, "
        "municipio, sección y casilla; el <b>mapa</b> temático, coloreado por primer, segundo o "
        "tercer lugar, por participación o por la votación de un partido; y la <b>gráfica</b> de "
        "barras del elemento seleccionado.</p>\n<p>Tablas, mapas y gráficas se imprimen con vista "
        "previa y se exportan a hoja de cálculo o a imagen. Los documentos de consulta — la "
        "Constitución del Estado, el Código Electoral, la Ley de Justicia Electoral y las listas "
        "de "
        "electos — se abren desde el mismo menú.</p>\n</div>\n"
        "<div class=\"tarjeta\"><h2>Elección de Gobernador 2011</h2>\n" +
        BarChartSvg(governor) + "<p>Resultó electo <b>" +
        Escape(PersonName("gobernador" + w.Field)) + "</b>, postulado por " + Escape(w.Encabezado) +
        ", con " + Int(w.Votes) + " votos (" + Pct(w.Votes, governor.VotTot) +
        " de la votación total).</p>\n</div>\n</div>\n"
        "<p class=\"pie\">Quenara es un estado inventado: su geografía, sus elecciones, sus leyes "
        "y "
        "las personas que aparecen en estos documentos son datos de "
        "muestra.</p>\n</body>\n</html>\n";
    return html;
}

std::string ConstitucionMex() {
    return Head("Constitución Política de los Estados Unidos Mexicanos", kStyle) +
           "<body>\n<div class=\"doc\">\n<h1>Constitución Política de los Estados Unidos "
           "Mexicanos</h1>\n"
           "<p>La Constitución federal es la norma suprema del país: establece la forma de "
           "gobierno "
           "republicana, representativa, democrática y federal, los derechos humanos y sus "
           "garantías, y "
           "las bases a las que deben sujetarse las constituciones y leyes electorales de los "
           "estados.</p>\n"
           "<p>Este archivo no reproduce su texto. Para la consulta de las reglas electorales del "
           "Estado "
           "de Quenara véanse la Constitución Política del Estado, el Código Electoral y la Ley de "
           "Justicia "
           "Electoral, incluidos en el menú de documentos.</p>\n"
           "<p class=\"nota\">Documento de referencia del archivo electoral de Quenara.</p>\n"
           "</div>\n</body>\n</html>\n";
}

// The stable sort keeps the server's order among contenders with equal votes. The total row is
// always printed as 100.00 %.
std::string GovernorPage(const TGroup& g) {
    std::vector<TCand> cands = g.Cands;
    std::stable_sort(cands.begin(), cands.end(),
                     [](const TCand& a, const TCand& b) { return a.Votes > b.Votes; });
    const TCand& w = g.WinnerCand();
    std::string html =
        Head("Gobernador electo 2011", kStyle) +
        "<body>\n<div class=\"doc\">\n<h1>Elección de Gobernador del Estado, 2011</h1>\n";
    html += "<p id=\"ganador\" data-campo=\"" + Escape(w.Field) + "\" data-votos=\"" +
            Raw(w.Votes) +
            "\">El Consejo General del Instituto Electoral de Quenara declaró la validez de la "
            "elección y "
            "expidió la constancia de mayoría a <b>" +
            Escape(PersonName("gobernador" + w.Field)) + "</b>, candidato de " +
            Escape(w.Encabezado) + " (" + Escape(w.Acronimo) + "), que obtuvo <b>" + Int(w.Votes) +
            "</b> votos, el " + Pct(w.Votes, g.VotTot) +
            " de la votación total emitida. Ejercerá el cargo del 1 de octubre de 2011 al 30 de "
            "septiembre "
            "de 2017.</p>\n";
    html += "<h2>Cómputo estatal</h2>\n<table "
            "class=\"datos\">\n<tr><th>Candidatura</th><th>Postulada por</th>"
            "<th class=\"num\">Votos</th><th class=\"num\">Porcentaje</th></tr>\n";
    for (const TCand& c : cands)
        html += "<tr data-campo=\"" + Escape(c.Field) + "\" data-votos=\"" + Raw(c.Votes) +
                "\"><td>" + Escape(PersonName("gobernador" + c.Field)) + "</td><td>" + Swatch(c) +
                Escape(c.Encabezado) + "</td><td class=\"num\">" + Int(c.Votes) +
                "</td><td class=\"num\">" + Pct(c.Votes, g.VotTot) + "</td></tr>\n";
    html += "<tr><td colspan=\"2\">Candidatos no registrados</td><td class=\"num\">" +
            Int(g.NoReg) + "</td><td class=\"num\">" + Pct(g.NoReg, g.VotTot) +
            "</td></tr>\n<tr><td colspan=\"2\">Votos nulos</td>"
            "<td class=\"num\">" +
            Int(g.Nulos) + "</td><td class=\"num\">" + Pct(g.Nulos, g.VotTot) +
            "</td></tr>\n<tr><th colspan=\"2\">Votación total emitida</th><th class=\"num\">" +
            Int(g.VotTot) + "</th><th class=\"num\">100.00 %</th></tr>\n</table>\n";
    html +=
        "<p>Participación: " + Pct(g.VotTot, g.Roll) + " de una lista nominal de " + Int(g.Roll) +
        " electores. Los votos de las candidaturas comunes incluyen los de los partidos que las "
        "postularon.</p>\n<p class=\"nota\">Datos de muestra del archivo electoral de "
        "Quenara.</p>\n"
        "</div>\n</body>\n</html>\n";
    return html;
}

// Each district's number comes from Keys[0]. The margin is the winner's votes minus the best other
// contender; with no other contender, the margin equals the winner's votes.
std::string DeputiesMrPage(const TQuenaraGeo& geo, const std::vector<TGroup>& districts) {
    const TPlan& plan = geo.Plan("LOC2001");
    std::string html =
        Head("Diputados de mayoría relativa", kStyle) +
        "<body>\n<div class=\"doc\">\n<h1>Diputados locales de mayoría relativa</h1>\n"
        "<p>Fórmulas que obtuvieron la constancia de mayoría en cada uno de los " +
        std::to_string(districts.size()) +
        " distritos uninominales en la elección de diputados locales de 2010; integran la "
        "Legislatura del Estado en funciones de 2011 a 2013.</p>\n"
        "<table class=\"datos\">\n<tr><th>Distrito</th><th>Diputado propietario</th>"
        "<th>Partido o candidatura</th><th class=\"num\">Votos</th><th class=\"num\">"
        "Porcentaje</th><th class=\"num\">Ventaja</th></tr>\n";
    for (const TGroup& d : districts) {
        const TCand& w = d.WinnerCand();
        double second = 0;
        for (const TCand& c : d.Cands)
            if (c.Field != w.Field) second = std::max(second, c.Votes);
        const int number = static_cast<int>(d.Keys[0]);
        html += "<tr data-distrito=\"" + std::to_string(number) + "\" data-campo=\"" +
                Escape(w.Field) + "\" data-votos=\"" + Raw(w.Votes) + "\"><td>" +
                Escape(plan.DistrictName(number, geo.Municipios)) + "</td><td>" +
                Escape(PersonName("dipmr" + std::to_string(number) + w.Field)) + "</td><td>" +
                Swatch(w) + Escape(w.Acronimo) + "</td><td class=\"num\">" + Int(w.Votes) +
                "</td><td class=\"num\">" + Pct(w.Votes, d.VotTot) + "</td><td class=\"num\">" +
                Int(w.Votes - second) + "</td></tr>\n";
    }
    html += "</table>\n<p class=\"nota\">Porcentaje sobre la votación total emitida en el "
            "distrito; ventaja "
            "sobre el segundo lugar. Datos de muestra del archivo electoral de "
            "Quenara.</p>\n</div>\n</body>\n</html>\n";
    return html;
}

// Leaves out any field starting with "C_", "CC_" or "SUMA_", so only individual parties take part
// in the proportional allocation.
bool PlainParty(const std::string& field) {
    return field.rfind("C_", 0) != 0 && field.rfind("CC_", 0) != 0 && field.rfind("SUMA_", 0) != 0;
}

// Largest remainder among the parties at or above the threshold of the
// valid vote: answers seats per field, by quotient and by remainder.
struct TAllocation {
    std::string Field;
    double Votes;
    bool Qualifies;
    int ByQuotient = 0, ByRemainder = 0;
};

// For example, with A 600, B 300 and C 100 out of 1000 valid votes, 4 seats and a 3 % threshold,
// all three qualify. The quotient is 1000 / 4 = 250, giving A 2, B 1 and C 0 seats by quotient.
// The remainders are 100, 50 and 100. The stable sort keeps A ahead of C on the tie, so the fourth
// seat goes to A. The threshold is measured against valid, but the quotient uses only the
// qualifying votes.
std::vector<TAllocation> Allocate(const std::vector<std::pair<std::string, double>>& votes,
                                  double valid, int seats, double threshold, double* quotient) {
    std::vector<TAllocation> out;
    double effective = 0;
    for (const auto& [f, v] : votes) {
        const bool q = valid > 0 && v / valid >= threshold;
        out.push_back({f, v, q});
        if (q) effective += v;
    }
    *quotient = effective / seats;
    int given = 0;
    std::vector<std::pair<double, size_t>> rest;
    for (size_t i = 0; i < out.size(); ++i) {
        if (!out[i].Qualifies) continue;
        out[i].ByQuotient = static_cast<int>(std::floor(out[i].Votes / *quotient));
        given += out[i].ByQuotient;
        rest.push_back({out[i].Votes - out[i].ByQuotient * *quotient, i});
    }
    std::stable_sort(rest.begin(), rest.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // Stops when all seats are given or the remainders run out, so at most one seat per qualifying
    // party is given by remainder.
    for (size_t i = 0; given < seats && i < rest.size(); ++i, ++given)
        ++out[rest[i].second].ByRemainder;
    return out;
}

// Allocates 11 seats among plain parties with at least 3 % of the valid vote, where valid is the
// total minus null and unregistered votes. Votes come from the per-column values (Columns), not
// from the contenders list, so coalition and candidacy columns are filtered out by PlainParty.
std::string DeputiesRpPage(const TGroup& state) {
    const int seats = 11;
    const double threshold = 0.03;
    const double valid = state.VotTot - state.Nulos - state.NoReg;
    std::vector<std::pair<std::string, double>> votes;
    std::map<std::string, TCand> byField;
    for (const TCand& c : state.Columns)
        if (PlainParty(c.Field)) votes.push_back({c.Field, c.Votes}), byField[c.Field] = c;
    double quotient = 0;
    const std::vector<TAllocation> seatsOf = Allocate(votes, valid, seats, threshold, &quotient);

    std::string html =
        Head("Diputados de representación proporcional", kStyle) +
        "<body>\n<div class=\"doc\">\n<h1>Diputados locales de representación proporcional</h1>\n"
        "<p>Asignación de las " +
        std::to_string(seats) +
        " diputaciones de representación proporcional de la Legislatura 2011–2013, a partir del "
        "cómputo estatal de la elección de diputados locales de 2010.</p>\n"
        "<h2>Regla de asignación</h2>\n<p>Participan los partidos políticos que obtuvieron al "
        "menos el <b>3 %</b> de la votación válida emitida (la votación total menos los votos "
        "nulos y los de candidatos no registrados). Los votos emitidos en favor de coaliciones o "
        "candidaturas comunes sin distinción de partido no se computan. La votación efectiva — la "
        "suma de los partidos con derecho — se divide entre las " +
        std::to_string(seats) +
        " diputaciones para obtener el <b>cociente natural</b>; cada partido recibe tantas "
        "diputaciones como veces contenga su votación el cociente, y las que queden se asignan por "
        "<b>resto mayor</b>.</p>\n";
    html += "<p>Votación válida emitida: <b>" + Int(valid) + "</b>. Cociente natural: <b>" +
            Int(quotient) +
            "</b>.</p>\n<table class=\"datos\">\n<tr><th>Partido</th><th class=\"num\">Votos</th>"
            "<th class=\"num\">% de la válida</th><th>Con derecho</th><th class=\"num\">Por "
            "cociente</th>"
            "<th class=\"num\">Por resto mayor</th><th class=\"num\">Total</th></tr>\n";
    for (const TAllocation& a : seatsOf) {
        // Every field in seatsOf was put into byField above, so this lookup finds an existing
        // entry.
        const TCand& c = byField[a.Field];
        html += "<tr data-campo=\"" + Escape(a.Field) + "\" data-votos=\"" + Raw(a.Votes) +
                "\" data-escanos=\"" + std::to_string(a.ByQuotient + a.ByRemainder) + "\"><td>" +
                Swatch(c) + Escape(c.Encabezado) + "</td><td class=\"num\">" + Int(a.Votes) +
                "</td><td class=\"num\">" + Pct(a.Votes, valid, 4) + "</td><td>" +
                (a.Qualifies ? "Sí" : "No") + "</td><td class=\"num\">" +
                std::to_string(a.ByQuotient) + "</td><td class=\"num\">" +
                std::to_string(a.ByRemainder) + "</td><td class=\"num\"><b>" +
                std::to_string(a.ByQuotient + a.ByRemainder) + "</b></td></tr>\n";
    }
    html += "</table>\n<h2>Diputados asignados</h2>\n<table class=\"datos\">\n<tr><th>Lugar en la "
            "lista</th>"
            "<th>Diputado propietario</th><th>Partido</th></tr>\n";
    // Positions restart at 1 for each party. The name tag "diprp" + field + position makes the
    // same party and position always give the same person.
    for (const TAllocation& a : seatsOf)
        for (int k = 1; k <= a.ByQuotient + a.ByRemainder; ++k)
            html += "<tr><td>" + std::to_string(k) + "</td><td>" +
                    Escape(PersonName("diprp" + a.Field + std::to_string(k))) + "</td><td>" +
                    Swatch(byField[a.Field]) + Escape(byField[a.Field].Acronimo) + "</td></tr>\n";
    html += "</table>\n<p class=\"nota\">Datos de muestra del archivo electoral de "
            "Quenara.</p>\n</div>\n</body>\n</html>\n";
    return html;
}

// Each municipality code indexes geo.Municipios at code - 1. Iterating the map visits codes in
// ascending order, so the page lists municipalities by code.
std::string CouncilsPage(const TQuenaraGeo& geo, const std::map<int64_t, TGroup>& municipios) {
    std::string html =
        Head("Ayuntamientos 2010–2012", "<link rel=\"stylesheet\" href=\"../css/normalize.css\">\n"
                                        "<link rel=\"stylesheet\" href=\"../css/stylesheet.css\">\n"
                                        "<script src=\"../js/jquery.js\"></script>\n");
    html +=
        "<body>\n<div class=\"doc\">\n<h1>Integración de los Ayuntamientos</h1>\n"
        "<p>Presidentes municipales, síndicos y regidores electos en la elección de Ayuntamientos "
        "de "
        "2010 en los " +
        std::to_string(municipios.size()) +
        " municipios del Estado. La planilla ganadora ocupa la presidencia, las sindicaturas y las "
        "regidurías de mayoría relativa; las regidurías de representación proporcional se reparten "
        "por "
        "resto mayor entre las demás planillas con al menos el 3 % de la votación válida del "
        "municipio.</p>\n"
        "<div class=\"paginador\"></div>\n";
    for (const auto& [code, m] : municipios) {
        const TMunicipioGeo& geoM = geo.Municipios.at(static_cast<size_t>(code - 1));
        const TCand& w = m.WinnerCand();
        // Council size depends on the roll, using strict > comparisons. A roll above 100000 gives
        // 2 síndicos, 9 majority seats and 6 proportional seats; above 20000 gives 2, 6 and 4;
        // anything else gives 1, 4 and 3. A roll of exactly 20000 falls into the smallest size.
        const int syndics = m.Roll > 20000 ? 2 : 1;
        const int mr = m.Roll > 100000 ? 9 : m.Roll > 20000 ? 6 : 4;
        const int rp = m.Roll > 100000 ? 6 : m.Roll > 20000 ? 4 : 3;
        const std::string tag = "ayu" + std::to_string(code);
        html += "<div class=\"municipio\" id=\"mun" + std::to_string(code) +
                "\" data-municipio=\"" + std::to_string(code) + "\" data-nombre=\"" +
                Escape(geoM.Name) + "\" data-campo=\"" + Escape(w.Field) + "\" data-votos=\"" +
                Raw(w.Votes) + "\">\n<h2>" + Escape(geoM.Name) +
                "</h2>\n<p class=\"nota\">Cabecera: " + Escape(geoM.SeatName) +
                ". Planilla ganadora: " + Escape(w.Acronimo) + ", " + Int(w.Votes) + " votos (" +
                Pct(w.Votes, m.VotTot) +
                ").</p>\n<table class=\"datos\">\n<tr><th>Cargo</th><th>Nombre</th>"
                "<th>Partido o candidatura</th></tr>\n";
        // Name tags are "ayu" + code + role, such as "ayu7p" or "ayu7rp2", so names are stable per
        // municipality and seat.
        auto row = [&](const std::string& cargo, const std::string& who, const TCand& c) {
            html += "<tr><td>" + cargo + "</td><td>" + Escape(PersonName(tag + who)) + "</td><td>" +
                    Swatch(c) + Escape(c.Acronimo) + "</td></tr>\n";
        };
        row("Presidente municipal", "p", w);
        for (int s = 1; s <= syndics; ++s)
            row(syndics > 1 ? "Síndico " + std::to_string(s) : "Síndico", "s" + std::to_string(s),
                w);
        for (int r = 1; r <= mr; ++r)
            row("Regidor de mayoría relativa " + std::to_string(r), "mr" + std::to_string(r), w);
        // Proportional seats are shared only among the losing slates. The 3 % threshold is still
        // measured against the whole municipal valid vote, which includes the winner's votes.
        const double valid = m.VotTot - m.Nulos - m.NoReg;
        std::vector<std::pair<std::string, double>> others;
        std::map<std::string, TCand> byField;
        for (const TCand& c : m.Cands)
            if (c.Field != w.Field) others.push_back({c.Field, c.Votes}), byField[c.Field] = c;
        double quotient = 0;
        int n = 0;
        for (const TAllocation& a : Allocate(others, valid, rp, 0.03, &quotient))
            for (int k = 0; k < a.ByQuotient + a.ByRemainder; ++k) {
                const std::string seat = std::to_string(++n);
                row("Regidor de representación proporcional " + seat, "rp" + seat,
                    byField[a.Field]);
            }
        html += "</table>\n</div>\n";
    }
    html +=
        "<div class=\"paginador\"></div>\n<p class=\"nota\">Datos de muestra del archivo electoral "
        "de "
        "Quenara.</p>\n</div>\n"
        "<script>\n"
        "// Ten municipalities a page; every pager shows the same page buttons.\n"
        "$(function () {\n"
        "    var porPagina = 10, bloques = $(\".municipio\");\n"
        "    var paginas = Math.ceil(bloques.length / porPagina), pagers = $(\".paginador\");\n"
        "    function mostrar(p) {\n"
        "        bloques.hide().slice(p * porPagina, (p + 1) * porPagina).show();\n"
        "        pagers.each(function () {\n"
        "            $(this).find(\"button\").removeClass(\"actual\").eq(p).addClass(\"actual\");\n"
        "        });\n"
        "        $(\"body\").attr(\"data-pagina\", p + 1);\n"
        "    }\n"
        "    pagers.each(function () {\n"
        "        for (var i = 0; i < paginas; i++)\n"
        "            $(\"<button type='button'>\").text(i + 1).attr(\"data-p\", "
        "i).appendTo(this);\n"
        "    });\n"
        "    pagers.on(\"click\", \"button\", function () {\n"
        "        mostrar(parseInt($(this).attr(\"data-p\"), 10));\n"
        "        window.scrollTo(0, 0);\n"
        "    });\n"
        "    $(\"body\").attr(\"data-paginas\", paginas);\n"
        "    mostrar(0);\n"
        "});\n"
        "</script>\n</body>\n</html>\n";
    return html;
}

// Matches on both year and type, and throws if no catalogue entry matches.
const TElectionDef& FindElection(const std::vector<TElectionDef>& all, int year, const char* tipo) {
    for (const TElectionDef& e : all)
        if (e.Anio == year && e.Tipo == tipo) return e;
    throw std::runtime_error(std::string("no election ") + tipo + " " + std::to_string(year));
}

} // namespace

// Creates the HTM and IMG folders, then reads every result it needs before writing anything. The
// file names have no extension.
void WriteDocuments(const TQuenaraGeo& geo, const std::string& dataDir, const std::string& out) {
    const fs::path data(dataDir), dir(out);
    fs::create_directories(dir / "HTM");
    fs::create_directories(dir / "IMG");
    const std::string columns = (data / "resources" / "columnas.xml").string();
    const std::vector<TElectionDef> all = Catalogue();
    auto fileOf = [&](int year, const char* tipo) {
        return (data / "db" / FindElection(all, year, tipo).NombreTabla).string();
    };
    // The governor of 2011; the deputies and councils of the last local
    // elections before it (2010), the ones in office in 2011.
    const TGroup governor = ReadLevel(fileOf(2011, "LOG"), columns, 0).at(0);
    const std::vector<TGroup> districts = ReadLevel(fileOf(2010, "LOD"), columns, 1);
    // Reads the same file a second time because each ReadLevel pass returns groups at a single
    // level only.
    const TGroup deputiesState = ReadLevel(fileOf(2010, "LOD"), columns, 0).at(0);
    // The councils file is read at level 2, which ByMunicipio requires so that Keys[1] exists.
    const std::map<int64_t, TGroup> councils =
        ByMunicipio(ReadLevel(fileOf(2010, "LOA"), columns, 2));

    WritePng(MapPicture(geo, 420), (dir / "IMG" / "GEO_IMG.PNG").string());
    WritePng(BarPicture(governor), (dir / "IMG" / "BAR_IMG.PNG").string());
    WriteText(dir / "HTM" / "HOME", HomePage(geo, governor));
    WriteText(dir / "HTM" / "CONSTITUCION_MEX", ConstitucionMex());
    // Each law is written under its own Name, rendered by RenderLaw.
    for (const TLawText* law :
         {&ConstitucionQuenara(), &CodigoElectoral(), &LeyJusticiaElectoral()})
        WriteText(dir / "HTM" / law->Name, RenderLaw(*law));
    WriteText(dir / "HTM" / "GOBERNADOR", GovernorPage(governor));
    WriteText(dir / "HTM" / "DIPMR2011", DeputiesMrPage(geo, districts));
    WriteText(dir / "HTM" / "DIPRP2011", DeputiesRpPage(deputiesState));
    WriteText(dir / "HTM" / "AYUNTAMIENTOS", CouncilsPage(geo, councils));
}
