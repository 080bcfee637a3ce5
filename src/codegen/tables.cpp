/*
 * Reads columns, options and boolean fields out of a parsed document, and writes the table header
 * markup and the JavaScript row filter that a backend puts into its output. Column names come from
 * one split of `cols`, so the header and the check of the cell count agree on what a column is.
 * The boolean field found for a resource is meant to come back as the done field of the row
 * filter. An empty list or nullopt means there is nothing to write, and the caller picks the
 * fallback. Nothing is kept between calls.
 */
#include "codegen/tables.h"

#include "codegen/lib.h"
#include "codegen/names.h"
#include "codegen/theme.h"
#include "syntax/unicode.h"

namespace vell {
namespace {

// The header text goes into HTML, JSX and Svelte markup alike; in the last
// two a brace opens code, so braces are written as character references.
std::string escape_header(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // One pass over the input, so the "&" of a reference written here is not escaped again:
      // "a&{b" becomes "a&amp;&#123;b". Quotes stay as they are, since the text stands between
      // tags and not in an attribute.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '{': out += "&#123;"; break;
      case '}': out += "&#125;"; break;
      default: out += c;
    }
  }
  return out;
}

template <typename List>
bool contains(const List& list, std::string_view word) {
  for (const std::string_view item : list) {
    if (item == word) return true;
  }
  return false;
}

// The field types the type model reads as a boolean.
bool is_bool_type(std::string_view ty) { return ty == "bool" || ty == "boolean"; }

}  // namespace

// Empty when `cols` is absent or is neither a string nor a word. Blank pieces are dropped, so
// "A,,B" names two columns, not three.
std::vector<std::string> table_cols(const Node& node) {
  std::vector<std::string> cols;
  const Value* value = find_attr(node, "cols");
  if (value == nullptr) return cols;
  if (value->kind != Value::Kind::Str && value->kind != Value::Kind::Word) return cols;
  const std::string_view text = value->text;
  size_t pos = 0;
  // The last piece has no comma after it: for "A, B" the second round finds none, takes the length
  // 4 as the end, and pos becomes 5, which ends the loop.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = unicode::trim(text.substr(pos, comma - pos));
    if (!piece.empty()) cols.emplace_back(piece);
    pos = comma + 1;
  }
  return cols;
}

// The caller passes the attribute name for the classes, as markup dialects differ in it, and the
// indent put before each line.
std::optional<std::string> table_head(const Node& node, std::string_view indent,
                                      std::string_view class_attr) {
  const std::vector<std::string> cols = table_cols(node);
  if (cols.empty()) return std::nullopt;
  const std::string classes = builtin_classes("th", {});
  // Carries its own leading blank, so the tag closes without a stray one when the theme has no
  // classes for "th".
  std::string class_part;
  if (!classes.empty()) {
    class_part += ' ';
    class_part += class_attr;
    class_part += '=';
    class_part += unicode::debug_quote(classes);
  }
  std::string out;
  auto line = [&](std::string_view pad, std::string_view body) {
    out += indent;
    out += pad;
    out += body;
    out += '\n';
  };
  line("  ", "<thead>");
  line("    ", "<tr>");
  for (const std::string& col : cols) {
    out += indent;
    out += "      <th scope=\"col\"";
    out += class_part;
    out += '>';
    out += escape_header(col);
    out += "</th>\n";
  }
  line("    ", "</tr>");
  line("  ", "</thead>");
  return out;
}

// `rendered` is the caller's count of cells in the row template; this reports at most one gap and
// changes no output.
void check_table_cols(DiagnosticList& diagnostics, std::string_view backend,
                      const Node& node, size_t rendered) {
  const size_t cols = table_cols(node).size();
  if (cols == 0) {
    report_gap_str(diagnostics, backend, node.span,
                   "a `table` with no `cols=`, so its columns have no headers and a screen "
                   "reader cannot associate a cell with one — add `cols=\"First, Second\"`");
  } else if (cols != rendered) {
    report_gap(diagnostics, backend, node.span,
               "`cols=` names " + std::to_string(cols) +
                   " column(s) but the row template renders " + std::to_string(rendered) +
                   "; the headers would not line up with the data");
  }
}

