#include "app/VelaSettings.h"

#include "storage/Exception.h"
#include "storage/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

const QString kSection = QStringLiteral("Vudez de Quenara");
const QString kPath = QStringLiteral("MainForm/");

// Its own key: the main window's settings are written whole, this one alone.
const QString kPaletteKey = QStringLiteral("Mapa/Paleta");

QString Key(const char* name) {
    return kPath + QLatin1String(name);
}

// A key or section name as the ini format writes it: "/" as "\", what is not
// a plain character as %XX (or %UXXXX beyond Latin-1).
QByteArray EscapedKey(const QString& key) {
    QByteArray out;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u == u'/')
            out += '\\';
        else if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                 u == u'_' || u == u'-' || u == u'.' || u == u' ')
            out += char(u);
        else if (u <= 0xFF)
            out += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        else
            out += "%U" + QByteArray::number(u, 16).toUpper().rightJustified(4, '0');
    }
    return out;
}

QString UnescapedKey(QByteArrayView raw) {
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\' || c == '/') {
            out += u'/';
        } else if (c == '%') {
            const bool wide = i + 1 < raw.size() && raw[i + 1] == 'U';
            const qsizetype from = i + (wide ? 2 : 1), digits = wide ? 4 : 2;
            bool ok = false;
            uint code = 0;
            if (from + digits <= raw.size())
                code = raw.sliced(from, digits).toByteArray().toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i = from + digits - 1;
            } else {
                out += u'%';
            }
        } else {
            out += QChar::fromLatin1(c);
        }
    }
    return out.trimmed();
}

