// The lines of one piece of a page as the parser reads them: lexed a stretch
// at a time as the reading reaches it, and each stretch given back once
// every line of it is read. A piece is one construct at the margin and all
// that belongs to it, which may be most of a page (a list of a hundred
// thousand rows); lexed whole, its lines and tokens were held at once
// beside the tree being built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "syntax/lib.h"

namespace vell {

// Gives back the room of `list`, which holds nothing the caller still
// reads, when it is past `room` bytes.
template <typename T, typename A>
void drop_room(std::vector<T, A>& list, size_t room) {
  if (list.capacity() * sizeof(T) > room) std::vector<T, A>().swap(list);
}

class PieceLines {
 public:
  // Starts the piece of `source` from the line start `from` to `to`, lexed
  // from `state`, which is left as it stands at `to` once the last line is
  // lexed. The lexer's findings go onto `found`, in the order of the lines.
  void start(std::string_view source, size_t from, size_t to, LexState* state, DiagnosticList* found);

  // Whether the piece has a line `i` (counted from its first), lexing up to
  // it. Only lines from the first not yet given back may be asked for.
  bool has(size_t i) {
    while (i >= end_ && from_ < to_) lex_stretch();
    return i < end_;
  }
  // How many lines it holds: those lexed and not given back.
  size_t held() const { return stretches_.empty() ? 0 : end_ - stretches_.front().first; }
  // Whether every line of the piece is lexed, and how many are.
  bool all_lexed() const { return from_ >= to_; }
  size_t lexed() const { return end_; }
  // Line `i`, which `has`. It stays where it is until given back.
  const Line& operator[](size_t i) {
    // Asked several times a line, mostly of the stretch asked last.
    if (i - near_first_ < near_count_) return near_lines_[i - near_first_];
    return find(i);
  }

  // Gives back the stretches whose every line is before line `i`: no
  // reference to one of their lines or tokens is held any more.
  void give_back_before(size_t i) {
    if (i >= front_end_) give_back(i);
  }
  // Ends the piece, giving back every stretch and, where more than `room`
  // bytes, their lists' room too.
  void clear(size_t room);

 private:
  struct Stretch {
    size_t first = 0;  // the number in the piece of its first line
    LexResult lexed;
  };
  void lex_stretch();
  const Line& find(size_t i);
  void give_back(size_t i);
  void set_front_end();

  std::string_view source_;
  size_t from_ = 0;  // where the part of the piece not yet lexed starts
  size_t to_ = 0;
  LexState* state_ = nullptr;
  DiagnosticList* found_ = nullptr;
  // A deque, so that lexing a stretch moves none before it.
  std::deque<Stretch> stretches_;
  size_t end_ = 0;   // the lines lexed so far
  size_t front_end_ = SIZE_MAX;  // the end of the first stretch held, if any
  size_t near_ = 0;  // the stretch of the line found last: the next is most often in it
  // Its lines, while it is held.
  const Line* near_lines_ = nullptr;
  size_t near_first_ = 0;
  size_t near_count_ = 0;
  // A stretch given back, kept for its lists' room.
  std::deque<Stretch> spare_;
};

}  // namespace vell
