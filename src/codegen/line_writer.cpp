#include "codegen/line_writer.h"

namespace vell {

LineWriter::LineWriter(std::string_view unit, size_t base) : unit_(unit), depth_(base) {}

void LineWriter::write_indent() {
  if (in_line_) return;
  // Every line starts with its indentation: one copy of a run kept as long
  // as the deepest line so far, not one append per level.
  const size_t width = depth_ * unit_.size();
  while (indentation_.size() < width) indentation_ += unit_;
  out_.append(indentation_, 0, width);
  in_line_ = true;
}

void LineWriter::line(std::string_view text) {
  if (!text.empty() || in_line_) {
    write_indent();
    out_ += text;
  }
  end();
}

void LineWriter::blank() { line({}); }

std::string& LineWriter::begin() {
  write_indent();
  return out_;
}

void LineWriter::check_budget() {
  if (budget_ != nullptr && !budget_->fits(taken_ + out_.size())) {
    out_.clear();
    out_.shrink_to_fit();
  }
}

void LineWriter::end() {
  out_ += '\n';
  ++line_;
  in_line_ = false;
  check_budget();
}

void LineWriter::raw(std::string_view text) {
  if (!spent()) {
    out_ += text;
    check_budget();
  }
  size_t newline = text.rfind('\n');
  if (newline == std::string_view::npos) {
    if (!text.empty()) in_line_ = true;
    return;
  }
  for (const char c : text) line_ += c == '\n';
  in_line_ = newline + 1 < text.size();
}

std::string LineWriter::take() {
  taken_ += out_.size();
  std::string out = std::move(out_);
  out_.clear();
  in_line_ = false;
  return out;
}

}  // namespace vell
