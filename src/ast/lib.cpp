// Read-only questions the analysis and the code generators ask of a parsed
// document. Every lookup takes the first match in list order and builds no
// index: callers ask per node, and the lists are short. A repeater's source,
// row fields and text fields are answered through a DeclIndex made for the
// one question; a caller asking per repeater keeps one instead.
#include "ast/lib.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "ast/decl_index.h"
#include "ast/walk.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

template <typename T>
List<T> copy_list(const List<T>& from, ListArena* arena) {
  return List<T>(arena, from.begin(), from.end());
}

// Everything of a node but its children, its lists in `arena` when given.
void copy_own(Node& to, const Node& from, ListArena* arena) {
  to.tag = from.tag;
  to.args = copy_list(from.args, arena);
  to.attrs = copy_list(from.attrs, arena);
  to.actions = copy_list(from.actions, arena);
  to.text = from.text;
  to.lines = copy_list(from.lines, arena);
  to.span = from.span;
}

// Copies the lists level by level; each copied list is made at its full
// size before it is filled, so the nodes a later level writes into never move.
void copy_children(List<Node>& to, const List<Node>& from, ListArena* arena = nullptr) {
  if (from.empty()) return;
  to = List<Node>::with_size(from.size(), arena);
  std::vector<std::pair<List<Node>*, const List<Node>*>> pending{{&to, &from}};
  while (!pending.empty()) {
    auto [into, source] = pending.back();
    pending.pop_back();
    for (size_t i = 0; i < source->size(); ++i) {
      copy_own((*into)[i], (*source)[i], arena);
      const List<Node>& grand = (*source)[i].children;
      if (grand.empty()) continue;
      (*into)[i].children = List<Node>::with_size(grand.size(), arena);
      pending.emplace_back(&(*into)[i].children, &grand);
    }
  }
}

// Takes the lists out of the tree before any node is destroyed, so that no
// destructor finds children left to recurse into. Should the list of lists
// find no memory, what is left is destroyed the ordinary way, level by level.
void destroy_children(List<Node>& children) noexcept {
  // A list of leaves, the usual case, is left to its own destructor: no
  // level below it can recurse.
  if (std::none_of(children.begin(), children.end(), [](const Node& child) { return !child.children.empty(); })) {
    return;
  }
  try {
    std::vector<List<Node>> pending;
    pending.push_back(std::move(children));
    while (!pending.empty()) {
      List<Node> list = std::move(pending.back());
      pending.pop_back();
      for (Node& node : list) {
        if (!node.children.empty()) pending.push_back(std::move(node.children));
      }
    }
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

Node::Node(const Node& other) {
  copy_own(*this, other, nullptr);
  copy_children(children, other.children);
}

Node copy_tree(const Node& from, ListArena* arena) {
  Node to;
  copy_own(to, from, arena);
  copy_children(to.children, from.children, arena);
  return to;
}

Node& Node::operator=(const Node& other) {
  if (this != &other) *this = Node(other);
  return *this;
}

Node& Node::operator=(Node&& other) noexcept {
  if (this != &other) {
    destroy_children(children);
    tag = std::move(other.tag);
    args = std::move(other.args);
    attrs = std::move(other.attrs);
    actions = std::move(other.actions);
    text = std::move(other.text);
    children = std::move(other.children);
    lines = std::move(other.lines);
    span = other.span;
  }
  return *this;
}

Node::~Node() { destroy_children(children); }

namespace {

// Below U+00AA only the ASCII letters, digits and `_` count; above it every
// Unicode letter and digit does, so names written in any script are names.
bool is_ident_char(char32_t cp) {
  if (cp < 0xAA) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           cp == '_';
  }
  return unicode::is_alphanumeric(cp);
}

// Byte length of the run of identifier characters (and `$` when asked) at the
// start of `text`.
// ASCII identifier bytes, and `$` apart: nearly every name is ASCII, and
// this runs on every word.
constexpr std::array<uint8_t, 128> ascii_ident = [] {
  std::array<uint8_t, 128> t{};
  for (int b = 0; b < 128; ++b) {
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_') t[b] = 1;
  }
  t['$'] = 2;
  return t;
}();

size_t ident_prefix_len(std::string_view text, bool dollar) {
  const uint8_t wanted = dollar ? 3 : 1;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if ((ascii_ident[b] & wanted) == 0) break;
      ++i;
      continue;
    }
    const unicode::Decoded d = unicode::decode(text, i);
    if (!is_ident_char(d.cp) && !(dollar && d.cp == '$')) break;
    i += d.len;
  }
  return i;
}

