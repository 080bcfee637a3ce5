#include "fmt/print.h"

#include <algorithm>
#include <array>
#include <span>

#include "fmt/tokens.h"
#include "registry/lib.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

// The lexer reads past one at the very start of a source.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_directive_line(const Line& line) {
  return !line.tokens.empty() && line.tokens[0].kind == TokenKind::Word &&
         directive_rank(line.tokens[0].text).has_value();
}

std::optional<std::string_view> first_word(const Line& line) {
  if (line.tokens.empty() || line.tokens[0].kind != TokenKind::Word) return std::nullopt;
  return line.tokens[0].text;
}

// Nesting by indentation, as the parser nests: a line's parent is the
// nearest line above it that is indented less. The stack outlives a piece;
// a piece begins at the margin, where it empties anyway.
void layout_lines(std::span<const Line> lines, std::vector<NestEntry>& stack, std::vector<LineLayout>& layouts) {
  layouts.assign(lines.size(), LineLayout{});
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    while (!stack.empty() && stack.back().indent >= line.indent) stack.pop_back();
    LineLayout& layout = layouts[i];
    NestEntry entry;
    entry.indent = line.indent;
    entry.word = first_word(line);
    NestEntry* parent = stack.empty() ? nullptr : &stack.back();
    if (parent == nullptr) {
      // A line indented under nothing starts a run the parser sets aside as
      // unexpected indentation; it keeps an indentation so that it stays one.
      layout.depth = line.indent > 0 ? 1 : 0;
    } else {
      layout.depth = parent->content ? parent->child_depth : parent->depth + 1;
      layout.parent = parent->word;
      layout.verbatim = parent->content;
      if (parent->block != BlockMode::Normal) {
        if (!parent->base) parent->base = line.indent;
        entry.block = BlockMode::Inside;
        entry.base = parent->base;
        layout.extra = line.indent > *parent->base ? line.indent - *parent->base : 0;
        layout.shallow = line.indent < *parent->base;
      }
    }
    entry.depth = layout.depth;
    const bool inherited = parent != nullptr && parent->content;
    bool owns_region = false;
    if (!inherited && entry.word) {
      const std::string_view w = *entry.word;
      owns_region = w == "faq" || w == "tier" || w == "raw" || w == "js";
    }
    entry.content = owns_region || inherited;
    entry.child_depth = inherited ? parent->child_depth : layout.depth + 1;
    if (owns_region) {
      // Content lines keep their indentation beyond the first of them, as
      // block bodies do: the parser stores both that way.
      entry.block = BlockMode::Opener;
      entry.base.reset();
    }
    stack.push_back(entry);
  }
}

