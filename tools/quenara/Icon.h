// The program's icon, drawn from the generated state outline: the state in
// cream on a maroon rounded square, as an SVG and as PNGs of any size, so
// that nothing pictured is committed.
#pragma once

#include "Png.h"

#include <string>
#include <utility>
#include <vector>

using TIconRing = std::vector<std::pair<double, double>>;

// The rings of every shape of a polygon shapefile (FILE.shp), in its own
// coordinates (y up).
std::vector<TIconRing> ReadOutlineRings(const std::string& shpFile);

// The rings fitted into the icon's unit square (y down), centred, keeping
// their proportions, inside the given margin.
std::vector<TIconRing> FitIconRings(const std::vector<TIconRing>& rings, double margin);

// The icon from fitted rings (even-odd fill, so lakes stay holes).
std::string IconSvg(const std::vector<TIconRing>& unitRings);
TRgbaImage IconImage(const std::vector<TIconRing>& unitRings, int size);
