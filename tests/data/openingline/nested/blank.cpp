
// A source whose comment stands below an empty first line: the opening-line check must list it.
int Blank() { return 3; }
