// An include from the program folder outside it: the layering check must refuse it.
#include "app/VelaMain.h"
