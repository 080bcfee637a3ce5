#include "parser/lines.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vell {

namespace {

// A stretch is lexed once it is reached: about as long as most pieces, so
// that a usual page is lexed a piece at a time as before, and short enough
// that the lines and tokens of a long piece are never held at once. The
// fuzzing and sanitizer build makes them short, so that the short pages it
// runs cross from one to the next.
#ifndef VELL_STRETCH_BYTES
#define VELL_STRETCH_BYTES (64 * 1024)
#endif
constexpr size_t kStretchBytes = VELL_STRETCH_BYTES;

// The room a spare stretch's lists keep for the next one.
constexpr size_t kSpareRoom = 256 * 1024;

void empty(LexResult& lexed, size_t room) {
  lexed.lines.clear();
  lexed.tokens.clear();
  lexed.diagnostics.clear();
  lexed.decoded.clear();
  drop_room(lexed.lines, room);
  drop_room(lexed.tokens, room);
  drop_room(lexed.diagnostics, room);
  drop_room(lexed.token_ranges, room);
}

}  // namespace

void PieceLines::start(std::string_view source, size_t from, size_t to, LexState* state,
                       DiagnosticList* found) {
  source_ = source;
  from_ = from;
  to_ = to;
  state_ = state;
  found_ = found;
  end_ = 0;
  near_ = 0;
  near_count_ = 0;
  // Lexed at once even when empty, as the lexer closes the source's last
  // line however short.
  lex_stretch();
}

void PieceLines::lex_stretch() {
  Stretch& stretch = stretches_.emplace_back();
  if (!spare_.empty()) {
    stretch = std::move(spare_.back());
    spare_.pop_back();
  }
  stretch.first = end_;
  LexResult& lexed = stretch.lexed;
  const size_t to = std::min(lex_line_end(source_, from_, kStretchBytes), to_);
  lex_range(source_, from_, to, *state_, lexed);
  // Its room for the token ranges is read by lex_range alone.
  drop_room(lexed.token_ranges, kSpareRoom);
  // A page of stray bytes has a finding per byte: the first list is taken
  // whole rather than moved a finding at a time into another.
  if (found_->empty()) {
    found_->swap(lexed.diagnostics);
  } else {
    found_->insert(found_->end(), std::make_move_iterator(lexed.diagnostics.begin()),
                   std::make_move_iterator(lexed.diagnostics.end()));
    lexed.diagnostics.clear();
  }
  end_ += lexed.lines.size();
  from_ = to;
  if (stretches_.size() == 1) set_front_end();
}

const Line& PieceLines::find(size_t i) {
  has(i);
  near_ = std::min(near_, stretches_.size() - 1);
  while (near_ > 0 && i < stretches_[near_].first) --near_;
  while (near_ + 1 < stretches_.size() && i >= stretches_[near_ + 1].first) ++near_;
  const Stretch& stretch = stretches_[near_];
  near_lines_ = stretch.lexed.lines.data();
  near_first_ = stretch.first;
  near_count_ = stretch.lexed.lines.size();
  return near_lines_[i - near_first_];
}

void PieceLines::give_back(size_t i) {
  size_t given = 0;
  while (!stretches_.empty() && stretches_.front().first + stretches_.front().lexed.lines.size() <= i) {
    Stretch& front = stretches_.front();
    if (spare_.empty()) {
      empty(front.lexed, kSpareRoom);
      spare_.push_back(std::move(front));
    }
    stretches_.pop_front();
    ++given;
  }
  near_ = near_ >= given ? near_ - given : 0;
  if (given > 0) near_count_ = 0;
  set_front_end();
}

void PieceLines::set_front_end() {
  front_end_ = stretches_.empty() ? SIZE_MAX : stretches_.front().first + stretches_.front().lexed.lines.size();
}

void PieceLines::clear(size_t room) {
  while (!stretches_.empty()) {
    if (spare_.empty()) spare_.push_back(std::move(stretches_.front()));
    stretches_.pop_front();
  }
  for (Stretch& stretch : spare_) empty(stretch.lexed, room);
  if (room == 0) spare_.clear();
  end_ = 0;
  near_ = 0;
  near_count_ = 0;
  front_end_ = SIZE_MAX;
}

}  // namespace vell
