#include "compiler/node_checks.h"

#include <algorithm>
#include <functional>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "ast/walk.h"
#include "syntax/concat.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

constexpr std::string_view kAction = "action";

std::string only_placeholder(std::string_view tag) {
  return concat({"`", tag, "` is labelled only by its placeholder"});
}
constexpr std::string_view kOnlyPlaceholderHelp =
    "a placeholder disappears on input and is not an accessible name; add `aria=\"…\"`";
std::string no_accessible_name(std::string_view tag) {
  return concat({"`", tag, "` has no accessible name"});
}
std::string no_accessible_name_help(std::string_view kind) {
  return concat({"give the ", kind, " a text label, or add `aria=\"…\"` describing what it does"});
}
// Holds "…", so it is shown to the author and never applied mechanically.
std::string aria_suggestion(std::string_view tag) { return concat({tag, " aria=\"…\""}); }

std::string surplus_words(std::string_view tag, const std::vector<std::string>& slots,
                          size_t literals) {
  std::string names;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i) names += ", ";
    names += slots[i];
  }
  return concat({"`", tag, "` reads ", std::to_string(slots.size()), " positional ",
                 slots.size() == 1 ? "slot" : "slots", " (", names, "), and this line has ",
                 std::to_string(literals), " bare words"});
}
std::string surplus_words_help(std::string_view run) {
  return concat({"quote them so they stay one value — otherwise `", run,
                 "` would be dropped from the output"});
}

std::string invalid_child(std::string_view child, std::string_view tag) {
  return concat({"`", child, "` is not a valid child of `", tag, "`"});
}
std::string takes_no_children(std::string_view tag) {
  return concat({"`", tag, "` takes no children"});
}
std::string accepts_only(std::string_view tag, const std::vector<std::string>& allow) {
  std::string help = concat({"`", tag, "` accepts only "});
  for (size_t i = 0; i < allow.size(); ++i) {
    if (i) help += " or ";
    help += concat({"`", allow[i], "`"});
  }
  return help;
}
std::string does_not_accept(std::string_view tag, std::string_view child) {
  return concat({"`", tag, "` does not accept a `", child, "` child"});
}
std::string needs_child(std::string_view tag, std::string_view name) {
  return concat({"`", tag, "` needs at least one `", name, "` child"});
}
std::string needs_child_help(std::string_view name) {
  return concat({"add an indented `", name, "` line — without one this renders an empty container"});
}

std::string leading_modifier(std::string_view tag, std::string_view text, std::string_view word) {
  return concat({"`", tag, "` is a text tag, so its line renders verbatim as `", text,
                 "` — the leading `", word, "` is text, not a modifier"});
}
constexpr std::string_view kLeadingModifierHelp =
    "a text tag takes its remainder as prose and that rule does not bend; for tone, wrap the "
    "line in a container that accepts modifiers, such as `alert danger`";