// Reads one mutation line into its cells; none when the line does not fit
// the columns. A colon must join two pieces of the rest, so that moving the
// cells around keeps every `key:value` pair together.
std::optional<MutationRow> read_row(const Line& line) {
  const std::span<const Token> tokens = line.tokens;
  // The parser names the mutation by its first token; a row that moved
  // another token to the front would rename it.
  if (tokens.empty() || tokens[0].kind != TokenKind::Word) return std::nullopt;
  MutationRow row;
  bool glue = false;
  bool last_was_rest = false;
  const auto add_rest = [&](std::string piece, size_t i) {
    const bool url = glue && i >= 2 && glue_makes_url(tokens[i - 2], tokens[i]);
    if (glue && !url) {
      row.rest.back() += piece;
    } else {
      row.rest.push_back(std::move(piece));
    }
    glue = false;
    last_was_rest = true;
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    bool to_rest = false;
    switch (token.kind) {
      case TokenKind::Word:
        if (i == 0) {
          row.name = token.text;
        } else if (row.method.empty() &&
                   std::all_of(token.text.begin(), token.text.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
          row.method = token.text;
        } else {
          to_rest = true;
        }
        break;
      case TokenKind::Route:
        if (row.path.empty()) {
          row.path = token.text;
        } else {
          to_rest = true;
        }
        break;
      case TokenKind::Binding:
        if (!row.body) {
          row.body = print_token(token, false, false);
        } else {
          to_rest = true;
        }
        break;
      case TokenKind::Colon:
        // After a route the colon would become part of it.
        if (!last_was_rest || glue || tokens[i - 1].kind == TokenKind::Route) return std::nullopt;
        row.rest.back() += ':';
        glue = true;
        continue;
      default:
        to_rest = true;
        break;
    }
    if (to_rest) {
      add_rest(print_token(token, false, false), i);
    } else {
      if (glue) return std::nullopt;
      last_was_rest = false;
    }
  }
  if (row.name.empty() || row.method.empty() || row.path.empty()) return std::nullopt;
  return row;
}

// Aligns the cells of each run of mutation lines into columns; the aligned
// text becomes the line's override.
// One long cell pads every other row of its run to its width: a hostile
// name of a hundred thousand characters over as many rows made the printed
// text the square of the source. A run whose padding would be more than
// this many times its own text is printed as written, as a run that does
// not read as mutations is; a run written by hand pads far less.
constexpr size_t kPaddingPerByte = 8;

bool padding_fits(const std::vector<std::vector<std::string>>& rows, const std::vector<size_t>& widths) {
  size_t text = 0;
  size_t padding = 0;
  for (const auto& cells : rows) {
    for (size_t c = 0; c < cells.size(); ++c) {
      const size_t count = unicode::char_count(cells[c]);
      text += cells[c].size();
      if (c + 1 < cells.size()) padding += widths[c] - count;
    }
  }
  return padding <= kPaddingPerByte * text;
}

void align_mutations(std::span<const Line> lines, const std::vector<LineLayout>& layouts,
                     std::vector<std::optional<std::string>>& overrides) {
  // Only a `data` directive at the margin has mutation lines; under an
  // element, `data` is a tag like any other and its lines are elements,
  // whose tokens must keep their order.
  const auto in_run = [&](size_t i) {
    return layouts[i].parent == "data" && layouts[i].depth == 1 && !layouts[i].verbatim;
  };
  for (size_t first = 0; first < lines.size();) {
    if (!in_run(first)) {
      ++first;
      continue;
    }
    size_t last = first + 1;
    while (last < lines.size() && in_run(last)) ++last;
    std::vector<std::vector<std::string>> rows;
    rows.reserve(last - first);
    bool valid = true;
    for (size_t i = first; i < last && valid; ++i) {
      std::optional<MutationRow> row = read_row(lines[i]);
      if (!row) {
        valid = false;
        break;
      }
      std::vector<std::string> cells = {std::string(row->name), std::string(row->method),
                                        std::string(row->path), row->body.value_or("")};
      if (!row->rest.empty()) {
        std::string joined;
        for (const std::string& piece : row->rest) {
          if (!joined.empty()) joined.push_back(' ');
          joined += piece;
        }
        cells.push_back(std::move(joined));
      }
      while (!cells.empty() && cells.back().empty()) cells.pop_back();
      rows.push_back(std::move(cells));
    }
    std::vector<size_t> widths;
    if (valid) {
      for (const auto& cells : rows) {
        if (widths.size() < cells.size()) widths.resize(cells.size(), 0);
        for (size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], unicode::char_count(cells[c]));
      }
      valid = padding_fits(rows, widths);
    }
    if (valid) {
      for (size_t r = 0; r < rows.size(); ++r) {
        const auto& cells = rows[r];
        std::string text;
        for (size_t c = 0; c < cells.size(); ++c) {
          if (c > 0) text.push_back(' ');
          text += cells[c];
          if (c + 1 < cells.size()) text.append(widths[c] - unicode::char_count(cells[c]), ' ');
        }
        overrides[first + r] = std::move(text);
      }
    }
    first = last;
  }
}

// The line writer, with the block state the lexer will see when it reads
// the output: a verbatim line must stay inside the block it was in, and a
// comment or a line that closed a block must close it again. Every group of
// the canonical form begins at the margin, where that state starts afresh,
// so the groups may be written into separate texts.
class Writer {
 public:
  Writer(std::string& out, bool canonical)
      : out_(&out), canonical_(canonical), tags_(Registry::shared_builtin()) {}

  void into(std::string& out) { out_ = &out; }

  void line(const Line& line, const LineLayout& layout, const std::optional<std::string>& override, bool flagged) {
    size_t spaces = 2 * layout.depth + layout.extra;
    // A block opened by a line shallower than its region's first line would
    // hold the lines after it only if it stood less deep than they do: it
    // takes the one column left between the region's owner and its lines.
    // Read as the lexer will read the written line: a line of a block was
    // never lexed, and bytes that start no token may come before its first
    // word. Asked only of a line that the lexer will lex.
    const auto opens = [&] { return line.block ? opens_block(line.text) : opens_block(line.tokens); };
    if (layout.verbatim && layout.shallow && spaces > 0 && !inside_block(spaces - 1) && opens()) --spaces;
    if (!inside_block(spaces)) {
      open_ = opens();
      width_ = spaces;
    }
    emit_line(*out_, line, spaces, layout.verbatim,
              override ? std::optional<std::string_view>(*override) : std::nullopt, flagged, tags_,
              canonical_);
  }

