// The parsed page: directive records and the element tree, and the read-only
// queries that the analysis and the code generators ask of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <new>
#include <utility>
#include <vector>

#include "ast/absent_filter.h"
#include "ast/text.h"
#include "syntax/expr.h"
#include "syntax/lib.h"
#include "syntax/list.h"

namespace vell {

struct Page {
  std::string name = "Page";
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> lang;
  std::optional<std::string> dir;  // "ltr" or "rtl"
  Span span;
};

// Views into the document's texts, as a node's are: a page may declare
// hundreds of thousands of fields, and two strings each doubled their room.
struct FieldDecl {
  Text name;
  Text ty;  // "string" when the field has no ':'
};

struct TypeDecl {
  Text name;
  std::vector<FieldDecl> fields;
  Span span;
};

// An expression kept out of line: most arguments and values hold none, and
// an Expr inside each of them made a long page's tree several times larger
// than its text. An empty box reads as the default (Invalid, empty)
// expression; copies are deep, as an Expr's are, and on the heap. A box
// made in a ListArena takes its room from there, as the lists of the tree
// it sits in do, and must not outlive the arena either. The expression's
// texts are views, as the text beside it is: it is parsed from that text,
// which the document keeps.
class ExprBox {
 public:
  ExprBox() = default;
  ExprBox(Expr expr) : expr_(reinterpret_cast<uintptr_t>(new Expr(std::move(expr)))) {}
  ExprBox(Expr expr, ListArena* arena) {
    if (arena == nullptr) {
      expr_ = reinterpret_cast<uintptr_t>(new Expr(std::move(expr)));
      return;
    }
    void* room = arena->allocate(sizeof(Expr), alignof(Expr));
    expr_ = reinterpret_cast<uintptr_t>(::new (room) Expr(std::move(expr))) | kInArena;
  }
  ExprBox(const ExprBox& other) : expr_(other.expr_ ? reinterpret_cast<uintptr_t>(new Expr(other.get())) : 0) {}
  ExprBox(ExprBox&& other) noexcept : expr_(std::exchange(other.expr_, 0)) {}
  ExprBox& operator=(const ExprBox& other) {
    if (this != &other) *this = ExprBox(other);
    return *this;
  }
  ExprBox& operator=(ExprBox&& other) noexcept {
    if (this != &other) {
      release();
      expr_ = std::exchange(other.expr_, 0);
    }
    return *this;
  }
  ~ExprBox() { release(); }

  const Expr& get() const { return expr_ ? *pointer() : empty(); }
  operator const Expr&() const { return get(); }
  const Expr* operator->() const { return &get(); }
  bool operator==(const ExprBox& other) const { return get() == other.get(); }
  bool operator==(const Expr& other) const { return get() == other; }

 private:
  // The low bit of the pointer, free as an Expr is aligned to more, says
  // whether the room is an arena's, which only the Expr's own parts leave.
  static constexpr uintptr_t kInArena = 1;
  static_assert(alignof(Expr) > 1);

  Expr* pointer() const { return reinterpret_cast<Expr*>(expr_ & ~kInArena); }
  void release() noexcept {
    if (!expr_) return;
    Expr* expr = pointer();
    if (expr_ & kInArena) {
      expr->~Expr();
    } else {
      delete expr;
    }
    expr_ = 0;
  }
  static const Expr& empty() {
    static const Expr none;
    return none;
  }
  uintptr_t expr_ = 0;
};

// The two one-byte members sit together: an attribute is one of the records
// a long page holds most of.
struct Value {
  enum class Kind : uint8_t { Str, Number, Bool, Binding, Word, Flag };
  Kind kind = Kind::Str;
  bool boolean = false;
  Text text;          // Str, Word: the text; Binding: the source
  double number = 0;  // Number
  ExprBox expr;       // Binding
};

struct State {
  std::string name;
  Value init;  // Str "" when the directive has no value
  std::vector<Text> domain;  // views: a long page may list millions of members
  Span span;
};

struct Mutation {
  std::string name;
  std::string method;
  std::string url;
  std::vector<std::string> body;
  std::optional<std::string> optimistic;
  Span span;
};

struct Resource {
  Text name;
  Text ty;
  Text method = "GET";
  Text url;
  PagedList<Mutation> mutations;
  Span span;
};

struct Arg {
  enum class Kind : uint8_t { Literal, Modifier, Binding, Route, Anchor };
  Kind kind = Kind::Literal;
  Text text;  // Binding: the source; Anchor: the name without '#'
  ExprBox expr;      // Binding
};

struct Attr {
  Text name;
  Value value;
  Span span;
};

// Trees nest as deep as a source is indented and expansion stacks bodies, so
// copying and destroying a node walk its subtree with an explicit stack, not
// the call stack: the members' own would recurse once per level.
//
// Its texts are views into text its document owns (see Text), so a node
// must not outlive the document whose texts it holds.
struct Node {
  Text tag;
  List<Arg> args;
  List<Attr> attrs;
  List<Text> actions;
  MaybeText text;
  List<Node> children;
  List<Text> lines;
  Span span;