void add_name(NameSet& names, std::string_view name) {
  if (name.empty() || (names.only && !names.only->may_hold(name))) return;
  // Most names recur; looking first spares building a set entry only to
  // throw it away.
  if (names.find(name) == names.end()) names.emplace(name);
}

// A binding reads every path in it, not only the one it starts with:
// `{a + b}` reads b too, and a backend that leaves b's declaration out would
// emit code that refers to nothing. An unreadable expression has no paths,
// so it keeps only its leading identifier.
void add_expr_names(const Expr& expr, NameSet& names) {
  // Most bindings are a single path, which needs no stack.
  if (expr.operands.empty()) {
    if (expr.kind == Expr::Kind::Path) add_name(names, expr.text);
    return;
  }
  std::vector<const Expr*> stack{&expr};
  while (!stack.empty()) {
    const Expr* e = stack.back();
    stack.pop_back();
    if (e->kind == Expr::Kind::Path) add_name(names, e->text);
    for (const Expr& operand : e->operands) stack.push_back(&operand);
  }
}

// The name leading_ident finds in `text`; turned away before it is looked
// for when the set cannot keep it.
void add_leading_name(NameSet& names, std::string_view text) {
  if (names.only && !names.only->may_lead(text)) return;
  add_name(names, leading_ident(text));
}

void add_binding_names(std::string_view source, const Expr& expr, NameSet& names) {
  add_leading_name(names, source);
  add_expr_names(expr, names);
}

void add_binding_text_names(std::string_view source, NameSet& names) {
  add_binding_names(source, parse_expr(source), names);
}

void add_hole_names(std::string_view text, NameSet& names) {
  for_each_binding(text, [&](std::string_view hole) { add_binding_text_names(hole, names); });
}

// `js` and `raw` bodies are not vell: any word in them may name a state, so
// every identifier run counts, keywords and numbers included.
void add_block_words(std::span<const Text> lines, NameSet& names) {
  for (std::string_view line : lines) {
    size_t i = 0;
    while (i < line.size()) {
      const size_t run = ident_prefix_len(line.substr(i), false);
      if (run > 0) {
        add_name(names, line.substr(i, run));
        i += run;
      } else {
        i += unicode::decode(line, i).len;
      }
    }
  }
}

}  // namespace

void collect_node_own_names(const Node& node, NameSet& names) {
  if (tag_is(node, "js") || tag_is(node, "raw")) {
    add_block_words(node.lines, names);
    return;
  }
  for (const Arg& arg : node.args) {
    if (arg.kind == Arg::Kind::Literal) {
      add_leading_name(names, arg.text);
      // `btn "Save {count}"` is lowered to code that reads count.
      add_hole_names(arg.text, names);
    } else if (arg.kind == Arg::Kind::Binding) {
      add_binding_names(arg.text, arg.expr, names);
    }
  }
  for (const Attr& attr : node.attrs) {
    if (attr.value.kind == Value::Kind::Binding) {
      add_binding_names(attr.value.text, attr.value.expr, names);
    } else if (attr.value.kind == Value::Kind::Str) {
      // `title="Hi {name}"` is lowered to a template that reads name.
      add_hole_names(attr.value.text, names);
    }
  }
  collect_action_names(node.actions, names);
}

namespace {

void collect_one_node(const Node& node, NameSet& names) {
  collect_node_own_names(node, names);
  for_each_node_hole(node, [&](std::string_view hole) { add_binding_text_names(hole, names); });
}

bool is_ws(char32_t cp) { return unicode::is_white_space(cp); }

// Splits at runs of white space; at most `limit` words are taken.
std::vector<std::string_view> first_words(std::string_view line, size_t limit) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size() && words.size() < limit) {
    while (i < line.size()) {
      const unicode::Decoded d = unicode::decode(line, i);
      if (!is_ws(d.cp)) break;
      i += d.len;
    }
    const size_t start = i;
    while (i < line.size()) {
      const unicode::Decoded d = unicode::decode(line, i);
      if (is_ws(d.cp)) break;
      i += d.len;
    }
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string_view js_name_word(std::string_view line) {
  const std::vector<std::string_view> words = first_words(line, 3);
  if (words.size() >= 2 &&
      (words[0] == "function" || words[0] == "const" || words[0] == "let" || words[0] == "var")) {
    return words[1];
  }
  if (words.size() >= 3 && words[0] == "async" && words[1] == "function") return words[2];
  return {};
}

std::string number_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (x == std::trunc(x)) return std::to_string(saturating_int64(x));
  return shortest_decimal(x);
}

}  // namespace

