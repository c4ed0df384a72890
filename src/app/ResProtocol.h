// The `res` address space of the program's documents: resource addresses
// built from the program's own file name, type and name, their form inside
// the web engine, and the index of the compiled-in resources they name.
// Plain Qt Core, so that addresses and look-ups test without a web engine.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace resproto {

inline const QString kScheme = QStringLiteral("res");

// A resource type or name: a text, or a number written "#n".
using TResId = std::variant<QString, int>;

// Keeps A-Z, a-z, 0-9, "-", "." and "_"; every other character becomes "%"
// and its character code in at least two upper-case hexadecimal digits.
QString EncodeResPart(const QString& text);

// "res://" + encoded module + "/" + encoded type + "/" + encoded name.
// An empty module or name is a programming error and throws.
QString ResourceAddress(const QString& module, const TResId& type, const TResId& name);

// The engine cannot hold an encoded file name as a host, so "res://M/T/N"
// travels as "res:///M/T/N": the module becomes the first path segment and
// relative references still resolve against the type folder. A "#" of a
// number travels escaped. Addresses of other schemes pass unchanged.
QUrl EngineUrl(const QString& address);

struct TResRequest {
    QString Module; // as the engine normalised it; compare with OwnModuleSegment
    QString Type;
    QString Name;
};
// Splits an engine address of the res scheme; nullopt when it is not one of
// the form module/type/name.
std::optional<TResRequest> ParseEngineUrl(const QUrl& url);

// The module segment of this program's addresses, in the engine's form.
QString ModuleSegment(const QString& moduleFileName);

// The MIME type the engine gets for a resource.
QByteArray MimeTypeOf(const QString& type, const QString& name);

// The program's compiled-in document resources: every file under the Qt
// resource folder root/TYPE/NAME, found by type and name in any letter case.
class TResourceIndex {
public:
    explicit TResourceIndex(const QString& root = QStringLiteral(":/res"));
    // The Qt resource path of the resource, or an empty text.
    QString Find(const QString& type, const QString& name) const;
    int Count() const { return static_cast<int>(FPaths.size()); }

private:
    QHash<QString, QString> FPaths; // "TYPE/NAME" upper-case -> path
};

} // namespace resproto
