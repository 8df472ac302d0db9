// A source that says what it holds on its first line: the opening-line check must pass it.
int Opened() { return 1; }
