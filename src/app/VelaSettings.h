// What the main window keeps between runs, in "doredevi.ini": its placement,
// the side bar's width and animation, and one menu check; and the palette of
// the map's scales. Reading never fails: what is missing or damaged keeps its
// default, and SettingsDamage says what that was.
#pragma once

#include "presentation/MapValues.h"

#include <QRect>
#include <QString>

#include <optional>

struct TMainFormSettings {
    bool HasPlacement = false; // no placement stored: the window's own
    bool Maximized = false;
    QRect NormalGeometry; // size and position when not maximized
    int SideBarWidth = 190;
    bool SideBarAnimation = true;
    bool MuestraUbicacion = true;
};

// Beside the program when the program runs from a folder that also holds its
// data (a build tree or a copied folder) and that folder is writable;
// otherwise in the user's configuration folder. An installed program keeps
// its data elsewhere, so nothing is ever written beside it, not even when
// root could.
QString SettingsFileFor(const QString& programDir);

// TRUE, YES, Y → true; FALSE, NO, N → false (any letter case); else none.
std::optional<bool> IniBoolean(const QString& text);

// The user's message on a settings file that is damaged (named by its whole
// path, with what is wrong and where) or cannot be read; empty when it is
// whole or missing.
QString SettingsDamage(const QString& file);
// Where a damaged settings file is kept, whole, before it is first written
// again without its faults.
QString DamagedSettingsCopy(const QString& file);

TMainFormSettings ReadMainFormSettings(const QString& file);
// False when the file cannot be written; the settings are then lost, the
// program goes on.
bool WriteMainFormSettings(const QString& file, const TMainFormSettings& settings);

// The palette of the map's scales; the program's own when none is stored.
TMapPalette ReadMapPalette(const QString& file);
bool WriteMapPalette(const QString& file, TMapPalette palette);
