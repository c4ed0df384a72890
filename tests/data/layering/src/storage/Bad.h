// A Qt header where none may be: the layering check must refuse it.
#include <QString>