// A value as written: plain when it reads back the same, else quoted.
QByteArray EscapedValue(const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    bool plain = !utf8.isEmpty() && utf8.front() != ' ' && utf8.back() != ' ';
    for (const char c : utf8)
        plain =
            plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.' || c == '+' || c == ' ');
    if (plain) return utf8;
    QByteArray out = "\"";
    for (const char c : utf8) {
        switch (c) {
        case '"':
        case '\\':
            out += '\\';
            out += c;
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + '"';
}

// Quoted parts lose their quotes and escapes; outside quotes ";" starts a comment.
QString UnescapedValue(QByteArrayView raw) {
    QByteArray out;
    bool quoted = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (!quoted && c == ';') break;
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out).trimmed();
}

enum TValueKind { vkNumber, vkBoolean, vkPalette };

// Our settings and what their values must read as.
const struct {
    const char* Key; // below our section
    TValueKind Kind;
} kOurValues[] = {
    {"MainForm/WindowState", vkNumber},
    {"MainForm/Left", vkNumber},
    {"MainForm/Top", vkNumber},
    {"MainForm/Width", vkNumber},
    {"MainForm/Height", vkNumber},
    {"MainForm/sFrBarMainMenu.Width", vkNumber},
    {"MainForm/sFrBarMainMenu.Animation", vkBoolean},
    {"MainForm/Mostrarubicacin1.Checked", vkBoolean},
    {"Mapa/Paleta", vkPalette},
};

// Why the value of one of our settings cannot be read; empty when it can.
QString ValueFault(const QString& key, const QString& value) {
    for (const auto& ours : kOurValues) {
        if (kSection + u'/' + QLatin1String(ours.Key) != key) continue;
        const QString name = QString::fromLatin1(EscapedKey(QLatin1String(ours.Key)));
        bool ok = true;
        switch (ours.Kind) {
        case vkNumber:
            (void)value.toInt(&ok);
            return ok ? QString() : QStringLiteral("%1 no es un número: \"%2\"").arg(name, value);
        case vkBoolean:
            return IniBoolean(value)
                       ? QString()
                       : QStringLiteral("%1 no es TRUE ni FALSE: \"%2\"").arg(name, value);
        case vkPalette:
            return value.compare(QLatin1String("daltonismo"), Qt::CaseInsensitive) == 0 ||
                           value.compare(QLatin1String("estandar"), Qt::CaseInsensitive) == 0
                       ? QString()
                       : QStringLiteral("%1 no es \"estandar\" ni \"daltonismo\": \"%2\"")
                             .arg(name, value);
        }
    }
    return {};
}

// A line as the user would find it in the file, cut short when long.
QString Quoted(const QByteArray& text) {
    QString shown = QString::fromUtf8(text);
    if (shown.size() > 40) shown = shown.first(40) + u'…';
    return u'"' + shown + u'"';
}

// The text of an ini file as its lines, edited where a setting stands: every
// other line (settings of other programs, comments) is written back as it
// was. What cannot be read as the format (a line that is no setting, a value
// of ours of the wrong kind, bytes that are no text) is a fault, kept until
// DropFaults.
class TIniText {
public:
    explicit TIniText(const QByteArray& bytes) {
        if (bytes.isEmpty()) return;
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString asText = utf8(bytes);
        FNotText = utf8.hasError() || asText.contains(QChar(0));
        QString section;
        int number = 0;
        for (const QByteArray& raw : bytes.split('\n')) {
            ++number;
            TLine line{raw, section, {}};
            QByteArray text = (raw.endsWith('\r') ? raw.chopped(1) : raw).trimmed();
            if (number == 1 && text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3).trimmed();
            const auto fault = [&](const QString& what) {
                line.Fault = QStringLiteral("línea %1: %2").arg(number).arg(what);
            };
            if (text.startsWith('[')) {
                const qsizetype end = text.lastIndexOf(']');
                const QByteArray name = text.sliced(1, (end < 0 ? text.size() : end) - 1);
                section = UnescapedKey(name);
                // "General" is the format's name for the top level.
                if (section == QLatin1String("General")) section.clear();
                line.Section = section;
                if (end < 0) {
                    fault(QStringLiteral("a la sección %1 le falta su \"]\"").arg(Quoted(name)));
                    line.Repaired = '[' + name + ']' + (raw.endsWith('\r') ? "\r" : "");
                }
            } else if (text.isEmpty() || text.startsWith(';') || text.startsWith('#')) {
                // blank or a comment
            } else if (const qsizetype eq = text.indexOf('='); eq > 0) {
                const QString key = UnescapedKey(text.first(eq));
                line.Key = section.isEmpty() ? key : section + u'/' + key;
                line.Value = text.sliced(eq + 1);
                if (const QString wrong = ValueFault(line.Key, UnescapedValue(line.Value));
                    !wrong.isEmpty())
                    fault(wrong);
            } else {
                fault(QStringLiteral("%1 no es una sección, un valor ni un comentario")
                          .arg(Quoted(text)));
            }
            FLines.push_back(std::move(line));
        }
        if (bytes.endsWith('\n')) FLines.pop_back(); // the empty part after the last line end
        FCrLf = !FLines.empty() && FLines.front().Raw.endsWith('\r');
    }

    // What is wrong with the text, in the order of its lines.
    QStringList Faults() const {
        if (FNotText) return {QStringLiteral("no es un archivo de texto")};
        QStringList faults;
        for (const TLine& line : FLines)
            if (!line.Fault.isEmpty()) faults << line.Fault;
        return faults;
    }

    // Lines at fault go (a section keeps its name, closed), and so does all of
    // a text that is no text; what is left reads as it did.
    void DropFaults() {
        if (FNotText) {
            FLines.clear();
            FNotText = false;
            return;
        }
        std::vector<TLine> kept;
        for (TLine& line : FLines) {
            if (line.Repaired) line.Raw = *line.Repaired;
            if (line.Fault.isEmpty() || line.Repaired) kept.push_back(std::move(line));
        }
        FLines = std::move(kept);
        for (TLine& line : FLines) {
            line.Fault.clear();
            line.Repaired.reset();
        }
    }

    // The last one when the key is there more than once.
    std::optional<QString> Value(const QString& key) const {
        for (auto it = FLines.rbegin(); it != FLines.rend(); ++it)
            if (it->Key == key) return UnescapedValue(it->Value);
        return std::nullopt;
    }

    // section/key: changed where it stands, else added at the end of its
    // section, else in a new section at the end.
    void SetValue(const QString& section, const QString& key, const QString& value) {
        const QString full = section + u'/' + key;
        bool found = false;
        for (TLine& line : FLines) {
            if (line.Key != full) continue;
            const QString relative =
                line.Section.isEmpty() ? full : full.sliced(line.Section.size() + 1);
            line.Raw = Line(relative, value);
            found = true;
        }
        if (found) return;
        size_t at = FLines.size();
        bool inSection = false;
        for (size_t i = 0; i < FLines.size(); ++i)
            if (FLines[i].Section == section) {
                inSection = true;
                if (!FLines[i].Raw.trimmed().isEmpty()) at = i + 1;
            }
        if (!inSection) {
            if (!FLines.empty() && !FLines.back().Raw.trimmed().isEmpty())
                FLines.push_back({FCrLf ? "\r" : "", {}, {}});
            FLines.push_back({'[' + EscapedKey(section) + ']' + (FCrLf ? "\r" : ""), section, {}});
            at = FLines.size();
        }
        FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(at),
                      {Line(key, value), section, full});
    }

    QByteArray Bytes() const {
        QByteArray out;
        for (const TLine& line : FLines)
            out += line.Raw + '\n';
        return out;
    }

private:
    struct TLine {
        QByteArray Raw; // without its "\n"
        QString Section;
        QString Key; // with its section; empty: no setting
        QByteArray Value = {};
        QString Fault = {};                      // empty: the line reads as it should
        std::optional<QByteArray> Repaired = {}; // the line that replaces a faulty one
    };
    std::vector<TLine> FLines;
    bool FCrLf = false;
    bool FNotText = false;

    QByteArray Line(const QString& key, const QString& value) const {
        return EscapedKey(key) + '=' + EscapedValue(value) + (FCrLf ? "\r" : "");
    }
};

