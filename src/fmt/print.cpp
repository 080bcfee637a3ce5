#include "fmt/print.h"

#include <algorithm>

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

// One item per physical line that prints; trailing blank lines dropped.
std::vector<PrintItem> collect_items(std::string_view source, const std::vector<Line>& lines) {
  std::vector<PrintItem> items;
  items.reserve(lines.size() + 16);
  size_t next_line = 0;
  uint64_t number = 0;
  for (size_t at = 0;;) {
    const size_t newline = source.find('\n', at);
    const size_t end = newline == std::string_view::npos ? source.size() : newline;
    std::string_view piece = source.substr(at, end - at);
    ++number;
    if (at == 0 && piece.starts_with(byte_order_mark)) piece.remove_prefix(byte_order_mark.size());
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    if (next_line < lines.size() && lines[next_line].number == number) {
      items.push_back(PrintItem{PrintItem::Kind::Line, next_line++, {}});
    } else {
      const std::string_view trimmed = unicode::trim(piece);
      if (trimmed.size() >= 2 && trimmed.starts_with("//")) {
        items.push_back(PrintItem{PrintItem::Kind::Comment, 0, trimmed});
      } else if (trimmed.empty()) {
        items.push_back(PrintItem{PrintItem::Kind::Blank, 0, {}});
      }
    }
    if (newline == std::string_view::npos) break;
    at = newline + 1;
  }
  while (!items.empty() && items.back().kind == PrintItem::Kind::Blank) items.pop_back();
  return items;
}

// Nesting by indentation, as the parser nests: a line's parent is the
// nearest line above it that is indented less.
std::vector<LineLayout> layout_lines(const std::vector<Line>& lines) {
  std::vector<LineLayout> layouts(lines.size());
  std::vector<NestEntry> stack;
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
  return layouts;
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
void align_mutations(const std::vector<Line>& lines, const std::vector<LineLayout>& layouts,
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
    if (valid) {
      std::vector<size_t> widths;
      for (const auto& cells : rows) {
        if (widths.size() < cells.size()) widths.resize(cells.size(), 0);
        for (size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], unicode::char_count(cells[c]));
      }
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

// The printer, with the block state the lexer will see when it reads the
// output: a verbatim line must stay inside the block it was in, and a comment
// or a line that closed a block must close it again.
class Writer {
 public:
  Writer(std::string& out, const LexResult& lexed, const std::vector<LineLayout>& layouts,
         const std::vector<std::optional<std::string>>& overrides, const std::vector<bool>& flagged,
         bool canonical)
      : out_(out), lexed_(lexed), layouts_(layouts), overrides_(overrides), flagged_(flagged),
        canonical_(canonical), registry_(Registry::shared_builtin()) {}

  void line(size_t i) {
    const Line& line = lexed_.lines[i];
    const LineLayout& layout = layouts_[i];
    size_t spaces = 2 * layout.depth + layout.extra;
    // A block opened by a line shallower than its region's first line would
    // hold the lines after it only if it stood less deep than they do: it
    // takes the one column left between the region's owner and its lines.
    const bool opens = opens_block_text(line.text);
    if (layout.verbatim && layout.shallow && opens && spaces > 0 && !inside_block(spaces - 1)) --spaces;
    if (!inside_block(spaces)) {
      open_ = opens;
      width_ = spaces;
    }
    const std::optional<std::string>& override = overrides_[i];
    emit_line(out_, line, spaces, layout.verbatim,
              override ? std::optional<std::string_view>(*override) : std::nullopt, flagged_[i], registry_,
              canonical_);
  }

  void comment(std::string_view text, size_t spaces) {
    // The source's comment closed any block above it; so does the copy.
    if (open_ && spaces > width_) spaces = width_;
    open_ = false;
    out_.append(spaces, ' ');
    out_ += text;
    out_.push_back('\n');
  }

 private:
  bool inside_block(size_t spaces) const { return open_ && spaces > width_; }

  std::string& out_;
  const LexResult& lexed_;
  const std::vector<LineLayout>& layouts_;
  const std::vector<std::optional<std::string>>& overrides_;
  const std::vector<bool>& flagged_;
  bool canonical_;
  const Registry& registry_;
  bool open_ = false;
  size_t width_ = 0;
};

void write_formatted(Writer& writer, std::string& out, const std::vector<PrintItem>& items,
                     const std::vector<Line>& lines, const std::vector<LineLayout>& layouts) {
  // The Line item after each item, for a comment's indentation.
  std::vector<size_t> next_line(items.size(), SIZE_MAX);
  for (size_t k = items.size(), next = SIZE_MAX; k-- > 0;) {
    next_line[k] = next;
    if (items[k].kind == PrintItem::Kind::Line) next = items[k].line;
  }
  const auto leads_body = [&](size_t i) { return layouts[i].depth == 0 && !is_directive_line(lines[i]); };
  const size_t begin = out.size();
  const auto written = [&] { return out.size() > begin; };
  bool pending = false;
  bool separated = false;
  for (size_t k = 0; k < items.size(); ++k) {
    const PrintItem& item = items[k];
    switch (item.kind) {
      case PrintItem::Kind::Blank:
        if (written()) pending = true;
        continue;
      case PrintItem::Kind::Line:
        if (leads_body(item.line) && written() && !separated) {
          out.push_back('\n');
          separated = true;
        } else if (pending) {
          out.push_back('\n');
        }
        writer.line(item.line);
        break;
      case PrintItem::Kind::Comment: {
        const size_t next = next_line[k];
        if (written() && !separated && next != SIZE_MAX && leads_body(next)) {
          out.push_back('\n');
          separated = true;
        } else if (pending) {
          out.push_back('\n');
        }
        writer.comment(item.comment, next == SIZE_MAX ? 0 : 2 * layouts[next].depth);
        break;
      }
    }
    pending = false;
  }
}

void write_canonical(Writer& writer, const std::vector<Line>& lines, const std::vector<LineLayout>& layouts) {
  struct Group {
    unsigned rank;
    size_t first;
    size_t last;  // exclusive
  };
  // Lines indented under nothing lead: after the directives they would be
  // read as a directive's own lines.
  size_t first_top = 0;
  while (first_top < lines.size() && layouts[first_top].depth != 0) ++first_top;
  for (size_t i = 0; i < first_top; ++i) writer.line(i);
  std::vector<Group> groups;
  std::vector<Group> rest;
  for (size_t i = first_top; i < lines.size();) {
    size_t end = i + 1;
    while (end < lines.size() && layouts[end].depth != 0) ++end;
    if (is_directive_line(lines[i])) {
      groups.push_back(Group{*directive_rank(lines[i].tokens[0].text), i, end});
    } else {
      rest.push_back(Group{0, i, end});
    }
    i = end;
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.rank < b.rank; });
  for (const auto* list : {&groups, &rest}) {
    for (const Group& group : *list) {
      for (size_t i = group.first; i < group.last; ++i) writer.line(i);
    }
  }
}

}  // namespace

