// The check of the fuzz targets: a property that does not hold stops the run
// with a crash the fuzzer keeps, naming the place and the property.
#pragma once

#include <cstdio>
#include <cstdlib>

#define Check(holds)                                                               \
  do {                                                                             \
    if (!(holds)) {                                                                \
      std::fprintf(stderr, "%s:%d: does not hold: %s\n", __FILE__, __LINE__, #holds); \
      std::abort();                                                                \
    }                                                                              \
  } while (false)
