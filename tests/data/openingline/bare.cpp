#include <cstdio>

// A source whose first line is code: the opening-line check must list it.
int Bare() { return 2; }
