// What the module's functions do once their arguments are plain C++ values.
// Nothing here knows about Python, so it runs with the interpreter lock
// released and can be unit-tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "registry/lib.h"

namespace vell::python {

inline constexpr std::string_view version_text = "0.1.0";

// A bad argument value; the binding layer raises it as ValueError.
struct ValueError {
  std::string message;
};

// A result text. A long one lives in a mapping of its own, in huge pages
// where the system gives them, instead of in the allocator's heap: a long
// result at the top of the heap makes the allocator hand the whole top back
// to the system when it is freed, and the next call then faults every page
// of its analysis in afresh, which costs more than the work itself on a
// machine where a page fault is slow.
class Text {
 public:
  Text() = default;
  Text(std::string text) : small_(std::move(text)) {}
  Text(Text&& other) noexcept;
  Text& operator=(Text&& other) noexcept;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text();

  // Room for `size` bytes, not yet written.
  static Text with_size(size_t size);
  // Room for at most `size` bytes, of which only the pages written to
  // take memory, when the room is large enough to be mapped (at least
  // `mapped_bytes`); none otherwise. `shrink` then gives the size written.
  static std::optional<Text> with_room(size_t size);
  void shrink(size_t size);
  static constexpr size_t mapped_bytes = size_t{1} << 20;

  // Hands the whole pages before `offset` back to the system: a long result
  // is turned into a str piece by piece, and the text it was read from need
  // not stay whole beside it. The bytes before `offset` must not be read
  // again; those from `offset` on stay.
  void release_before(size_t offset);
  // What is left of the text after release_before.
  std::string_view rest() const { return view().substr(kept_from_); }

  // Whether the text lives in a mapping of its own, not in the heap.
  bool mapped() const { return mapped_ != nullptr; }
  char* data() { return mapped_ != nullptr ? mapped_ : small_.data(); }
  std::string_view view() const {
    return mapped_ != nullptr ? std::string_view(mapped_, size_) : std::string_view(small_);
  }

 private:
  static Text with_size(size_t size, bool reserve);
  void release();

  std::string small_;
  char* mapped_ = nullptr;  // the text, inside the mapping
  void* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  size_t released_ = 0;  // bytes at the mapping's start already handed back
  size_t kept_from_ = 0;  // the first byte of the text not handed back
  size_t size_ = 0;
};

// Hands the whole pages of `text` from `released` to `offset` back to the
// system, as Text::release_before does for a mapped text: a long text read
// once, front to back, into another form need not stay whole beside it.
// Returns where the pages handed back now end, the `released` of the next
// call (0 the first time). The bytes there read as zeros afterwards, so none
// of them may be needed again; the string itself stays valid to free.
size_t release_read(std::string& text, size_t released, size_t offset);

// Hands the room the allocator's heap holds free back to the system. A call
// with a long result is worth the pages the next call faults in afresh.
void hand_back_heap();

// Where the piece of a long result text that starts at `at` (< size) ends,
// when the text is made into a Python str piece by piece: at most
// `piece_bytes` long, never inside a character, and either plain ASCII or
// one stretch where the other characters are (with the short ASCII runs
// between them), so that the interpreter's fast ASCII decoding serves all
// the rest.
inline constexpr size_t piece_bytes = 16 * 1024;
size_t piece_end(std::string_view text, size_t at);

// A long result text read once, before any of it is let go: whether it is
// well-formed UTF-8, which the interpreter decodes a piece at a time exactly
// as it decodes the whole; where its pieces end (piece_end), none when it is
// not, and which of them are plain ASCII (the rest are stretches of other
// characters); and the widest of the classes by which a str stores its
// characters (one byte for ASCII and for Latin-1, two below U+10000, four
// past it) that it holds, as that class's last code point, with where the
// first character of that class starts. A long result has a piece every
// few hundred bytes, so the flags are bits beside the ends.
struct Pieces {
  bool utf8 = true;
  std::vector<size_t> ends;
  std::vector<bool> ascii;
  char32_t widest = 0x7F;
  size_t widest_at = 0;
};
Pieces cut_pieces(std::string_view text);

// A piece of text already found to be UTF-8 as UTF-16 in the machine's own
// byte order, which the interpreter makes into a str faster than it decodes
// UTF-8 where other characters stand every few bytes. `out` has room for
// `piece.size()` units; returns how many were written.
size_t to_utf16(std::string_view piece, char16_t* out);

// "app" is the full builtin vocabulary, "core" its markup-only subset; the
// comparison is exact, so "Core" or " app" are refused. The registry is the
// process-wide one, never copied.
std::variant<const Registry*, ValueError> parse_level(std::string_view level);

// The diagnostics of `source` against `registry`, as the JSON array text.
Text check_json(std::string_view source, const Registry& registry);

// Refuses a name that no backend answers to.
std::optional<ValueError> check_backend(std::string_view backend);

// The compile result object text: diagnostics, then the emitted files.
Text compile_json(std::string_view source, std::string_view backend, const Registry& registry);

// The formatted or, with `canonical`, the canonical form of `source`; the
// lexer's findings are not part of the result.
std::string printed_text(std::string_view source, bool canonical);

// The fix result object text: codes, rounds, text.
std::string fix_json(std::string_view source, uint64_t max_rounds);

// The repair result object text: applied, reformatted, rounds, text.
std::string repair_json(std::string_view source, uint64_t max_rounds);

// The capabilities object text: the manifest of `source` analysed with the
// builtin vocabulary, and its policy for `backend` (any text).
std::string capabilities_json(std::string_view source, std::string_view backend);

// The builtin theme's stylesheet, or the error for a theme that ships none.
std::variant<std::string, ValueError> stylesheet_text();

// The language guide handed to a model.
std::string_view spec_text();

// One description line per listed tag the builtin vocabulary holds; every tag
// in byte order when no list is given.
std::string registry_text(const std::optional<std::vector<std::string>>& tags);

}  // namespace vell::python
