// The party emblems of the sample state: one 32 x 32 picture per emblem
// number of the column descriptors, side by side in one strip that the
// program carries as its emblem list. Invented: a simple shape in the
// party's colours with its acronym; coalitions split the shape between their
// members' colours, common candidacies stripe it. Needs Qt's painter.
#pragma once

#include "Columns.h"
#include "render/PartyEmblem.h"

#include <QImage>

#include <vector>

// The strip for these descriptors: emblem n at x = 32 n; numbers that no
// descriptor uses stay transparent.
// scale: device pixels per emblem pixel (2 for the strip of screens scaled by two).
QImage DrawEmblemStrip(const std::vector<TColumnRow>& rows, int scale = 1);