  void comment(std::string_view text, size_t spaces) {
    // The source's comment closed any block above it; so does the copy.
    if (open_ && spaces > width_) spaces = width_;
    open_ = false;
    out_->append(spaces, ' ');
    *out_ += text;
    out_->push_back('\n');
  }

 private:
  bool inside_block(size_t spaces) const { return open_ && spaces > width_; }

  std::string* out_;
  bool canonical_;
  // Every line asks whether its first word is a text tag.
  TagIndex tags_;
  bool open_ = false;
  size_t width_ = 0;
};

// The printer of one call, fed the source a piece at a time: what it keeps
// between pieces is the nesting stack, the writer's block state, the
// comments waiting for the line after them and, in canonical form, the
// hoisted directive groups; a piece's tokens are gone when the next is lexed.
class Printer {
 public:
  Printer(std::string_view source, bool canonical, std::string& out)
      : source_(source), canonical_(canonical), out_(out), writer_(out, canonical), begin_(out.size()) {}

  // The lexer's lines of the source's bytes [from, to), the first physical
  // line of which is numbered `number`; the lexer's findings from
  // `first_finding` on are this piece's.
  void piece(const LexResult& lexed, size_t first_finding, size_t from, size_t to, uint64_t number) {
    lines_ = lexed.lines;
    // A tab in the indentation is mended by printing the line; any other
    // finding leaves the line as the author wrote it.
    flagged_.assign(lines_.size(), false);
    for (size_t k = first_finding; k < lexed.diagnostics.size(); ++k) {
      const Diagnostic& d = lexed.diagnostics[k];
      if (d.code_id == Code::VELL0001) continue;
      const auto at = std::lower_bound(lines_.begin(), lines_.end(), d.span.line,
                                       [](const Line& line, uint32_t n) { return line.number < n; });
      if (at != lines_.end() && at->number == d.span.line) flagged_[static_cast<size_t>(at - lines_.begin())] = true;
    }
    layout_lines(lines_, stack_, layouts_);
    overrides_.assign(lines_.size(), std::nullopt);
    if (canonical_) {
      canonical_lines();
    } else {
      align_mutations(lines_, layouts_, overrides_);
      formatted_items(from, to, number);
    }
  }

  void finish() {
    if (canonical_) {
      size_t size = 0;
      for (const std::string& group : hoisted_) size += group.size();
      if (size == 0) return;
      std::string directives;
      directives.reserve(size);
      for (const std::string& group : hoisted_) directives += group;
      out_.insert(lead_end_, directives);
    } else {
      release_held(std::nullopt);
    }
  }

 private:
  struct Next {
    size_t spaces;
    bool leads_body;
  };

  bool written() const { return out_.size() > begin_; }

  void write_line(size_t i) { writer_.line(lines_[i], layouts_[i], overrides_[i], flagged_[i]); }

