// For tests that bound the page faults of a call repeated: whether huge
// pages are given where asked for, and the faults so far.
#pragma once

#include <fstream>
#include <string>

#include <sys/resource.h>

namespace vell::testing {

inline bool huge_pages_on_request() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  return std::getline(setting, line) && line.find("[never]") == std::string::npos;
}

inline long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace vell::testing
