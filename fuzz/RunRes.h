// What the res fuzz target does with one input, shared with the test that
// replays the kept corpus. Lines: an address, then a module, type and name.
// The address is parsed as the document browser does (engine form, request,
// parameters, lock-down); module, type and name are made into an address that
// must parse back to them (plain ASCII, where the encoding is reversible), and
// are looked up in a small resource folder. Answers "ok", the parsed request,
// or "fault: ..." when an address does not come back as it was made.
#pragma once

#include "app/DecNavigation.h"
#include "app/ResProtocol.h"
#include "storage/Exception.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace fuzzrun {

inline const resproto::TResourceIndex& ResIndex() {
    static QTemporaryDir dir;
    static const resproto::TResourceIndex index = [] {
        for (const char* f : {"HTM/HOME", "CSS/STYLESHEET.CSS", "IMG/BAR_IMG.PNG", "JS/STABS.JS"}) {
            QDir(dir.path()).mkpath(QString::fromLatin1(f).section(u'/', 0, 0));
            QFile file(dir.filePath(QString::fromLatin1(f)));
            if (file.open(QIODevice::WriteOnly)) file.write("x");
        }
        return resproto::TResourceIndex(dir.path());
    }();
    return index;
}

inline bool IsAscii(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

inline std::string RunRes(const std::string& bytes) {
    const QStringList lines = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
                                  .split(QLatin1Char('\n'));
    const QString address = lines.value(0), module = lines.value(1), type = lines.value(2),
                  name = lines.value(3);
    const QString own = resproto::ModuleSegment(QStringLiteral("velamar"));
    std::string outcome = "ok";

    QString cut;
    (void)decnav::SplitParametros(address, &cut);
    (void)decnav::FormatS(address, lines);
    const QUrl engine = resproto::EngineUrl(address);
    if (const auto r = resproto::ParseEngineUrl(engine)) {
        outcome = "request " + r->Type.toStdString() + "/" + r->Name.toStdString();
        if (decnav::IsAllowedAddress(engine, own)) outcome += " allowed";
        (void)resproto::MimeTypeOf(r->Type, r->Name);
        (void)ResIndex().Find(r->Type, r->Name);
    }
    (void)resproto::ParseEngineUrl(QUrl(address));
    (void)resproto::EncodeResPart(address);

    try {
        const QString made = resproto::ResourceAddress(module, type, name);
        const auto back = resproto::ParseEngineUrl(resproto::EngineUrl(made));
        if (IsAscii(module) && IsAscii(type) && IsAscii(name) &&
            (!back || back->Type != type || back->Name != name ||
             back->Module != resproto::ModuleSegment(module)))
            return "fault: " + made.toStdString() + " does not parse back";
    } catch (const Exception& e) {
        outcome += std::string("; ") + e.what();
    }
    return outcome;
}

} // namespace fuzzrun
