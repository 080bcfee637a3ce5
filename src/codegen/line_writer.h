// Generated code written line by line at a tracked indentation. A wrapper
// (an `if=` condition, a list's row template) opens a block and writes its
// contents one level deeper from the start, so nesting never re-indents text
// already written; the writer also knows the 0-based index of the line the
// next write starts, so a line map is "mark(source line)" before a node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/budget.h"

namespace vell {

class LineWriter {
 public:
  // `unit` is one level of indentation; `base` levels stand before every line.
  explicit LineWriter(std::string_view unit = "  ", size_t base = 0);

  // One whole line: the indentation, `text` and "\n". An empty `text` gives
  // an empty line without indentation. `text` holds no line end.
  void line(std::string_view text);
  void blank();

  // A line written in pieces: begin() writes the indentation (once, at the
  // start of a line) and returns the text to append to; end() ends the line.
  std::string& begin();
  void end();

  // Text that may span lines, written as is (no indentation is added to its
  // lines); the line count follows every "\n" in it.
  void raw(std::string_view text);

  void indent(size_t levels = 1) { depth_ += levels; }
  void dedent(size_t levels = 1) { depth_ = levels > depth_ ? 0 : depth_ - levels; }
  size_t depth() const { return depth_; }

  // One level deeper for the guard's lifetime.
  class Block {
   public:
    explicit Block(LineWriter& writer) : writer_(writer) { writer_.indent(); }
    ~Block() { writer_.dedent(); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

   private:
    LineWriter& writer_;
  };

  // The 0-based index of the line the next write starts (or continues).
  uint32_t current_line() const { return line_; }
  // Records (current_line(), source_line) in the line map.
  void mark(uint32_t source_line) { marks_.emplace_back(line_, source_line); }
  const std::vector<std::pair<uint32_t, uint32_t>>& marks() const { return marks_; }

  // From now on everything written counts against `budget` (with what was
  // taken before): once it is spent, the writer drops the text it holds and
  // whatever comes after, keeping only the line count, so memory stays
  // within the budget. A backend asks spent() to stop its walk early.
  void limit_to(OutputBudget& budget) { budget_ = &budget; }
  bool spent() const { return budget_ != nullptr && budget_->exceeded(); }

  const std::string& text() const { return out_; }
  // The text written so far; the writer is empty afterwards, its line count
  // and marks stay (the text goes on elsewhere).
  std::string take();
  void reserve(size_t bytes) { out_.reserve(bytes); }

 private:
  void write_indent();
  void check_budget();

  std::string out_;
  std::string unit_;
  std::string indentation_;  // unit_ repeated for the deepest line so far
  size_t depth_;
  uint32_t line_ = 0;
  bool in_line_ = false;  // the current line has been begun
  OutputBudget* budget_ = nullptr;
  uint64_t taken_ = 0;    // bytes handed out by take()
  std::vector<std::pair<uint32_t, uint32_t>> marks_;
};

}  // namespace vell
