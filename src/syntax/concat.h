// Message texts are assembled from borrowed pieces in one allocation; this
// also keeps g++ 12's false -Wrestrict on chained std::string + quiet.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vell {

inline std::string concat(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) out.append(part);
  return out;
}

// The same pieces appended to a text being written, with no text between.
inline void append_concat(std::string& out, std::initializer_list<std::string_view> parts) {
  size_t size = out.size();
  for (std::string_view part : parts) size += part.size();
  if (size > out.capacity()) out.reserve(size > 2 * out.capacity() ? size : 2 * out.capacity());
  for (std::string_view part : parts) out.append(part);
}

}  // namespace vell
