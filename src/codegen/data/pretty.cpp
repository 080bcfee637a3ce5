/*
 * Writes JSON text straight into one growing buffer, in plain form or already escaped for use
 * inside another JSON string. Each value first lets `element` place the comma, line end and indent
 * it needs, then asks for room for its worst case, writes through the pointer and counts only the
 * bytes used. A stack with one flag per open container gives both the depth and whether a comma is
 * due. In the escaped form the extra bytes are counted along the way, so that the plain length is
 * known without a second pass.
 */
#include "codegen/data/pretty.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codegen/json_text.h"

namespace vell::data {

namespace {

// A text is written a piece of this many bytes at a time, each into room
// for its worst escape (six bytes a byte), so that a long text needs
// neither a pass to measure it nor room for six times all of it.
constexpr size_t piece_size = 16 * 1024;

}  // namespace

// At least doubles the room, so that many small pieces cost few reallocations.
template <ContentsForm Form>
void BasicPrettyJson<Form>::grow(size_t n) {
  const size_t capacity = std::max({capacity_ * 2, size_ + n, size_t{256}});
  char* grown = static_cast<char*>(std::realloc(out_.get(), capacity));
  // When realloc fails the old block is still valid and still owned by `out_`, so throwing here
  // leaks nothing.
  if (grown == nullptr) throw std::bad_alloc();
  (void)out_.release();
  // The old pointer had to be released first: realloc has already dealt with that block, and reset
  // would free it a second time.
  out_.reset(grown);
  capacity_ = capacity;
}

// Leaves the buffer empty but does not touch the container stack, so the containers should be
// closed before the text is taken.
template <ContentsForm Form>
std::string BasicPrettyJson<Form>::take(std::string_view tail) {
  std::string text;
  text.reserve(size_ + 6 * tail.size());
  text.append(out_.get(), size_);
  if constexpr (escaped_ != 0) {
    const size_t start = text.size();
    text.resize(start + 6 * tail.size());
    // The tail was given room for six bytes a byte; this cuts the text back to where the escaper
    // stopped.
    text.resize(static_cast<size_t>(json::write_escaped_at(text.data() + start, tail) - text.data()));
  } else {
    text.append(tail);
  }
  out_.reset();
  size_ = 0;
  added_ = 0;
  capacity_ = 0;
  return text;
}

template <ContentsForm Form>
void BasicPrettyJson<Form>::put_string(std::string_view text) {
  if constexpr (escaped_ != 0) {
    // The quotes, and each escape the text needs, escaped once more.
    size_t added = 2;
    if (text.size() <= piece_size) {
      char* at = room(7 * text.size() + 4);
      char* end = json::write_escaped_twice_at(at + 2, text, added);
      std::memcpy(at, "\\\"", 2);
      std::memcpy(end, "\\\"", 2);
      size_ += static_cast<size_t>(end + 2 - at);
    } else {
      put("\\\"");
      // A piece may end inside a character of several bytes, so this relies on an escaper that
      // needs no more than the bytes it is given.
      for (size_t from = 0; from < text.size(); from += piece_size) {
        const std::string_view piece = text.substr(from, piece_size);
        char* at = room(7 * piece.size());
        size_ += static_cast<size_t>(json::write_escaped_twice_at(at, piece, added) - at);
      }
      put("\\\"");
    }
    added_ += added;
    return;
  }
  if (text.size() <= piece_size) {
    char* at = room(6 * text.size() + 2);
    size_ += static_cast<size_t>(json::write_string_at(at, text) - at);
    return;
  }
  put("\"");
  for (size_t from = 0; from < text.size(); from += piece_size) {
    const std::string_view piece = text.substr(from, piece_size);
    char* at = room(6 * piece.size());
    size_ += static_cast<size_t>(json::write_escaped_at(at, piece) - at);
  }
  put("\"");
}

// Takes over from `new_line` when a line's start exceeds the 64 bytes copied there: in plain form
// without a comma, depth 31 needs 63 bytes and stays there, depth 32 needs 65 and comes here.
template <ContentsForm Form>
void BasicPrettyJson<Form>::deep_line(size_t depth, bool comma) {
  const size_t lead = (comma ? 2 : 1) + escaped_;
  char* at = room(lead + 2 * depth);
  std::memcpy(at, line_starts.text[escaped_] + (comma ? 0 : 1), lead);
  std::memset(at + lead, ' ', 2 * depth);
  size_ += lead + 2 * depth;
  added_ += escaped_;
}

template <ContentsForm Form>
void BasicPrettyJson<Form>::begin_object() {
  element();
  put("{");
  filled_.push_back(0);
}

template <ContentsForm Form>
void BasicPrettyJson<Form>::begin_array() {
  element();
  put("[");
  filled_.push_back(0);
}

// The container is popped before the line is started, so the bracket gets the indent of the line
// that opened it. An empty one starts no line and stays `{}` or `[]`.
template <ContentsForm Form>
void BasicPrettyJson<Form>::close(char bracket) {
  const bool filled = filled_.back() != 0;
  filled_.pop_back();
  if (filled) new_line(filled_.size(), false);
  put(std::string_view(&bracket, 1));
}

template <ContentsForm Form>
void BasicPrettyJson<Form>::end_object() { close('}'); }
template <ContentsForm Form>
void BasicPrettyJson<Form>::end_array() { close(']'); }

template <ContentsForm Form>
void BasicPrettyJson<Form>::string(std::string_view text) {
  element();
  put_string(text);
}

template <ContentsForm Form>
void BasicPrettyJson<Form>::number(double value) {
  element();
  std::string number;
  json::write_double(number, value);
  put(number);
}

template <ContentsForm Form>
void BasicPrettyJson<Form>::boolean(bool value) {
  element();
  put(value ? "true" : "false");
}

template <ContentsForm Form>
void BasicPrettyJson<Form>::null() {
  element();
  put("null");
}

// A flag has no value of its own; its presence is written as true.
template <ContentsForm Form>
void BasicPrettyJson<Form>::value(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Str:
    case Value::Kind::Word:
    case Value::Kind::Binding: string(value.text); break;
    case Value::Kind::Number: number(value.number); break;
    case Value::Kind::Bool: boolean(value.boolean); break;
    case Value::Kind::Flag: boolean(true); break;
  }
}

// The header declares both forms as extern templates, so their out-of-line members must be
// instantiated here or users would fail to link.
template class BasicPrettyJson<ContentsForm::Plain>;
template class BasicPrettyJson<ContentsForm::JsonEscaped>;

}  // namespace vell::data