bool has(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool has_attr(const Node& node, std::string_view name) {
  return std::any_of(node.attrs.begin(), node.attrs.end(),
                     [&](const Attr& attr) { return attr.name == name; });
}

bool has_literal(const Node& node) {
  return std::any_of(node.args.begin(), node.args.end(),
                     [](const Arg& arg) { return arg.kind == Arg::Kind::Literal; });
}

void check_accessible_name(const Node& node, const ComponentDef& entry, bool row_labelled,
                           DiagnosticList& diagnostics) {
  if (!entry.a11y.requires_label) return;
  const bool field = tag_is(node, "input") || tag_is(node, "select");
  bool labelled = field ? node.text.has_value() : (has_literal(node) || node.text.has_value());
  if (tag_is(node, "img") && has_attr(node, "alt")) labelled = true;
  if (has_attr(node, "aria") || has_attr(node, "title")) return;
  if (!field && row_labelled) return;
  if (labelled) return;
  if (field && has_attr(node, "placeholder")) {
    Diagnostic diagnostic = diag_owned(Code::VELL0051, only_placeholder(node.tag), node.span);
    diagnostic.severity = Severity::Warning;
    diagnostic.help = DiagnosticText::fixed(kOnlyPlaceholderHelp);
    diagnostics.push_back(std::move(diagnostic));
    return;
  }
  Diagnostic diagnostic = diag_owned(field ? Code::VELL0051 : Code::VELL0050,
                                     no_accessible_name(node.tag), node.span);
  diagnostic.help = no_accessible_name_help(field ? "field" : "control");
  diagnostic.suggestion = aria_suggestion(node.tag);
  diagnostics.push_back(std::move(diagnostic));
}

// Written so that the lexer reads back exactly this text: it resolves only
// these two escapes, so anything else escaped would come back altered.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// A number as the source wrote it, when the line holds it: a rewritten
// line must not change a value, and the parsed double has lost how it was
// written ("007", "1.50"). Otherwise (an attribute copied from a def's
// argument) the shortest digits that read back to the same number, never
// saturated.
void append_number(std::string& out, const Attr& attr, const Span& node_span, std::string_view line) {
  if (attr.span.start >= node_span.start && attr.span.end <= node_span.end &&
      attr.span.end - node_span.start <= line.size()) {
    const std::string_view written =
        line.substr(static_cast<size_t>(attr.span.start - node_span.start),
                    static_cast<size_t>(attr.span.end - attr.span.start));
    const size_t equals = written.find('=');
    if (equals != std::string_view::npos) {
      const std::string_view digits = unicode::trim(written.substr(equals + 1));
      if (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                         [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
        out += digits;
        return;
      }
    }
  }
  if (std::isfinite(attr.value.number)) {
    out += shortest_decimal(attr.value.number);
    return;
  }
  out += value_text(attr.value);
}

void append_value(std::string& out, const Attr& attr, const Span& node_span, std::string_view line) {
  const Value& value = attr.value;
  switch (value.kind) {
    case Value::Kind::Str:
      append_quoted(out, value.text);
      break;
    case Value::Kind::Binding:
      out += '{';
      out += value.text;
      out += '}';
      break;
    case Value::Kind::Number:
      append_number(out, attr, node_span, line);
      break;
    case Value::Kind::Bool:
    case Value::Kind::Word:
    case Value::Kind::Flag:
      out += value_text(value);
      break;
  }
}

// The element line with the surplus run joined into the last slot's value;
// `line` is the source text of the node's span.
std::string rebuilt_line(const Node& node, size_t last_slot, std::string_view run, std::string_view line_text) {
  std::string line(node.tag);
  size_t literal = 0;
  for (const Arg& arg : node.args) {
    switch (arg.kind) {
      case Arg::Kind::Literal:
        if (literal < last_slot) {
          line += ' ';
          append_quoted(line, arg.text);
        } else if (literal == last_slot) {
          line += ' ';
          append_quoted(line, run);
        }
        ++literal;
        break;
      case Arg::Kind::Modifier:
      case Arg::Kind::Route:
        line += ' ';
        line += arg.text;
        break;
      case Arg::Kind::Binding:
        line += " {";
        line += arg.text;
        line += '}';
        break;
      case Arg::Kind::Anchor:
        line += " #";
        line += arg.text;
        break;
    }
  }
  for (const Attr& attr : node.attrs) {
    line += ' ';
    line += attr.name;
    if (attr.value.kind == Value::Kind::Flag) continue;
    line += '=';
    append_value(line, attr, node.span, line_text);
  }
  // An action read from after the vertical bar is part of the text already;
  // and an action written before the bar would swallow the bar and the text.
  if (!node.text) {
    for (std::string_view action : node.actions) {
      line += " >";
      line += action;
    }
  } else {
    line += " | ";
    line += *node.text;
  }
  return line;
}

// Whether `text` stands in `line`, by where it is in memory.
bool stands_in(std::string_view text, std::string_view line) {
  const std::less_equal<const char*> at_or_before;
  return at_or_before(line.data(), text.data()) &&
         at_or_before(text.data() + text.size(), line.data() + line.size());
}

// A copy of a def body keeps the body's spans, but an argument put in for
// a parameter is the call's own text, or one made of it: rebuilt from such
// a copy, the line would write the call's argument over the body's
// `{param}`, and the fix would change the def for every call. So a line is
// rebuilt only from a node whose texts all stand in it, as the parser read
// them; a quoted text with escapes, decoded elsewhere, is then not rebuilt
// either. Without the line (no source) there is nothing to apply it to.
bool read_from_its_line(const Node& node, std::string_view line) {
  if (line.empty()) return true;
  for (const Arg& arg : node.args) {
    if (!stands_in(arg.text, line)) return false;
  }
  for (const Attr& attr : node.attrs) {
    const Value::Kind kind = attr.value.kind;
    if ((kind == Value::Kind::Str || kind == Value::Kind::Binding || kind == Value::Kind::Word) &&
        !stands_in(attr.value.text, line)) {
      return false;
    }
  }
  return !node.text || stands_in(*node.text, line);
}

void check_children(const Node& node, const ComponentDef& entry,
                    DiagnosticList& diagnostics) {
  const Children& rules = entry.children;
  if (rules.allow.empty() && rules.deny.empty() && rules.require.empty()) return;
  const bool none = has(rules.deny, "*");
  for (const Node& child : node.children) {
    const bool denied = none || has(rules.deny, child.tag);
    const bool allowed = !denied && (rules.allow.empty() || has(rules.allow, child.tag));
    if (allowed) continue;
    Diagnostic diagnostic = diag_owned(Code::VELL0100, invalid_child(child.tag, node.tag), child.span);
    if (none) {
      diagnostic.help = takes_no_children(node.tag);
    } else if (!rules.allow.empty()) {
      diagnostic.help = accepts_only(node.tag, rules.allow);
    } else {
      diagnostic.help = does_not_accept(node.tag, child.tag);
    }
    diagnostics.push_back(std::move(diagnostic));
  }
  for (const std::string& name : rules.require) {
    const bool present = std::any_of(node.children.begin(), node.children.end(),
                                     [&](const Node& child) { return child.tag == name; });
    if (present) continue;
    Diagnostic diagnostic = diag_owned(Code::VELL0100, needs_child(node.tag, name), node.span);
    diagnostic.help = needs_child_help(name);
    diagnostics.push_back(std::move(diagnostic));
  }
}

// Whether the character at `i` is white space, and its length. ASCII, the
// usual case, is answered without decoding.
constexpr std::array<bool, 128> ascii_white_space = [] {
  std::array<bool, 128> t{};
  for (int b = 0x09; b <= 0x0D; ++b) t[b] = true;
  t[' '] = true;
  return t;
}();

std::pair<bool, size_t> white_space_at(std::string_view text, size_t i) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {ascii_white_space[b], 1};
  const unicode::Decoded d = unicode::decode(text, i);
  return {unicode::is_white_space(d.cp), d.len};
}

// The word at or after `i`, words split at runs of white space; `i` is left
// after it.
std::string_view next_word(std::string_view text, size_t& i) {
  while (i < text.size()) {
    const auto [space, len] = white_space_at(text, i);
    if (!space) break;
    i += len;
  }
  const size_t start = i;
  while (i < text.size()) {
    const auto [space, len] = white_space_at(text, i);
    if (space) break;
    i += len;
  }
  return text.substr(start, i - start);
}

void check_leading_modifier(const Node& node, const ComponentDef& entry,
                            DiagnosticList& diagnostics) {
  if (entry.kind != Kind::Text || !node.text) return;
  const std::string_view text = *node.text;
  size_t at = 0;
  const std::string_view word = next_word(text, at);
  if (word.empty() || !is_modifier(word)) return;
  // Only a line that starts with a modifier needs its second word.
  const std::string_view second = next_word(text, at);
  // Prose that goes on in lower case reads as a sentence that happens to start so.
  if (!second.empty() && second.front() != '{' &&
      !unicode::is_uppercase(unicode::decode(second, 0).cp)) {
    return;
  }
  Diagnostic diagnostic =
      diag_owned(Code::VELL0102, leading_modifier(node.tag, *node.text, word), node.span);
  diagnostic.severity = Severity::Warning;
  diagnostic.help = DiagnosticText::fixed(kLeadingModifierHelp);
  diagnostics.push_back(std::move(diagnostic));
}

constexpr size_t kNowhere = std::string_view::npos;

// Where the inside of the `ordinal`th positional binding of an element line
// begins, read as the parser reads the line: after the tag, each `name=`
// with its value is an attribute, and a bar or an action ends the
// positionals.
size_t binding_arg_at(std::string_view line, size_t ordinal) {
  const LexResult lexed = lex(line);
  if (lexed.lines.empty()) return kNowhere;
  const std::span<const Token> tokens = lexed.lines[0].tokens;
  for (size_t i = 1; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (token.kind == TokenKind::Pipe || token.kind == TokenKind::Action) break;
    if (token.kind == TokenKind::Word && i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Equals) {
      i += 2;
      continue;
    }
    if (token.kind == TokenKind::Binding && ordinal-- == 0) {
      return static_cast<size_t>(token.text.data() - line.data());
    }
  }
  return kNowhere;
}

// Where an attribute's value text begins in the line, when the source
// writes it as the parser holds it: a binding's inside, or a string
// without escapes.
size_t attr_value_at(std::string_view line, const Span& node_span, const Attr& attr) {
  if (attr.span.start < node_span.start || attr.span.end > node_span.end) return kNowhere;
  const size_t from = static_cast<size_t>(attr.span.start - node_span.start);
  // Without the source (`check_names` alone) the line is empty.
  if (from > line.size()) return kNowhere;
  const std::string_view written = line.substr(from, static_cast<size_t>(attr.span.end - attr.span.start));
  const size_t equals = written.find('=');
  if (equals == std::string_view::npos) return kNowhere;
  const size_t value = written.find(attr.value.text, equals + 1);
  if (value == std::string_view::npos) return kNowhere;
  return from + value;
}

void check_references(const Node& node, const DeclaredNames& declared,
                      DiagnosticList& diagnostics, std::string_view source, TextPool* texts) {
  const std::string_view line = span_text(source, node.span);
  AimedLine aimed{line, 0, texts};
  // `holder` is the node's text that `text` was read from, found in the line by `at`.
  auto binding = [&](std::string_view text, std::string_view holder, auto at) {
    check_reference_in(text, node.span, declared, diagnostics, kBindingContext, aimed, [&] {
      const size_t start = at();
      return start == kNowhere ? kNowhere : start + static_cast<size_t>(text.data() - holder.data());
    });
  };
  // The holes of one text, a repeat of one that gave no finding passed over.
  CleanHoles clean;
  auto holes = [&](std::string_view text, auto at) {
    clean.clear();
    for_each_placeholder(text, [&](std::string_view hole) {
      if (clean.has(hole)) return;
      const size_t before = diagnostics.size();
      binding(hole, text, at);
      if (diagnostics.size() == before) clean.add(hole);
    });
  };
  size_t ordinal = 0;
  for (const Arg& arg : node.args) {
    if (arg.kind != Arg::Kind::Binding) continue;
    binding(arg.text, arg.text, [&, n = ordinal] { return binding_arg_at(line, n); });
    ++ordinal;
  }
  for (const Attr& attr : node.attrs) {
    const std::string_view value = attr.value.text;
    const auto at = [&] { return attr_value_at(line, node.span, attr); };
    if (attr.value.kind == Value::Kind::Str) {
      holes(value, at);
    } else if (attr.value.kind == Value::Kind::Binding) {
      binding(value, value, at);
    }
  }
  if (node.text) {
    const std::string_view text = *node.text;
    holes(text, [&] { return suffix_at(line, text); });
  }
  for (std::string_view action : node.actions) {
    for_each_assigned_name(action, [&](std::string_view target) {
      check_reference_in(target, node.span, declared, diagnostics, kAction, aimed, [&] {
        const size_t start = suffix_at(line, action);
        return start == kNowhere ? kNowhere : start + static_cast<size_t>(target.data() - action.data());
      });
    });
  }
}

bool has_placeholder(std::string_view text) {
  bool found = false;
  for_each_placeholder(text, [&](std::string_view) { found = true; });
  return found;
}

bool is_heading_like(std::string_view tag) {
  return tag == "h" || tag == "p" || tag == "h1" || tag == "h2" || tag == "h3" ||
         tag == "text" || tag == "head";
}

}  // namespace

