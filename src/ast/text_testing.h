// Texts for hand-built test documents: a test that makes a text at run time
// keeps it here, as the parser keeps the texts it makes in the document.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ast/text.h"

namespace vell {

inline Text kept_text(std::string_view text) {
  thread_local TextArena arena;
  return arena.keep(text);
}

// Lets a test compare a node's texts with a list of expected strings.
inline bool operator==(const std::vector<Text>& texts, const std::vector<std::string>& expected) {
  return std::equal(texts.begin(), texts.end(), expected.begin(), expected.end(),
                    [](std::string_view a, std::string_view b) { return a == b; });
}

}  // namespace vell