Printed print_source(std::string_view source, bool canonical) {
  LexResult lexed = lex(source);
  const std::vector<Line>& lines = lexed.lines;
  // A tab in the indentation is mended by printing the line; any other
  // finding leaves the line as the author wrote it.
  std::vector<bool> flagged(lines.size(), false);
  for (const Diagnostic& d : lexed.diagnostics) {
    if (d.code_id == Code::VELL0001) continue;
    const auto at = std::lower_bound(lines.begin(), lines.end(), d.span.line,
                                     [](const Line& line, uint32_t number) { return line.number < number; });
    if (at != lines.end() && at->number == d.span.line) flagged[static_cast<size_t>(at - lines.begin())] = true;
  }
  const std::vector<PrintItem> items = collect_items(source, lines);
  const std::vector<LineLayout> layouts = layout_lines(lines);
  std::vector<std::optional<std::string>> overrides(lines.size());
  if (!canonical) align_mutations(lines, layouts, overrides);

  Printed printed;
  printed.text.reserve(source.size() + source.size() / 8 + 16);
  // The formatted form keeps a byte-order mark; either form needs one in
  // front of a first line that itself begins with the mark, which would
  // otherwise be read past.
  const bool marked = !canonical && source.starts_with(byte_order_mark);
  if (marked) printed.text += byte_order_mark;
  Writer writer(printed.text, lexed, layouts, overrides, flagged, canonical);
  if (canonical) {
    write_canonical(writer, lines, layouts);
  } else {
    write_formatted(writer, printed.text, items, lines, layouts);
  }
  if (!marked && printed.text.starts_with(byte_order_mark)) printed.text.insert(0, byte_order_mark);
  printed.changed = printed.text != source;
  printed.diagnostics = std::move(lexed.diagnostics);
  return printed;
}

}  // namespace vell
