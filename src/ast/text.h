// The texts of a parsed page: views into text the document owns, so that a
// node holds no string of its own and copying a tree copies no text.
#pragma once

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/pages.h"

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
  constexpr std::string_view view() const { return *this; }

 private:
  struct Borrowed {};
  constexpr Text(std::string_view text, Borrowed) : std::string_view(text) {}
};

// A text that may be missing, in the two words of the text itself: a
// missing one has no data pointer, and an empty one that is there points at
// an empty literal. Reads as a std::optional<Text>; the text is replaced
// whole, through assignment, so that it cannot be made missing by writing
// an empty view into it.
class MaybeText {
 public:
  constexpr MaybeText() = default;
  constexpr MaybeText(std::nullopt_t) {}
  constexpr MaybeText(Text text) : text_(text.data() != nullptr ? text : Text("")) {}
  constexpr MaybeText(const std::optional<Text>& text) : MaybeText(text ? MaybeText(*text) : MaybeText()) {}
  template <size_t N>
  constexpr MaybeText(const char (&literal)[N]) : MaybeText(Text(literal)) {}

  constexpr bool has_value() const { return text_.data() != nullptr; }
  constexpr explicit operator bool() const { return has_value(); }
  constexpr const Text& operator*() const { return text_; }
  constexpr const Text* operator->() const { return &text_; }
  constexpr operator std::optional<Text>() const { return has_value() ? std::optional<Text>(text_) : std::nullopt; }

  friend constexpr bool operator==(const MaybeText& a, const MaybeText& b) {
    return a.has_value() == b.has_value() && a.text_ == b.text_;
  }
  friend constexpr bool operator==(const MaybeText& a, std::nullopt_t) { return !a.has_value(); }
  template <typename S>
    requires(std::convertible_to<const S&, std::string_view> && !std::same_as<S, MaybeText>)
  friend constexpr bool operator==(const MaybeText& a, const S& b) {
    return a.has_value() && a.text_ == std::string_view(b);
  }
  template <typename S>
  friend constexpr bool operator==(const MaybeText& a, const std::optional<S>& b) {
    return b ? a == *b : !a.has_value();
  }

 private:
  Text text_;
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

  std::vector<pages::Room> chunks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  size_t held_ = 0;  // bytes of the shared chunks
  std::string_view source_;
};

}  // namespace vell
