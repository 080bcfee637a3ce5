// Lowering binding expressions to JavaScript for the script-emitting backends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/first_by_name.h"
#include "ast/lib.h"
#include "codegen/done_fields.h"
#include "codegen/escape.h"
#include "codegen/first_pairs.h"
#include "codegen/names.h"
#include "syntax/expr.h"

namespace vell {

// Whether a name is one of a list's. Every path of a scope asks of its row
// fields and collections, and a row type of many fields or a page of many
// resources would cost the product of names and paths scanned; a long list
// is kept in a set its copies share, a short one scanned.
class NameLookup {
 public:
  NameLookup() = default;
  explicit NameLookup(const std::vector<std::string>& names);
  // `names` must be the list the set was made of.
  bool holds(const std::vector<std::string>& names, std::string_view name) const;

  static constexpr size_t kScanned = 16;

 private:
  std::shared_ptr<const std::unordered_set<std::string, TextHash, std::equal_to<>>> set_;
};

struct ExprScope {
  // The two lists are set by the constructor and with_collections, which
  // keep their sets.
  std::vector<std::string> row_fields;  // names read from the row variable
  std::string item = "item";            // row variable; empty also means "item"
  // Roots whose value is a list of rows (none when null): the page's
  // resources, shared by every row scope, as a page of many resources
  // each over its own row type makes a scope for each.
  std::shared_ptr<const std::vector<std::string>> collections;
  // Shared by the scope's copies; none: every collection's is "done".
  std::shared_ptr<const DoneFields> done_fields;
  // (whole lowered text, replacement), the first pair of a text answering;
  // none: nothing renamed. Every part of every expression lowered asks, and
  // a page of many memos would cost the product of the two; shared by the
  // scope's copies.
  std::shared_ptr<const FirstPairs> renames;
  std::string state_prefix;             // put before every root that is not a row field
  // The generated file's names: a root that is not a row field is written
  // as the name its declaration claimed (`state class=1` reads `class_`).
  // Null: roots as written.
  const NameTable* names = nullptr;
  NameLookup row_field_set;
  NameLookup collection_set;

  ExprScope() = default;
  explicit ExprScope(std::vector<std::string> row_fields);

  // Each replaces one list by the given one.
  ExprScope with_collections(std::vector<std::string> names) &&;
  ExprScope with_collections(std::vector<std::string> names) const&;
  // The collections of `other` and their set, which a scope made per
  // repeater then need not make again.
  ExprScope with_collections_of(const ExprScope& other) &&;
  ExprScope with_done_fields(DoneFieldPairs pairs) &&;
  ExprScope with_done_fields(DoneFieldPairs pairs) const&;
  // The given ones, which the scopes of an emit share.
  ExprScope with_done_fields(std::shared_ptr<const DoneFields> fields) &&;
  ExprScope with_renames(TextPairs pairs) &&;
  ExprScope with_renames(TextPairs pairs) const&;
};

// The boolean field that open and done test on a collection's rows: its
// own, else "done".
std::string_view done_field(const ExprScope& scope, std::string_view collection);

// A number as a JavaScript literal. The source's digit runs may be too long
// for a double, and the infinity they give must be the language's own
// `Infinity`, not a name the page would look up.
std::string lower_number(double value);

// A JavaScript expression for `expr`. An unreadable (Invalid) expression, at
// any depth, becomes an inert string literal of its text, never code; a
// member that is no identifier name is read as ["…"].
std::string lower_expr(const Expr& expr, const ExprScope& scope);
void append_lower_expr(std::string& out, const Expr& expr, const ExprScope& scope);

// Writes literal text in one output context (append_jsx_text, ...).
using TextWriter = void (*)(std::string& out, std::string_view text);

// The text for a JSX or Svelte text position: each "{expr}" hole becomes
// "{⟨js⟩}" and every literal piece (an unclosed "{" with all after it
// included) goes through `literal`, the writer of that position. A hole
// that does not parse is an inert string literal like any Invalid.
std::string lower_text(std::string_view text, const ExprScope& scope, TextWriter literal);

// The inside of a template literal: literal pieces through template_text,
// each hole "${⟨js⟩}".
void append_lower_template(std::string& out, std::string_view text, const ExprScope& scope);

// An attribute value from document text for JSX or Svelte, braces included:
// {⟨quoted literal⟩} when the text has no hole, else {`…${⟨js⟩}…`}. Written
// after "name=", never between plain double quotes, where neither language
// reads backslash escapes.
std::string lower_attr_value(std::string_view text, const ExprScope& scope);

// "key: js" for every comma-separated piece of an object body that holds a
// ":". A key that is no identifier name is written as a quoted literal, so it
// never becomes a computed key.
std::vector<std::string> style_pairs(std::string_view object_text, const ExprScope& scope);

// Splits at `separator` where it stands outside a quoted string ("…" or '…',
// a backslash escaping the next character), as the expression reader quotes.
std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator);

