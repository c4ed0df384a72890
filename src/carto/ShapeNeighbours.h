// Moving a keyboard selection over a layer's shapes: the nearest shape in a
// direction (the arrow keys) and an order that visits every shape (Tab),
// both from the shapes' boxes alone, so that a keyboard user reaches every
// element the mouse can.
#pragma once

#include "carto/ShapeTypes.h"

#include <vector>

enum class TShapeStep { Left, Right, Up, Down, Next, Previous };

// The shape to select after one step from shape `from` (an index into boxes;
// -1: nothing selected yet). Empty boxes are no shapes and are never chosen.
// Left/Right/Up/Down: the nearest shape whose centre lies within 45 degrees
// of that direction, map north up (-1: none that way; from -1: the shape
// nearest the middle of all). Next/Previous: the reading order, north to
// south in bands of a typical shape's height, west to east within a band;
// -1 past either end.
int StepSelection(const std::vector<TShapeBoundingBox>& boxes, int from, TShapeStep step);

// Every shape's index in the reading order that Next and Previous follow.
std::vector<int> ReadingOrder(const std::vector<TShapeBoundingBox>& boxes);
