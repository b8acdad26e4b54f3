// zqvup: brings the databases of an estimation-system installation to the
// data version built into this program.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argv;
  if (argc > 0) {
    std::fprintf(stderr, "usage: zqvup [U | M<folder>/ | M<file>.mdb | <single-database line>]\n");
  }
  return 0;
}
