#include "ResProtocol.h"

#include "storage/Exception.h"

#include <QDirIterator>
#include <QFileInfo>

namespace resproto {

QString EncodeResPart(const QString& text) {
    QString out;
    out.reserve(text.size() * 3);
    // Works on whole code points, and "%" itself is escaped, so the result decodes back unchanged:
    // a space gives "%20", "é" gives "%E9", and "€" (U+20AC) gives "%20AC", because rightJustified
    // only pads and never cuts.
    for (const char32_t c : text.toUcs4()) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (keep)
            out += QChar(static_cast<char16_t>(c));
        else
            out += QLatin1Char('%') +
                   QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(2, u'0');
    }
    return out;
}

namespace {

// A number is written "#n" unencoded (5 gives "#5"), while a text is encoded, so a "#" inside a
// text name becomes "%23" and never reads as a number.
QString IdText(const TResId& id) {
    if (const int* n = std::get_if<int>(&id)) return QLatin1Char('#') + QString::number(*n);
    return EncodeResPart(std::get<QString>(id));
}

// Only an empty text counts as empty; a number, 0 included, passes.
bool IsEmpty(const TResId& id) {
    const QString* s = std::get_if<QString>(&id);
    return s && s->isEmpty();
}

} // namespace

QString ResourceAddress(const QString& module, const TResId& type, const TResId& name) {
    if (module.isEmpty() || IsEmpty(name) || IsEmpty(type))
        throw Exception("ResourceAddress: module, type and name are required");
    return QStringLiteral("res://") + EncodeResPart(module) + QLatin1Char('/') + IdText(type) +
           QLatin1Char('/') + IdText(name);
}

QUrl EngineUrl(const QString& address) {
    if (!address.startsWith(QStringLiteral("res://"), Qt::CaseInsensitive) ||
        address.startsWith(QStringLiteral("res:///"), Qt::CaseInsensitive))
        return QUrl(address);
    QString rest = address.mid(6);
    rest.replace(QLatin1Char('#'), QStringLiteral("%23"));
    return QUrl(QStringLiteral("res:///") + rest);
}

std::optional<TResRequest> ParseEngineUrl(const QUrl& url) {
    if (url.scheme().compare(kScheme, Qt::CaseInsensitive) != 0 || !url.host().isEmpty())
        return std::nullopt;
    // The path is taken fully encoded, so a "%2F" inside a part does not split it; only type and
    // name are decoded afterwards, for example "%233" back to "#3".
    const QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    // "/module/type/name": an empty first part, then exactly three.
    if (parts.size() != 4 || !parts[0].isEmpty() || parts[1].isEmpty() || parts[2].isEmpty() ||
        parts[3].isEmpty())
        return std::nullopt;
    return TResRequest{parts[1], QUrl::fromPercentEncoding(parts[2].toUtf8()),
                       QUrl::fromPercentEncoding(parts[3].toUtf8())};
}

QString ModuleSegment(const QString& moduleFileName) {
    // The fixed type "T" and name "N" are discarded. Only the module, shaped exactly as a parsed
    // request's Module, is kept. An empty file name throws in ResourceAddress.
    const std::optional<TResRequest> r = ParseEngineUrl(
        EngineUrl(ResourceAddress(moduleFileName, QStringLiteral("T"), QStringLiteral("N"))));
    return r ? r->Module : QString();
}

QByteArray MimeTypeOf(const QString& type, const QString& name) {
    // The name's suffix decides first, and the type counts only when the name has none: ("CSS",
    // "site") gives text/css, but ("CSS", "a.png") gives image/png.
    const QString ext = QFileInfo(name).suffix().toLower();
    const QString t = type.toUpper();
    if (ext == u"css" || (ext.isEmpty() && t == u"CSS")) return "text/css";
    if (ext == u"js" || (ext.isEmpty() && t == u"JS")) return "text/javascript";
    if (ext == u"png") return "image/png";
    if (ext == u"jpg" || ext == u"jpeg") return "image/jpeg";
    if (ext == u"gif") return "image/gif";
    if (ext == u"htm" || ext == u"html" || (ext.isEmpty() && t == u"HTM")) return "text/html";
    return "application/octet-stream";
}

TResourceIndex::TResourceIndex(const QString& root) {
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    // skip drops root and its "/", so ":/res/HTM/index.htm" is keyed "HTM/INDEX.HTM".
    const int skip = root.size() + 1;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString key = path.mid(skip).toUpper();
        // Only files exactly one folder below root are kept. Of two names that differ only in
        // letter case, the later one found wins.
        if (key.count(QLatin1Char('/')) == 1) FPaths.insert(key, path);
    }
}

QString TResourceIndex::Find(const QString& type, const QString& name) const {
    // A part holding "/" returns empty text, as does an unknown pair.
    if (type.contains(QLatin1Char('/')) || name.contains(QLatin1Char('/'))) return {};
    return FPaths.value(type.toUpper() + QLatin1Char('/') + name.toUpper());
}

} // namespace resproto
