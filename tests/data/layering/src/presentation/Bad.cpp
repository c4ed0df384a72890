// The drawing library reaching for a widget of its own folder: the layering check must refuse it.
#include "presentation/Pages.h"
