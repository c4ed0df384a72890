// A folder the layering table does not name: the layering check must refuse it.
int Unlisted();
