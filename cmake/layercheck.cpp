// The program of a library's layer check (cmake/TorrixTargets.cmake): it runs nothing; what
// counts is that it links.
int main() {
  return 0;
}
