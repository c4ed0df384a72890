// The program's map for its results windows: a TVelaMapaFrame over the
// window's own server and table, its requests routed back to the window.
#pragma once

#include "app/VelaMapHost.h"

TVelaMapaFactory VelaMapaFrameFactory();
