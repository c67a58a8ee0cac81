// Stands for a driver file that calls the C library directly: the symbol
// check must reject an object built from it.
#include <cstdio>
#include <cstdlib>

extern "C" int nVQKORA200_driverEntry(void*) {
  void* p = std::malloc(16);
  std::printf("%p\n", p);
  return 0;
}
