// Pictures of the map and the charts written as vectors: SVG, and PDF whose
// shapes and texts stay shapes and texts, drawn again through a painter at
// the picture's size, so they print sharp at any size. Files are written whole
// or not at all.
#pragma once

#include <QPainter>
#include <QSize>

#include <functional>
#include <string>

class TChart;

// Whether the name's extension asks for a vector picture (".svg", ".pdf",
// in any letter case).
bool IsVectorPictureName(const std::string& fileName);

// Writes the picture that draw paints on a painter of size pixels (at 96 per
// inch) as SVG or PDF by the name's extension; title names the document.
void SaveVectorPicture(const std::string& fileName, QSize size, const std::string& title,
                       const std::function<void(QPainter&)>& draw);

// The chart at size (pixels): a vector picture or pixels (PNG, JPEG, bitmap)
// by the name's extension.
void SaveChartPicture(const TChart& chart, QSize size, const std::string& fileName);
