/*
 * Builds a light-on-black palette and installs it for the whole application on request. The Active
 * and Inactive groups get the same colours, so a window keeps its look when it loses focus. The
 * Disabled group then gets grey text on the same black backgrounds. WantsHighContrast only tests
 * the arguments; the palette takes effect only once ApplyHighContrast runs.
 */
#include "app/VelaPalette.h"

#include <QApplication>

QPalette HighContrastPalette() {
    const QColor black(Qt::black), white(Qt::white), yellow(0xFF, 0xE6, 0x00),
        grey(0xA0, 0xA0, 0xA0), dark(0x1A, 0x1A, 0x1A);
    // The two-colour constructor derives every role of every group from button white and window
    // black. The loops below then replace the roles they name.
    QPalette p(white, black);
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, black);
        p.setColor(g, QPalette::WindowText, white);
        p.setColor(g, QPalette::Base, black);
        p.setColor(g, QPalette::AlternateBase, dark);
        p.setColor(g, QPalette::Text, white);
        p.setColor(g, QPalette::Button, black);
        p.setColor(g, QPalette::ButtonText, white);
        p.setColor(g, QPalette::BrightText, yellow);
        p.setColor(g, QPalette::Highlight, yellow);
        p.setColor(g, QPalette::HighlightedText, black);
        p.setColor(g, QPalette::ToolTipBase, black);
        p.setColor(g, QPalette::ToolTipText, white);
        p.setColor(g, QPalette::PlaceholderText, grey);
        p.setColor(g, QPalette::Link, QColor(0x00, 0xE5, 0xFF));
        p.setColor(g, QPalette::LinkVisited, QColor(0xFF, 0x8C, 0xFF));
        // Frames and bevels: visible lines around controls on black.
        p.setColor(g, QPalette::Light, white);
        p.setColor(g, QPalette::Midlight, grey);
        p.setColor(g, QPalette::Mid, grey);
        p.setColor(g, QPalette::Dark, grey);
        // A white shadow keeps bevel edges visible against black instead of vanishing.
        p.setColor(g, QPalette::Shadow, white);
    }
    // Disabled text stays readable, only dimmer.
    for (const QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, grey);
    // Disabled backgrounds stay black, so only the text dims.
    for (const QPalette::ColorRole r : {QPalette::Window, QPalette::Base, QPalette::Button})
        p.setColor(QPalette::Disabled, r, black);
    return p;
}

bool WantsHighContrast(const QStringList& arguments) {
    // Only a whole argument that matches exactly and in the same case counts.
    return arguments.contains(QString::fromLatin1(kHighContrastSwitch));
}

void ApplyHighContrast() {
    QApplication::setPalette(HighContrastPalette());
}