bool names_each_row(const Node& node) {
  if (!tag_is(node, "list") && !tag_is(node, "table")) return false;
  return std::any_of(node.children.begin(), node.children.end(), [](const Node& child) {
    if (!is_heading_like(child.tag)) return false;
    const bool bound = std::any_of(child.args.begin(), child.args.end(), [](const Arg& arg) {
      return arg.kind == Arg::Kind::Binding;
    });
    return bound || (child.text && has_placeholder(*child.text));
  });
}

namespace {

// A text tag whose line names an attribute is read as positionals, and only
// the first one is shown: its words count against one slot, the text. An
// `img` is the exception, as all of its words together are its label.
const std::vector<std::string>& slot_names(const Node& node, const ComponentDef& entry) {
  static const std::vector<std::string> text_slot{"text"};
  static const std::vector<std::string> none;
  if (!entry.positionals.empty()) return entry.positionals;
  if (entry.kind == Kind::Text && !tag_is(node, "img")) return text_slot;
  return none;
}

void check_positionals_of(const Node& node, const ComponentDef* entry,
                          DiagnosticList& diagnostics, std::string_view source) {
  if (!entry) return;
  const std::vector<std::string>& names = slot_names(node, *entry);
  if (names.empty()) return;
  const size_t slots = names.size();
  // Counted first: nearly every line fits its slots, and then no list is built.
  const size_t literal_count = static_cast<size_t>(
      std::count_if(node.args.begin(), node.args.end(),
                    [](const Arg& arg) { return arg.kind == Arg::Kind::Literal; }));
  if (literal_count <= slots) return;
  std::vector<std::string_view> literals;
  literals.reserve(literal_count);
  for (const Arg& arg : node.args) {
    if (arg.kind == Arg::Kind::Literal) literals.push_back(arg.text);
  }
  std::string run;
  for (size_t i = slots - 1; i < literals.size(); ++i) {
    // A near-miss modifier already has the parser's finding; that one is the fix.
    if (suggest_modifier(literals[i])) return;
    if (i >= slots) run += ' ';
    run += literals[i];
  }
  Diagnostic diagnostic = diag_owned(
      Code::VELL0099, surplus_words(node.tag, names, literals.size()), node.span);
  diagnostic.help = surplus_words_help(run);
  const std::string_view line = span_text(source, node.span);
  if (read_from_its_line(node, line)) diagnostic.suggestion = rebuilt_line(node, slots - 1, run, line);
  diagnostics.push_back(std::move(diagnostic));
}

}  // namespace

