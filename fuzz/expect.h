// A property every input must keep. A broken one aborts, so libFuzzer saves
// the input and prints the stack, as for a sanitizer report.
#pragma once

#include <cstdio>
#include <cstdlib>

#define VELL_EXPECT(condition)                                              \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "property broken: %s (%s:%d)\n", #condition,     \
                   __FILE__, __LINE__);                                     \
      std::abort();                                                         \
    }                                                                       \
  } while (0)