// Tries three forms in order: a text search, a choice by the done field, then equality with a row
// field. The result is a bare expression without a closing semicolon. Nullopt means that the state
// selects nothing here; the Svelte backend then uses the unfiltered rows.
std::optional<std::string> filter_pipeline(std::string_view rows, std::string_view state,
                                           std::span<const Text> domain,
                                           const std::vector<std::string>& row_fields,
                                           const std::vector<std::string>& text_fields,
                                           const std::optional<std::string>& done_field,
                                           std::string_view field, const TypeFieldNames* row_type) {
  if (field.empty()) field = state;
  std::string out;
  // Searched fields win over the domain. A blank search text keeps all rows; otherwise a row stays
  // when one of its fields contains the trimmed text, ignoring case.
  if (!text_fields.empty()) {
    out += state;
    out += ".trim() === \"\"\n        ? ";
    out += rows;
    out += "\n        : ";
    out += rows;
    out += ".filter((it) =>\n            [";
    // A field is any name a type declares, so it is written as a member
    // that cannot end the expression it stands in.
    for (size_t i = 0; i < text_fields.size(); ++i) {
      if (i > 0) out += ", ";
      out += "it";
      append_member(out, text_fields[i]);
    }
    out += "].some((v) =>\n              String(v).toLowerCase().includes(";
    out += state;
    out += ".trim().toLowerCase()),\n            ),\n          )";
    return out;
  }

  // "all" is no condition but the absence of one, so a domain that is empty or holds just "all"
  // gives no filter.
  std::vector<std::string_view> values;
  for (const std::string_view value : domain) {
    if (value != "all") values.push_back(value);
  }
  if (values.empty()) return std::nullopt;

  // One value outside open, done and the field's own name rules this form out, as the boolean
  // could not answer for it.
  bool chain = done_field.has_value();
  for (std::string_view value : values) {
    if (!chain) break;
    chain = value == "open" || value == "done" || value == *done_field;
  }
  // With the values open and done this nests as: state is "open" ? rows not done : state is "done"
  // ? rows done : rows. The last branch also serves "all".
  if (chain) {
    std::string pad;
    for (size_t j = 0; j < values.size(); ++j) {
      // Declared outside the loop because the closing branch lines up with the last condition;
      // `values` is not empty here, so it has been set.
      pad.assign(2 * j, ' ');
      if (j > 0) {
        out += "\n      ";
        out += pad;
        out += ": ";
      }
      out += state;
      out += " === ";
      out += unicode::debug_quote(values[j]);
      out += "\n      ";
      out += pad;
      out += "  ? ";
      out += rows;
      out += values[j] == "open" ? ".filter((it) => !it" : ".filter((it) => it";
      append_member(out, *done_field);
      out += ')';
    }
    out += "\n      ";
    out += pad;
    out += "  : ";
    out += rows;
    return out;
  }

  // The index's answer, when the caller has the fields of the row type
  // from it: a page of filtered repeaters over one wide type asks once each.
  if (row_type ? row_type->holds(field) : contains(row_fields, field)) {
    // Asks the full domain, since "all" was taken out of `values`. Without it the rows are always
    // compared with the state.
    if (contains(domain, "all")) {
      out += state;
      out += " === \"all\" ? ";
      out += rows;
      out += " : ";
    }
    out += rows;
    out += ".filter((it) => it";
    append_member(out, field);
    out += " === ";
    out += state;
    out += ')';
    return out;
  }
  return std::nullopt;
}

// The views point into the node's own texts, so the tree must outlive the result. A child's text
// wins over its arguments even when blank, and such an option is then dropped.
std::vector<std::string_view> option_children(const Node& node) {
  std::vector<std::string_view> out;
  for (const Node& child : node.children) {
    if (child.tag != "option") continue;
    std::optional<std::string_view> text;
    if (child.text) {
      text = *child.text;
    } else {
      for (const Arg& arg : child.args) {
        if (arg.kind == Arg::Kind::Literal) {
          text = arg.text;
          break;
        }
      }
    }
    if (!text) continue;
    const std::string_view trimmed = unicode::trim(*text);
    if (!trimmed.empty()) out.push_back(trimmed);
  }
  return out;
}

// Options written as children come first; failing that, the first literal argument is looked up as
// a state and its domain is copied. Later literals are not tried.
std::vector<std::string> select_options(const Document& document, const Node& node) {
  std::vector<std::string> out;
  for (std::string_view option : option_children(node)) out.emplace_back(option);
  if (!out.empty()) return out;
  for (const Arg& arg : node.args) {
    if (arg.kind != Arg::Kind::Literal) continue;
    if (const State* state = find_state(document, arg.text)) return {state->domain.begin(), state->domain.end()};
    return out;
  }
  return out;
}

// Pairs a resource's name with its row type's boolean field, in document order: a `tasks` of Task
// {id, title, done: bool} gives ("tasks", "done"). Resources of an undeclared type are left out.
std::vector<std::pair<std::string, std::string>> bool_fields(const Document& document, const DeclIndex& decls) {
  std::vector<std::pair<std::string, std::string>> out;
  // Each resource asks for its row type: a scan of the types per resource
  // cost a page of many of each the product of the two.
  for (const Resource& resource : document.resources) {
    const TypeDecl* type = decls.type(element_type(resource.ty));
    if (type == nullptr) continue;
    // Holds the last boolean field seen, so it is meaningful only when the count ends at one.
    const FieldDecl* only = nullptr;
    size_t count = 0;
    for (const FieldDecl& field : type->fields) {
      if (!is_bool_type(field.ty)) continue;
      only = &field;
      ++count;
    }
    // With two boolean fields it is ambiguous which one open and done mean.
    if (count == 1) out.emplace_back(resource.name, only->name);
  }
  return out;
}

}  // namespace vell
