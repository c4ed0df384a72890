// The program's colours: by default the desktop's palette (Fusion draws with
// whatever the platform theme gives); "--alto-contraste" on the command line
// forces a high-contrast one, light text on black, for users whose desktop
// does not offer one and for checking the windows under a dark palette.
#pragma once

#include <QPalette>
#include <QStringList>

inline constexpr const char* kHighContrastSwitch = "--alto-contraste";

// White text on black, yellow selection with black text, cyan links.
QPalette HighContrastPalette();
// Whether the arguments ask for the high-contrast palette.
bool WantsHighContrast(const QStringList& arguments);
// Installs the high-contrast palette for the whole application.
void ApplyHighContrast();
