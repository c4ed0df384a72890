// An include from a module above this one: the layering check must refuse it.
#include "datamodule/VelaDataModule.h"