  // Lines indented under nothing lead, in source order: after the
  // directives they would be read as a directive's own lines. Then each
  // top-level line starts a group, a directive's hoisted into the text of
  // its rank, in source order within it.
  void canonical_lines() {
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (layouts_[i].depth == 0) {
        if (!seen_top_) lead_end_ = out_.size();
        seen_top_ = true;
        const std::optional<unsigned> rank =
            is_directive_line(lines_[i]) ? directive_rank(lines_[i].tokens[0].text) : std::nullopt;
        writer_.into(rank ? hoisted_[*rank] : out_);
      }
      write_line(i);
    }
  }

  // One item per physical line of the piece: its lexer line, a comment or a
  // blank line; any other line gives none. Blank lines at the end only owe
  // a separator that nothing follows.
  void formatted_items(size_t from, size_t to, uint64_t number) {
    size_t next = 0;
    for (size_t at = from; at < to; ++number) {
      const size_t newline = source_.find('\n', at);
      const size_t end = newline == std::string_view::npos ? source_.size() : newline;
      if (next < lines_.size() && lines_[next].number == number) {
        formatted_line(next++);
      } else {
        std::string_view piece = source_.substr(at, end - at);
        if (at == 0 && piece.starts_with(byte_order_mark)) piece.remove_prefix(byte_order_mark.size());
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        const std::string_view trimmed = unicode::trim(piece);
        if (trimmed.size() >= 2 && trimmed.starts_with("//")) {
          held_.push_back(PrintItem{PrintItem::Kind::Comment, 0, trimmed});
        } else if (trimmed.empty()) {
          if (!held_.empty()) {
            held_.push_back(PrintItem{PrintItem::Kind::Blank, 0, {}});
          } else if (written()) {
            pending_ = true;
          }
        }
      }
      if (newline == std::string_view::npos) break;
      at = newline + 1;
    }
  }

  bool leads_body(size_t i) const { return layouts_[i].depth == 0 && !is_directive_line(lines_[i]); }

  void formatted_line(size_t i) {
    release_held(Next{2 * layouts_[i].depth, leads_body(i)});
    if (leads_body(i) && written() && !separated_) {
      out_.push_back('\n');
      separated_ = true;
    } else if (pending_) {
      out_.push_back('\n');
    }
    write_line(i);
    pending_ = false;
  }

  // The comments (and the blank lines among them) held until the line after
  // them was known: they are indented like it, and the one separator goes
  // before them when that line leads the body.
  void release_held(std::optional<Next> next) {
    for (const PrintItem& item : held_) {
      if (item.kind == PrintItem::Kind::Blank) {
        if (written()) pending_ = true;
        continue;
      }
      if (written() && !separated_ && next && next->leads_body) {
        out_.push_back('\n');
        separated_ = true;
      } else if (pending_) {
        out_.push_back('\n');
      }
      writer_.comment(item.comment, next ? next->spaces : 0);
      pending_ = false;
    }
    held_.clear();
  }

  std::string_view source_;
  bool canonical_;
  std::string& out_;
  Writer writer_;
  size_t begin_;
  std::vector<NestEntry> stack_;
  // The current piece's lines and what was decided about each.
  std::span<const Line> lines_;
  std::vector<LineLayout> layouts_;
  std::vector<std::optional<std::string>> overrides_;
  std::vector<bool> flagged_;
  // Formatted form.
  bool pending_ = false;    // a blank line is owed
  bool separated_ = false;  // the one blank line before the body is written
  std::vector<PrintItem> held_;
  // Canonical form.
  bool seen_top_ = false;
  size_t lead_end_ = 0;
  std::array<std::string, directive_count> hoisted_;
};

}  // namespace

// The size of the pieces lexed at a time.
constexpr size_t kPieceBytes = 16 * 1024;

Printed print_source(std::string_view source, bool canonical) {
  return print_source(source, canonical, kPieceBytes);
}

std::string print_text(std::string_view source, bool canonical) {
  return print_text(source, canonical, kPieceBytes);
}

namespace {

// The printed text into `printed`; the lexer's findings are kept there when
// `keep_findings`, and otherwise let go once their piece is printed.
// `changed` is left to the caller that reports it.
void print_into(Printed& printed, std::string_view source, bool canonical, size_t piece_bytes,
                bool keep_findings) {
  printed.text.reserve(source.size() + source.size() / 8 + 16);
  // The formatted form keeps a byte-order mark; either form needs one in
  // front of a first line that itself begins with the mark, which would
  // otherwise be read past.
  const bool marked = !canonical && source.starts_with(byte_order_mark);
  if (marked) printed.text += byte_order_mark;
  Printer printer(source, canonical, printed.text);
  // Lexed a piece at a time, so that only one piece's tokens are held at
  // once: a long page's whole token list no longer fits in the cache, and
  // was faulted in afresh on every call. One lex result serves every piece,
  // so that its lists keep their room; the findings pile up in it when kept.
  LexResult lexed;
  lexed.line_flags_only = !keep_findings;
  uint32_t number = 1;
  for (size_t from = 0;;) {
    const size_t to = lex_piece_end(source, from, piece_bytes);
    const size_t first_finding = lexed.diagnostics.size();
    const uint32_t first = number;
    number = lex_range(source, from, to, number, lexed);
    printer.piece(lexed, first_finding, from, to, first);
    if (to >= source.size()) break;
    from = to;
    lexed.lines.clear();
    lexed.tokens.clear();
    lexed.decoded.clear();
    if (!keep_findings) lexed.diagnostics.clear();
  }
  printer.finish();
  if (!marked && printed.text.starts_with(byte_order_mark)) printed.text.insert(0, byte_order_mark);
  if (keep_findings) printed.diagnostics = std::move(lexed.diagnostics);
}

}  // namespace

Printed print_source(std::string_view source, bool canonical, size_t piece_bytes) {
  Printed printed;
  print_into(printed, source, canonical, piece_bytes, true);
  printed.changed = printed.text != source;
  return printed;
}

std::string print_text(std::string_view source, bool canonical, size_t piece_bytes) {
  Printed printed;
  print_into(printed, source, canonical, piece_bytes, false);
  return std::move(printed.text);
}

}  // namespace vell