std::string_view leading_ident(std::string_view text) {
  std::string_view rest = unicode::trim(text);
  size_t skip = 0;
  while (skip < rest.size() && (rest[skip] == '!' || rest[skip] == '(')) ++skip;
  rest.remove_prefix(skip);
  return rest.substr(0, ident_prefix_len(rest, false));
}

void collect_action_names(std::span<const Text> actions, NameSet& names) {
  for (std::string_view action : actions) {
    size_t pos = 0;
    while (pos <= action.size()) {
      size_t end = action.find(';', pos);
      if (end == std::string_view::npos) end = action.size();
      const std::string_view statement = action.substr(pos, end - pos);
      pos = end + 1;

      add_leading_name(names, statement);
      const size_t brace = statement.find('{');
      if (brace != std::string_view::npos) {
        std::string_view body = statement.substr(brace + 1);
        while (!body.empty() && body.back() == '}') body.remove_suffix(1);
        size_t piece_start = 0;
        while (piece_start <= body.size()) {
          size_t comma = body.find(',', piece_start);
          if (comma == std::string_view::npos) comma = body.size();
          const std::string_view piece = body.substr(piece_start, comma - piece_start);
          const size_t colon = piece.find(':');
          if (colon != std::string_view::npos) {
            add_name(names, leading_ident(unicode::trim(piece.substr(colon + 1))));
          }
          piece_start = comma + 1;
        }
      }
      const size_t eq = statement.find('=');
      if (eq != std::string_view::npos) {
        add_name(names, leading_ident(unicode::trim(statement.substr(eq + 1))));
      }
    }
  }
}

void collect_node_names(const Node& node, NameSet& names) {
  // Explicit stack: element trees nest as deep as the source is indented.
  WalkStack<const Node*> stack(&node);
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    collect_one_node(*n, names);
    if (tag_is(*n, "js") || tag_is(*n, "raw")) continue;
    for (auto child = n->children.rbegin(); child != n->children.rend(); ++child) {
      stack.push_back(&*child);
    }
  }
}

void collect_hole_names(std::span<const ParsedHole> holes, NameSet& names) {
  for (const ParsedHole& hole : holes) add_binding_names(hole.text, hole.expr, names);
}

NameSet used_names(const Document& document) {
  NameSet names;
  for (const Node& node : document.nodes) collect_node_names(node, names);
  collect_effect_names(document.effects, names);
  collect_declaration_names(document, names);
  return names;
}

void collect_declaration_names(const Document& document, NameSet& names) {
  // The script backends write both into code: a URL placeholder as the
  // loader's dependency, a binding as the state's initial value.
  for (const Resource& resource : document.resources)
    for_each_binding(resource.url, [&](std::string_view hole) { add_leading_name(names, hole); });
  for (const State& state : document.states)
    if (state.init.kind == Value::Kind::Binding) add_binding_names(state.init.text, state.init.expr, names);
}

void collect_effect_names(const std::vector<Effect>& effects, NameSet& names) {
  for (const Effect& effect : effects) {
    if (effect.on) {
      const std::string braced = "{" + *effect.on + "}";
      add_hole_names(braced, names);
      // The whole trigger is what gets lowered, so every path of it is read.
      add_binding_text_names(*effect.on, names);
    }
    collect_action_names(effect.actions, names);
  }
}