// "key: js" for each comma-separated piece of a call's argument text that
// holds a ":"; commas and colons inside quoted strings do not split.
std::vector<std::string> lower_object_fields(std::string_view arguments, const ExprScope& scope);

// The root names of every path in `expr`, in order: views into `expr`, which
// must outlive them.
void collect_roots(const Expr& expr, std::vector<std::string_view>& roots);

// lower_text when every root that each hole reads is `known`; otherwise
// none, with `unknown` set to the first hole that reads another name. A
// script backend writes such a text as plain text instead of code that
// would throw as the page renders. Each hole is parsed once for both.
template <typename Known>
std::optional<std::string> lower_known_text(std::string_view text, const ExprScope& scope,
                                            TextWriter literal, Known known, std::string_view& unknown) {
  std::string out;
  out.reserve(text.size());
  bool failed = false;
  std::vector<std::string_view> roots;
  split_holes(
      text,
      [&](std::string_view piece) {
        if (!failed) literal(out, piece);
      },
      [&](std::string_view hole) {
        if (failed) return;
        const Expr expr = parse_expr(hole);
        roots.clear();
        collect_roots(expr, roots);
        for (std::string_view root : roots) {
          if (!known(root)) {
            failed = true;
            unknown = hole;
            return;
          }
        }
        out += '{';
        append_lower_expr(out, expr, scope);
        out += '}';
      });
  if (failed) return std::nullopt;
  return out;
}

// Whether a binding can be lowered where only the names in `known` have
// values: it is readable and every root it reads is one of them. Each state
// of a page asks of the states above it, so they are kept hashed: a scan per
// state cost the square of the states.
bool reads_only(const Expr& expr, const FirstByName<std::string>& known);

// What one emit has lowered (texts with holes, action texts), by the text,
// the scope it was lowered under and one more text the lowering reads
// (empty when none): a page repeats a few texts and actions many times, so
// each is lowered once. The texts are views of the document and the scopes
// live as long as the emit. A lowering that raised a note is passed through
// instead of kept, so that every use reports its own.
class LoweredCache {
 public:
  const std::string* find(std::string_view text, const ExprScope& scope, std::string_view extra = {}) const {
    const auto found = kept_.find(Key{text, &scope, extra});
    return found == kept_.end() ? nullptr : &found->second;
  }
  const std::string& keep(std::string_view text, const ExprScope& scope, std::string_view extra,
                          std::string lowered) {
    return kept_.insert_or_assign(Key{text, &scope, extra}, std::move(lowered)).first->second;
  }
  // Valid until the next call of pass.
  const std::string& pass(std::string lowered) { return passed_ = std::move(lowered); }

 private:
  struct Key {
    std::string_view text;
    const ExprScope* scope;
    std::string_view extra;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      const size_t text = std::hash<std::string_view>{}(key.text);
      const size_t extra = key.extra.empty() ? 0 : std::hash<std::string_view>{}(key.extra);
      return text ^ (std::hash<const void*>{}(key.scope) * 31) ^ (extra << 1);
    }
  };
  std::unordered_map<Key, std::string, KeyHash> kept_;
  std::string passed_;
};

// The cache prefix a mutation of a resource at `url` invalidates: the URL up
// to its first "{", trailing "/" removed.
std::string_view invalidation_prefix(std::string_view url);

}  // namespace vell
