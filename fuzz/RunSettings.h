// What the settings fuzz target does with one input, shared with the test that
// replays the kept corpus: the bytes are the settings file; reading never
// fails, so the answer is what was read. What was read, written and read
// again must come back the same ("fault: ..." otherwise).
#pragma once

#include "app/VelaSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace fuzzrun {

inline std::string SettingsText(const TMainFormSettings& s) {
    std::string t;
    if (s.HasPlacement) {
        const QRect& g = s.NormalGeometry;
        t = "placement " + std::to_string(g.x()) + " " + std::to_string(g.y()) + " " +
            std::to_string(g.width()) + " " + std::to_string(g.height()) +
            (s.Maximized ? " maximized" : "") + "; ";
    }
    return t + "bar " + std::to_string(s.SideBarWidth) + (s.SideBarAnimation ? " animated" : "") +
           (s.MuestraUbicacion ? "; location" : "");
}

inline std::string RunSettings(const std::string& bytes) {
    // A name of its own each time: writing edits a file that is there.
    static QTemporaryDir dir;
    static int count = 0;
    const QString file = dir.filePath(QStringLiteral("doredevi%1.ini").arg(++count));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) return "cannot write the test file";
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    const TMainFormSettings read = ReadMainFormSettings(file);
    const std::string text = SettingsText(read);
    QFile::remove(file);
    const QString written = dir.filePath(QStringLiteral("doredevi%1.ini").arg(++count));
    if (!WriteMainFormSettings(written, read)) return "fault: cannot write back";
    const std::string again = SettingsText(ReadMainFormSettings(written));
    QFile::remove(written);
    if (again != text) return "fault: read " + text + ", written and read again " + again;
    return text;
}

} // namespace fuzzrun