int64_t saturating_int64(double x) {
  // 2^63 is exactly representable; everything at or past it saturates.
  constexpr double two63 = 9223372036854775808.0;
  if (std::isnan(x)) return 0;
  if (x >= two63) return std::numeric_limits<int64_t>::max();
  if (x <= -two63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

std::string shortest_decimal(double x) {
  // A double's fixed form needs at most 309 integer digits and 17 more.
  char buf[400];
  const auto result = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, result.ptr);
}

std::optional<RepeaterSource> repeater_source(const Document& document, const Node& node) {
  return repeater_source(DeclIndex(document), node);
}

std::vector<std::string> repeater_fields(const Document& document, const Node& node) {
  return repeater_fields(DeclIndex(document), node);
}

std::vector<std::string> text_fields(const Document& document, std::string_view resource,
                                     std::string_view state) {
  return text_fields(document, DeclIndex(document), resource, state);
}

std::string_view element_type(std::string_view ty) {
  while (ty.size() >= 2 && ty.substr(ty.size() - 2) == "[]") ty.remove_suffix(2);
  return ty;
}

namespace {

uint32_t state_hash(std::string_view name) { return static_cast<uint32_t>(TextHash{}(name)); }

const State* positioned_state(const Document& document, std::string_view name, uint32_t hash) {
  const std::vector<Document::StateSlot>& slots = document.state_positions;
  if (slots.empty()) return nullptr;
  const size_t mask = slots.size() - 1;
  for (size_t at = hash & mask; slots[at].position != 0; at = (at + 1) & mask) {
    const Document::StateSlot& slot = slots[at];
    if (slot.hash == hash && document.states[slot.position - 1].name == name) {
      return &document.states[slot.position - 1];
    }
  }
  return nullptr;
}

void place_state(std::vector<Document::StateSlot>& slots, Document::StateSlot slot) {
  const size_t mask = slots.size() - 1;
  size_t at = slot.hash & mask;
  while (slots[at].position != 0) at = (at + 1) & mask;
  slots[at] = slot;
}

}  // namespace

const State* find_state(const Document& document, std::string_view name) {
  if (document.states_positioned != document.states.size()) {
    for (const State& state : document.states) {
      if (state.name == name) return &state;
    }
    return nullptr;
  }
  return positioned_state(document, name, state_hash(name));
}

void add_state(Document& document, State state) {
  const bool positioned = document.states_positioned == document.states.size();
  if (positioned) {
    // The first declaration of a name keeps its place; a later one is
    // never found by name.
    const uint32_t hash = state_hash(state.name);
    if (!positioned_state(document, state.name, hash)) {
      std::vector<Document::StateSlot>& slots = document.state_positions;
      if (2 * (document.states.size() + 1) > slots.size()) {
        std::vector<Document::StateSlot> grown(std::max<size_t>(16, 2 * slots.size()));
        for (const Document::StateSlot& slot : slots) {
          if (slot.position != 0) place_state(grown, slot);
        }
        slots.swap(grown);
      }
      place_state(slots, {static_cast<uint32_t>(document.states.size() + 1), hash});
    }
  }
  document.states.push_back(std::move(state));
  if (positioned) document.states_positioned = document.states.size();
}

const Attr* first_attr(std::span<const Attr> attrs, std::string_view name) {
  for (const Attr& attr : attrs) {
    if (attr.name == name) return &attr;
  }
  return nullptr;
}

const Attr* first_attr(const Node& node, std::string_view name) { return first_attr(node.attrs, name); }

const Value* find_attr(const Node& node, std::string_view name) {
  const Attr* attr = first_attr(node.attrs, name);
  return attr != nullptr ? &attr->value : nullptr;
}

const Arg* first_arg(const Node& node, Arg::Kind kind) {
  for (const Arg& arg : node.args) {
    if (arg.kind == kind) return &arg;
  }
  return nullptr;
}

std::string value_text(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Str:
    case Value::Kind::Word:
    case Value::Kind::Binding:
      return std::string(value.text);
    case Value::Kind::Number:
      return number_text(value.number);
    case Value::Kind::Bool:
      return value.boolean ? "true" : "false";
    case Value::Kind::Flag:
      return "true";
  }
  return {};
}

bool usable_id(std::string_view id) {
  if (id.empty()) return false;
  for (size_t i = 0; i < id.size();) {
    const unicode::Decoded d = unicode::decode(id, i);
    if (unicode::is_white_space(d.cp)) return false;
    i += d.len;
  }
  return true;
}

IdSources id_sources(const Node& node) {
  IdSources sources;
  for (const Attr& attr : node.attrs) {
    if (std::string_view(attr.name) != "id") continue;
    if (attr.value.kind != Value::Kind::Binding && attr.value.kind != Value::Kind::Flag) {
      sources.attr = &attr;
      sources.attr_text = value_text(attr.value);
    }
    break;
  }
  if (tag_is(node, "btn") || tag_is(node, "link")) return sources;
  for (const Arg& arg : node.args) {
    if (arg.kind == Arg::Kind::Anchor) {
      sources.anchor = &arg;
      break;
    }
  }
  return sources;
}

std::optional<std::string> declared_id(const Node& node) {
  IdSources sources = id_sources(node);
  if (sources.attr && usable_id(sources.attr_text)) return std::move(sources.attr_text);
  if (sources.anchor && usable_id(sources.anchor->text)) return std::string(sources.anchor->text);
  return std::nullopt;
}

std::vector<std::string> js_declarations(const Node& node) {
  std::vector<std::string> names;
  if (!tag_is(node, "js")) return names;
  for (std::string_view line : node.lines) {
    // Only statements at the block's own margin are top-level.
    if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;
    const std::string_view word = js_name_word(line);
    const size_t len = ident_prefix_len(word, true);
    if (len > 0) names.emplace_back(word.substr(0, len));
  }
  return names;
}

}  // namespace vell