void check_element_names(const Node& node, const TagIndex& tags, const DeclaredNames& declared,
                         bool row_labelled, DiagnosticList& diagnostics,
                         std::string_view source, TextPool* texts) {
  const ComponentDef* entry = tags.get(node.tag);
  if (entry) check_accessible_name(node, *entry, row_labelled, diagnostics);
  check_positionals_of(node, entry, diagnostics, source);
  if (entry) {
    check_children(node, *entry, diagnostics);
    check_leading_modifier(node, *entry, diagnostics);
  }
  check_references(node, declared, diagnostics, source, texts);
}

const TypeDecl* row_type(const DocumentIndex& index, const std::optional<RepeaterSource>& repeated) {
  if (!repeated) return nullptr;
  const TypeDecl* type = index.type(repeated->row_type);
  return type && !type->fields.empty() ? type : nullptr;
}

std::unique_ptr<DeclaredNames> row_names(const TypeDecl& type, const DeclaredNames& outer) {
  auto inner = std::make_unique<DeclaredNames>();
  for (const FieldDecl& field : type.fields) inner->add(std::string(field.name));
  inner->outer = &outer;
  return inner;
}

std::unique_ptr<DeclaredNames> row_names_of(const DeclaredNames& fields, const DeclaredNames& outer) {
  auto inner = std::make_unique<DeclaredNames>();
  inner->names_of = &fields.names();
  inner->outer = &outer;
  // The chain is as deep as the repeaters around this one, each a line
  // indented deeper than the one before: walking it once here is within
  // the cost of reading those lines.
  for (const DeclaredNames* scope = &outer; scope && !inner->repeats_outer; scope = scope->outer) {
    inner->repeats_outer = &scope->names() == inner->names_of;
  }
  return inner;
}