  Node() = default;
  Node(const Node& other);
  Node(Node&&) noexcept = default;
  Node& operator=(const Node& other);
  Node& operator=(Node&& other) noexcept;
  ~Node();
};

// A deep copy of `from` whose lists are built in `arena` when given, as
// the copy constructor builds them on the heap.
Node copy_tree(const Node& from, ListArena* arena);

// Whether the node's tag is `tag`. A std::string compared with a literal
// compares bytes before lengths; the passes ask each node about several
// tags, and this answers most of them by length alone.
inline bool tag_is(const Node& node, std::string_view tag) { return std::string_view(node.tag) == tag; }

// The deepest element nesting the parser builds; a line below it is
// reported and left out with the lines under it.
inline constexpr size_t max_nesting = 1024;

struct Def {
  std::string name;
  std::vector<std::string> params;
  List<Node> nodes;
  Span span;
};

struct Effect {
  std::optional<std::string> on;
  std::vector<Text> actions;
  Span span;
};

// Hashes every text type alike, so that a set of strings can be asked about a
// borrowed text without copying it first.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct Document {
  Document() = default;
  Document(const Document&) = default;
  Document(Document&&) noexcept = default;
  Document& operator=(const Document&) = default;
  Document& operator=(Document&&) noexcept = default;
  // The trees go before the arenas their lists are kept in.
  ~Document() {
    nodes.clear();
    defs.clear();
  }

  // Where the texts of the nodes live; copies of a document share it.
  std::shared_ptr<TextArena> texts = std::make_shared<TextArena>();
  std::optional<Page> page;
  PagedList<TypeDecl> types;
  PagedList<State> states;
  PagedList<Resource> resources;
  PagedList<Def> defs;
  std::vector<Effect> effects;
  std::vector<Node> nodes;
  // The level the document was parsed at; backends write `raw` blocks
  // verbatim only at app.
  Level level = Level::App;
  // Each state name's first declaration, kept by add_state as the parser
  // declares them, so that a lookup per hole stays constant on pages with many
  // states even while trees are written as they are parsed. A document whose
  // states were set by other means is searched in order instead.
  // One flat table of (position + 1, hash) by the name's hash, at most half
  // full: a page of half a million states asks for no node each, and a
  // probe reads a state's name only when the hashes agree.
  struct StateSlot {
    uint32_t position = 0;  // 0 for an empty slot
    uint32_t hash = 0;
  };
  std::vector<StateSlot> state_positions;
  size_t states_positioned = 0;
  // Where the parser keeps the blocks of the trees' lists and expressions:
  // the defs' bodies apart from the top-level trees, whose room a caller
  // that lets each run of trees go reuses (ListArena::reuse) once none is
  // left. Expansion builds the lists it makes there too, so that a list
  // rebuilt no longer reuses the old one's room. Unset, they are built on
  // the heap. Copies of a document share them. Declared after the trees, so
  // that an assignment lets the old trees go before the arenas they were
  // built in.
  std::shared_ptr<ListArena> def_lists = std::make_shared<ListArena>();
  std::shared_ptr<ListArena> tree_lists;
};

