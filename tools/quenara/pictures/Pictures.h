// Drawing of the program's pictures: the splash from the state's outline and
// the product's name, and the small icons of the side bar and tool bars.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QString>

// The outline (holes included, odd-even fill) of the first shape of a
// polygon shapefile, in its map units; empty when it cannot be read.
QPainterPath ReadShapeOutline(const QString& shpFile, int record = 0);

// 506 × 204, transparent around the drawing.
QImage DrawSplash(const QPainterPath& state, const QPainterPath& municipios);
// The state alone, for the turnout item's picture.
QImage DrawOutlinePicture(const QPainterPath& state);
// The logo on every page of a printed table: the state and the acronym, 4:1.
QImage DrawPrintLogo(const QPainterPath& state);

// Every icon by the file name it is saved under (without ".png").
struct TIconPicture {
    const char* name;
    QImage image;
};
// scale 1: the icons' own size; 2: the same icons at twice as many pixels.
std::vector<TIconPicture> DrawIcons(const QPainterPath& state, int scale = 1);
