#include "ast/text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace vell {

namespace {

// Small enough that a page with few made texts wastes little, large enough
// that a page with many asks for memory rarely.
constexpr size_t kChunk = 16 * 1024;

}  // namespace

char* TextArena::room(size_t size) {
  if (size > left_) {
    // A text longer than a quarter of the first chunk gets room of its own;
    // the current chunk keeps its room for the next short texts.
    if (size > kChunk / 4) return chunks_.emplace_back(size).data();
    // Mapped ones once the chunks hold the mapped size: a long page's texts
    // fill a few of them, in huge pages.
    const size_t chunk = pages::next_chunk(kChunk, held_);
    next_ = chunks_.emplace_back(chunk).data();
    held_ += chunk;
    left_ = chunk;
  }
  char* at = next_;
  next_ += size;
  left_ -= size;
  return at;
}

Text TextArena::keep(std::string_view text) {
  if (text.empty()) return Text();
  char* at = room(text.size());
  std::memcpy(at, text.data(), text.size());
  return Text::borrow(std::string_view(at, text.size()));
}

Text TextArena::keep_joined(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  if (size == 0) return Text();
  char* at = room(size);
  char* out = at;
  for (std::string_view piece : pieces) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
  return Text::borrow(std::string_view(at, size));
}

std::string_view TextArena::keep_source(std::string_view source) {
  // An empty text is kept as a literal: its bytes are still somewhere, and
  // a reader may hand them to memchr.
  source_ = source.empty() ? std::string_view("") : std::string_view(keep(source));
  return source_;
}

Text TextArena::text(std::string_view text) {
  const std::less<const char*> before;
  const char* begin = source_.data();
  const char* end = begin + source_.size();
  if (!text.empty() && !before(text.data(), begin) && !before(end, text.data() + text.size())) {
    return Text::borrow(text);
  }
  return keep(text);
}

}  // namespace vell