void check_positionals(const Node& node, const Registry& registry,
                       DiagnosticList& diagnostics) {
  check_positionals_of(node, registry.get(node.tag), diagnostics, {});
}

void check_node(const Node& node, const Document& document, const Registry& registry,
                const DeclaredNames& declared, DiagnosticList& diagnostics,
                bool row_labelled) {
  check_node(node, DocumentIndex::of(document), TagIndex(registry), declared, diagnostics,
             row_labelled);
}

void check_node(const Node& node, const DocumentIndex& index, const TagIndex& tags,
                const DeclaredNames& declared, DiagnosticList& diagnostics,
                bool row_labelled, std::string_view source) {
  struct Pending {
    const Node* node;
    size_t depth;
    bool row_labelled;
  };
  // The row fields of the repeaters around the node being checked, innermost
  // last; each is dropped once the walk has left its repeater's subtree.
  struct RowScope {
    std::unique_ptr<DeclaredNames> names;
    size_t depth;  // of the repeater
  };
  std::vector<RowScope> rows;
  // Each row type's fields, made into a scope once and lent to every
  // repeater of that type.
  std::unordered_map<const TypeDecl*, std::unique_ptr<DeclaredNames>> fields;
  WalkStack<Pending> stack(Pending{&node, 0, row_labelled});
  while (!stack.empty()) {
    const Pending current = stack.back();
    stack.pop_back();
    while (!rows.empty() && rows.back().depth >= current.depth) rows.pop_back();
    const DeclaredNames& scope = rows.empty() ? declared : *rows.back().names;
    const Node& n = *current.node;
    check_element_names(n, tags, scope, current.row_labelled, diagnostics, source);
    if (n.children.empty()) continue;
    if (const TypeDecl* type = row_type(index, indexed_repeater_source(index, n))) {
      std::unique_ptr<DeclaredNames>& table = fields[type];
      if (!table) table = row_names(*type, declared);
      rows.push_back({row_names_of(*table, scope), current.depth});
    }
    const bool labelled = names_each_row(n);
    for (auto child = n.children.rbegin(); child != n.children.rend(); ++child) {
      stack.push_back({&*child, current.depth + 1, labelled});
    }
  }
}

}  // namespace vell
