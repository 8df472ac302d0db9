// A source that clang-format would change: the format check must list it.
int Unformatted(int a,int b){return a+b;}