// The whole file; nothing when it is missing, and no value when it is there
// but cannot be read (why in *why).
std::optional<QByteArray> FileBytes(const QString& file, QString* why = nullptr) {
    if (!QFileInfo::exists(file)) return QByteArray();
    QFile f(file);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    if (f.isOpen() && f.error() == QFileDevice::NoError) return bytes;
    if (why) *why = f.errorString();
    return std::nullopt;
}

// What is there to read; nothing when the file is missing or unreadable.
TIniText ReadIni(const QString& file) {
    return TIniText(FileBytes(file).value_or(QByteArray()));
}

void WriteWhole(const QString& file, const QByteArray& bytes) {
    WriteFileSafely(QFile::encodeName(file).toStdString(),
                    std::string_view(bytes.constData(), size_t(bytes.size())));
}

// The file with those settings changed, written whole through the safe writer:
// a failure leaves the file of before as it was. A file that is there but
// cannot be read is not replaced, so that nothing of it is lost; a damaged
// one is first kept whole beside it (SettingsDamage tells the user where),
// then written without its faults.
bool WriteIni(const QString& file, const std::vector<std::pair<QString, QString>>& keysAndValues) {
    const std::optional<QByteArray> before = FileBytes(file);
    if (!before) return false;
    TIniText ini(*before);
    const bool damaged = !ini.Faults().isEmpty();
    if (damaged) ini.DropFaults();
    for (const auto& [key, value] : keysAndValues)
        ini.SetValue(kSection, key, value);
    try {
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (damaged) WriteWhole(DamagedSettingsCopy(file), *before);
        WriteWhole(file, ini.Bytes());
    } catch (const Exception& e) {
        std::fprintf(stderr, "velamar: settings not kept: %s\n", e.what());
        return false;
    }
    return true;
}

} // namespace

QString SettingsFileFor(const QString& programDir) {
    const QString beside = QDir(programDir).filePath(QStringLiteral("doredevi.ini"));
    const QFileInfo dir(programDir), file(beside);
    const bool portable =
        QFileInfo(QDir(programDir).filePath(QStringLiteral("config.xml"))).isFile();
    if (portable && dir.isDir() && dir.isWritable() && (!file.exists() || file.isWritable()))
        return beside;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("velamar/doredevi.ini"));
}

QString DamagedSettingsCopy(const QString& file) {
    return file + QStringLiteral(".bak");
}

