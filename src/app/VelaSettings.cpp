#include "app/VelaSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kSection = QStringLiteral("Vudez de Quenara");
const QString kPath = QStringLiteral("MainForm/");

// Its own group: the main window's settings are written whole, this one alone.
const QString kPaletteKey = QStringLiteral("Vudez de Quenara/Mapa/Paleta");

QString Key(const char* name) {
    return kSection + QLatin1Char('/') + kPath + QLatin1String(name);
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
    if (!QFileInfo::exists(file)) return s;
    const QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) return s;
    auto number = [&](const char* name) -> std::optional<int> {
        bool ok = false;
        const int v = ini.value(Key(name)).toString().trimmed().toInt(&ok);
        return ok ? std::optional<int>(v) : std::nullopt;
    };
    auto boolean = [&](const char* name, bool& target) {
        if (const auto v = IniBoolean(ini.value(Key(name)).toString())) target = *v;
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
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings ini(file, QSettings::IniFormat);
    auto text = [](bool v) { return v ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); };
    // 2 maximized, 1 normal: the window-state codes of the placement.
    ini.setValue(Key("WindowState"), s.Maximized ? 2 : 1);
    ini.setValue(Key("Left"), s.NormalGeometry.x());
    ini.setValue(Key("Top"), s.NormalGeometry.y());
    ini.setValue(Key("Width"), s.NormalGeometry.width());
    ini.setValue(Key("Height"), s.NormalGeometry.height());
    ini.setValue(Key("Mostrarubicacin1.Checked"), text(s.MuestraUbicacion));
    ini.setValue(Key("sFrBarMainMenu.Width"), s.SideBarWidth);
    ini.setValue(Key("sFrBarMainMenu.Animation"), text(s.SideBarAnimation));
    ini.sync();
    return ini.status() == QSettings::NoError;
}

TMapPalette ReadMapPalette(const QString& file) {
    if (!QFileInfo::exists(file)) return mpEstandar;
    const QSettings ini(file, QSettings::IniFormat);
    const QString v = ini.value(kPaletteKey).toString().trimmed();
    return v.compare(QLatin1String("daltonismo"), Qt::CaseInsensitive) == 0 ? mpDaltonismo
                                                                            : mpEstandar;
}

bool WriteMapPalette(const QString& file, TMapPalette palette) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings ini(file, QSettings::IniFormat);
    ini.setValue(kPaletteKey, palette == mpDaltonismo ? QStringLiteral("daltonismo")
                                                      : QStringLiteral("estandar"));
    ini.sync();
    return ini.status() == QSettings::NoError;
}