struct RepeaterSource {
  std::string source;
  std::string row_type;
  bool from_resource = false;
};


// A quick first test of whether a name may be one of a few, from its length
// and three of its bytes: a pass that asks only about the declared names
// spares hashing every other name it reads. It may say yes wrongly, never no.
class NameFilter {
 public:
  NameFilter() = default;
  // For about `count` names. The few bytes the first test reads cannot tell
  // thousands of names apart, so past a few hundred each name also sets two
  // bits of its hash in a table of 16 bits a name: then a name that is not
  // one of them is nearly always turned away.
  explicit NameFilter(size_t count) {
    if (count <= kFew) return;
    size_t bits = 64;
    while (bits < 16 * count) bits *= 2;
    wide_.reset_words(bits / 64);
  }
  void add(std::string_view name) { add(name, std::hash<std::string_view>{}(name)); }
  // The same, given the name's std::hash, for a caller that has it already.
  void add(std::string_view name, uint64_t hash) {
    const size_t bit = slot(name);
    bits_[bit / 64] |= uint64_t{1} << (bit % 64);
    if (!name.empty()) {
      const auto first = static_cast<unsigned char>(name[0]);
      first_[first / 64] |= uint64_t{1} << (first % 64);
    }
    wide_.add(hash);
  }
  bool may_hold(std::string_view name) const {
    const size_t bit = slot(name);
    if (!((bits_[bit / 64] >> (bit % 64)) & 1)) return false;
    return !wide_.active() || wide_.may_hold(std::hash<std::string_view>{}(name));
  }
  // Whether the name that leads `text` (leading_ident's) may be one: a text
  // that starts with printable ASCII other than `!` and `(` starts its name.
  bool may_lead(std::string_view text) const {
    if (text.empty()) return false;
    const auto first = static_cast<unsigned char>(text[0]);
    if (first <= 0x20 || first >= 0x80 || first == '!' || first == '(') return true;
    return (first_[first / 64] >> (first % 64)) & 1;
  }

 private:
  static size_t slot(std::string_view name) {
    if (name.empty()) return 0;
    const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(name[i])); };
    return (name.size() * 0x9E5 ^ byte(0) * 0x3B ^ byte(name.size() - 1) * 0x61 ^ byte(name.size() / 2)) %
           kBits;
  }
  static constexpr size_t kBits = 2048;
  static constexpr size_t kFew = 256;
  uint64_t bits_[kBits / 64] = {};
  uint64_t first_[4] = {};
  AbsentFilter wide_;  // inactive for a few names
};

// Names compared byte for byte. When `only` is set, the collecting functions
// below keep just the names it may hold.
struct NameSet : std::unordered_set<std::string, TextHash, std::equal_to<>> {
  using unordered_set::unordered_set;
  std::shared_ptr<const NameFilter> only;
};

NameSet used_names(const Document& document);
std::string_view leading_ident(std::string_view text);
void collect_action_names(std::span<const Text> actions, NameSet& names);
void collect_node_names(const Node& node, NameSet& names);