QString SettingsDamage(const QString& file) {
    QString why;
    const std::optional<QByteArray> bytes = FileBytes(file, &why);
    if (!bytes)
        return QStringLiteral(
                   "El archivo de configuración \"%1\" no se puede leer: %2. Se usan los "
                   "valores predeterminados, y la configuración no se guardará en él.")
            .arg(file, why);
    QStringList faults = TIniText(*bytes).Faults();
    if (faults.isEmpty()) return {};
    constexpr int kShown = 5;
    if (faults.size() > kShown) {
        const qsizetype more = faults.size() - kShown;
        faults.resize(kShown);
        faults << QStringLiteral("y %1 más").arg(more);
    }
    return QStringLiteral("El archivo de configuración \"%1\" está dañado: %2. Se usan los valores "
                          "predeterminados en lugar de lo dañado; al guardar la configuración, el "
                          "archivo tal como está se conserva en \"%3\".")
        .arg(file, faults.join(QStringLiteral("; ")), DamagedSettingsCopy(file));
}

std::optional<bool> IniBoolean(const QString& text) {
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("TRUE") || t == QLatin1String("YES") || t == QLatin1String("Y"))
        return true;
    if (t == QLatin1String("FALSE") || t == QLatin1String("NO") || t == QLatin1String("N"))
        return false;
    return std::nullopt;
}

TMainFormSettings ReadMainFormSettings(const QString& file) {
    TMainFormSettings s;
    const TIniText ini = ReadIni(file);
    auto text = [&](const char* name) {
        return ini.Value(kSection + u'/' + Key(name)).value_or(QString());
    };
    auto number = [&](const char* name) -> std::optional<int> {
        bool ok = false;
        const int v = text(name).toInt(&ok);
        return ok ? std::optional<int>(v) : std::nullopt;
    };
    auto boolean = [&](const char* name, bool& target) {
        if (const auto v = IniBoolean(text(name))) target = *v;
    };
    const auto left = number("Left"), top = number("Top"), width = number("Width"),
               height = number("Height");
    // A placement counts only whole and of a usable size.
    if (left && top && width && height && *width >= 100 && *height >= 100 && *width <= 20000 &&
        *height <= 20000 && std::abs(*left) <= 100000 && std::abs(*top) <= 100000) {
        s.HasPlacement = true;
        s.NormalGeometry = QRect(*left, *top, *width, *height);
        if (const auto state = number("WindowState")) s.Maximized = *state == 2;
    }
    if (const auto w = number("sFrBarMainMenu.Width")) s.SideBarWidth = std::clamp(*w, -1, 10000);
    boolean("sFrBarMainMenu.Animation", s.SideBarAnimation);
    boolean("Mostrarubicacin1.Checked", s.MuestraUbicacion);
    return s;
}

bool WriteMainFormSettings(const QString& file, const TMainFormSettings& s) {
    auto text = [](bool v) { return v ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); };
    // 2 maximized, 1 normal: the window-state codes of the placement.
    return WriteIni(file, {{Key("WindowState"), QString::number(s.Maximized ? 2 : 1)},
                           {Key("Left"), QString::number(s.NormalGeometry.x())},
                           {Key("Top"), QString::number(s.NormalGeometry.y())},
                           {Key("Width"), QString::number(s.NormalGeometry.width())},
                           {Key("Height"), QString::number(s.NormalGeometry.height())},
                           {Key("Mostrarubicacin1.Checked"), text(s.MuestraUbicacion)},
                           {Key("sFrBarMainMenu.Width"), QString::number(s.SideBarWidth)},
                           {Key("sFrBarMainMenu.Animation"), text(s.SideBarAnimation)}});
}

TMapPalette ReadMapPalette(const QString& file) {
    const QString v = ReadIni(file).Value(kSection + u'/' + kPaletteKey).value_or(QString());
    return v.compare(QLatin1String("daltonismo"), Qt::CaseInsensitive) == 0 ? mpDaltonismo
                                                                            : mpEstandar;
}

bool WriteMapPalette(const QString& file, TMapPalette palette) {
    return WriteIni(file, {{kPaletteKey, palette == mpDaltonismo ? QStringLiteral("daltonismo")
                                                                 : QStringLiteral("estandar")}});
}
