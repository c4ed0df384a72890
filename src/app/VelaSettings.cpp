#include "app/VelaSettings.h"

#include "storage/Exception.h"
#include "storage/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

// The text of an ini file as its lines, edited where a setting stands: every
// other line (settings of other programs, comments, even damage) is written
// back as it was.
class TIniText {
public:
    explicit TIniText(const QByteArray& bytes) {
        if (bytes.isEmpty()) return;
        QString section;
        for (const QByteArray& raw : bytes.split('\n')) {
            TLine line{raw, section, {}};
            const QByteArray text = (raw.endsWith('\r') ? raw.chopped(1) : raw).trimmed();
            if (text.startsWith('[')) {
                const qsizetype end = text.lastIndexOf(']');
                section = UnescapedKey(text.sliced(1, (end < 0 ? text.size() : end) - 1));
                // "General" is the format's name for the top level.
                if (section == QLatin1String("General")) section.clear();
                line.Section = section;
            } else if (const qsizetype eq = text.indexOf('=');
                       eq > 0 && !text.startsWith(';') && !text.startsWith('#')) {
                const QString key = UnescapedKey(text.first(eq));
                line.Key = section.isEmpty() ? key : section + u'/' + key;
                line.Value = text.sliced(eq + 1);
            }
            FLines.push_back(std::move(line));
        }
        if (bytes.endsWith('\n')) FLines.pop_back(); // the empty part after the last line end
        FCrLf = !FLines.empty() && FLines.front().Raw.endsWith('\r');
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
    };
    std::vector<TLine> FLines;
    bool FCrLf = false;

    QByteArray Line(const QString& key, const QString& value) const {
        return EscapedKey(key) + '=' + EscapedValue(value) + (FCrLf ? "\r" : "");
    }
};

// What is there to read; nothing when the file is missing or unreadable.
TIniText ReadIni(const QString& file) {
    QFile f(file);
    return TIniText(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
}

// The file with those settings changed, written whole through the safe writer:
// a failure leaves the file of before as it was. A file that is there but
// cannot be read is not replaced, so that nothing of it is lost.
bool WriteIni(const QString& file, const std::vector<std::pair<QString, QString>>& keysAndValues) {
    QByteArray before;
    if (QFileInfo::exists(file)) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return false;
        before = f.readAll();
    }
    TIniText ini(before);
    for (const auto& [key, value] : keysAndValues)
        ini.SetValue(kSection, key, value);
    const QByteArray bytes = ini.Bytes();
    try {
        QDir().mkpath(QFileInfo(file).absolutePath());
        WriteFileSafely(QFile::encodeName(file).toStdString(),
                        std::string_view(bytes.constData(), size_t(bytes.size())));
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