// The "{…}" holes of a node's own text and then of its lines, in that order:
// the ones every pass reads. A `js` or `raw` node has none, as its lines are
// host code.
template <typename Visit>
void for_each_node_hole(const Node& node, Visit visit) {
  if (tag_is(node, "js") || tag_is(node, "raw")) return;
  if (node.text) for_each_binding(*node.text, visit);
  for (std::string_view line : node.lines) for_each_binding(line, visit);
}
// One of those holes, as the text between its braces and that text parsed.
struct ParsedHole {
  std::string_view text;
  Expr expr;
};
// A node may have as many holes as its line has bytes, so no more than this
// many of them are held parsed at once.
inline constexpr size_t kHoleBatch = 256;
// Each of those holes parsed, in the same order, handed to `take` as a span
// of at most kHoleBatch, `batch` holding them: a walk that several passes
// share splits and parses a text once, not once a pass. `take` is not called
// for a node without holes.
template <typename Take>
void for_each_hole_batch(const Node& node, std::vector<ParsedHole>& batch, Take take) {
  for_each_hole_batch(node, batch, [](std::string_view) { return false; }, take);
}
// The same, leaving out, unparsed, every hole whose text `skip` gives true for.
template <typename Skip, typename Take>
void for_each_hole_batch(const Node& node, std::vector<ParsedHole>& batch, Skip skip, Take take) {
  batch.clear();
  for_each_node_hole(node, [&](std::string_view hole) {
    if (skip(hole)) return;
    batch.push_back({hole, parse_expr(hole)});
    if (batch.size() < kHoleBatch) return;
    take(std::span<const ParsedHole>(batch));
    batch.clear();
  });
  if (!batch.empty()) take(std::span<const ParsedHole>(batch));
  batch.clear();
}
// The last few distinct hole texts of one node that gave no finding. A line
// may repeat one hole a quarter million times, and each pass reads a hole
// alone, in the node's surroundings: a repeat of a clean one has nothing new
// to tell, while a hole that gave a finding is read every time, so that its
// findings keep their count and order. The texts are borrowed from the node.
class CleanHoles {
 public:
  bool has(std::string_view text) const {
    for (size_t i = 0; i < count_; ++i) {
      if (texts_[i] == text) return true;
    }
    return false;
  }
  // `text` must not be kept already.
  void add(std::string_view text) {
    texts_[next_] = text;
    next_ = (next_ + 1) % kKept;
    if (count_ < kKept) ++count_;
  }
  void clear() { count_ = next_ = 0; }

 private:
  static constexpr size_t kKept = 4;
  std::string_view texts_[kKept];
  size_t count_ = 0;
  size_t next_ = 0;
};
// What collect_node_names adds for the node alone, its children and its
// holes left out; collect_hole_names adds the holes'.
void collect_node_own_names(const Node& node, NameSet& names);
void collect_hole_names(std::span<const ParsedHole> holes, NameSet& names);
// What used_names adds for the effects, after every node's names.
void collect_effect_names(const std::vector<Effect>& effects, NameSet& names);
// What used_names adds for the declarations themselves: the root of every
// placeholder of a resource's URL (`/api/users/{uid}` reads uid) and the
// names a state's binding initial value reads (`state total={count}`).
void collect_declaration_names(const Document& document, NameSet& names);
std::optional<RepeaterSource> repeater_source(const Document& document, const Node& node);
std::vector<std::string> repeater_fields(const Document& document, const Node& node);
std::vector<std::string> text_fields(const Document& document, std::string_view resource,
                                     std::string_view state);
std::string_view element_type(std::string_view ty);
const State* find_state(const Document& document, std::string_view name);
void add_state(Document& document, State state);
// The first attribute so named, its value, and the first argument of a kind;
// null when there is none.
const Attr* first_attr(std::span<const Attr> attrs, std::string_view name);
const Attr* first_attr(const Node& node, std::string_view name);
const Value* find_attr(const Node& node, std::string_view name);
const Arg* first_arg(const Node& node, Arg::Kind kind);
std::string value_text(const Value& value);

// The pieces every number rule of the backends is made of.
// Truncated toward zero into the signed 64-bit range, saturating at its ends;
// NaN gives 0.
int64_t saturating_int64(double x);
// The shortest decimal that reads back as the same double, in positional
// notation, never with an exponent (0.0000001); for a finite value.
std::string shortest_decimal(double x);
std::vector<std::string> js_declarations(const Node& node);

// An id a page can carry: not empty and without white space.
bool usable_id(std::string_view id);

// Where an element's id may come from, in the order tried: its first `id=`
// whose value the source writes out (a bound value is known only to a
// backend, a bare flag has none), then its first anchor, except on a `btn`
// or `link`, whose anchor is where it points.
struct IdSources {
  const Attr* attr = nullptr;
  std::string attr_text;  // the text of `attr`
  const Arg* anchor = nullptr;
};
IdSources id_sources(const Node& node);

// The id the element declares: the first usable one of its sources.
std::optional<std::string> declared_id(const Node& node);

}  // namespace vell
