// A widget where QtGui is all this module may use: the layering check must refuse it.
#include <QWidget>
