// The texts of a parsed page: views into text the document owns, so that a
// node holds no string of its own and copying a tree copies no text.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

// A view into text that lives as long as the document it is put in: the
// page's source, a string literal, or a document's TextArena. It reads as a
// std::string_view. It cannot be made from a std::string, whose buffer a
// node would outlive: a text the compiler makes goes through
// TextArena::keep, and a view of text known to outlive the node through
// Text::borrow, which names the promise where it is made.
class Text : public std::string_view {
 public:
  constexpr Text() = default;
  template <size_t N>
  constexpr Text(const char (&literal)[N]) : std::string_view(literal, N - 1) {}
  Text(const std::string&) = delete;
  Text(std::string&&) = delete;

  static constexpr Text borrow(std::string_view text) { return Text(text, Borrowed{}); }
  std::string_view view() const { return *this; }

 private:
  struct Borrowed {};
  constexpr Text(std::string_view text, Borrowed) : std::string_view(text) {}
};

// Joining a text with a string makes a string, as joining two strings does.
inline std::string operator+(std::string lhs, const Text& rhs) { return lhs.append(rhs); }
inline std::string operator+(const char* lhs, const Text& rhs) { return std::string(lhs).append(rhs); }
inline std::string operator+(char lhs, const Text& rhs) { return std::string(1, lhs).append(rhs); }
inline std::string operator+(const Text& lhs, std::string_view rhs) { return std::string(lhs).append(rhs); }
inline std::string operator+(const Text& lhs, const char* rhs) { return std::string(lhs).append(rhs); }
inline std::string operator+(const Text& lhs, char rhs) { return std::string(lhs) + rhs; }

// Holds a document's texts: the source it was parsed from, when the
// document keeps its own copy, and every text the compiler makes (decoded
// escapes, substituted parameters, joined words). Texts are kept in chunks
// that never move or shrink, so views into them stay valid for the arena's
// life, also when the document holding it is moved.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of `text` that lives as long as the arena.
  Text keep(std::string_view text);
  // The concatenation of `pieces`, kept.
  Text keep_joined(std::initializer_list<std::string_view> pieces);
  // Keeps a copy of `source` as the text views may borrow from.
  std::string_view keep_source(std::string_view source);
  // Borrows `source`, which the caller keeps alive as long as the arena.
  void borrow_source(std::string_view source) { source_ = source; }
  // A view of `text`: borrowed when it lies inside the source, else kept.
  Text text(std::string_view text);

 private:
  char* room(size_t size);

  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  std::string_view source_;
};

}  // namespace vell
