/*
 * Checks whether text can stand as a JavaScript or TypeScript identifier and rewrites it when it
 * cannot. mangle works on one text alone, so two texts can come out equal; NameTable::claim adds
 * the uniqueness, testing the mangled name against the fixed names and those already taken, and
 * recording what it gave. Because a claim sees only what came before it, names must be reserved
 * before claiming starts, and the order of claims decides who gets a suffix.
 */
#include "codegen/names.h"

#include <algorithm>

#include "codegen/lib.h"
#include "syntax/unicode.h"

namespace vell {
namespace {

constexpr char32_t zwnj = 0x200C;
constexpr char32_t zwj = 0x200D;

bool starts_identifier(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '$' || cp == '_';
  return unicode::is_id_start(cp);
}

bool continues_identifier(char32_t cp) {
  if (cp < 0x80)
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           cp == '$' || cp == '_';
  return cp == zwnj || cp == zwj || unicode::is_id_continue(cp);
}

// Reserved words of JavaScript (modules and strict mode included) and of
// TypeScript, with the two names strict mode forbids as bindings.
constexpr std::string_view reserved_words[] = {
    "arguments", "await",     "break",   "case",       "catch",     "class",    "const",
    "continue",  "debugger",  "default", "delete",     "do",        "else",     "enum",
    "eval",      "export",    "extends", "false",      "finally",   "for",      "function",
    "if",        "implements", "import", "in",         "instanceof", "interface", "let",
    "new",       "null",      "package", "private",    "protected", "public",   "return",
    "static",    "super",     "switch",  "this",       "throw",     "true",     "try",
    "typeof",    "var",       "void",    "while",      "with",      "yield",
};

// Types TypeScript predefines, which a type alias or interface cannot be named.
constexpr std::string_view predefined_types[] = {
    "any",    "bigint", "boolean", "intrinsic", "never",   "number",
    "object", "string", "symbol",  "undefined", "unknown",
};

constexpr std::string_view globals[] = {
    "AbortController", "Array", "Boolean", "CustomEvent", "Date", "Element", "Error", "Event",
    "HTMLElement", "Headers", "Infinity", "JSON", "Map", "Math", "NaN", "Node", "Number",
    "Object", "Promise", "Proxy", "React", "Reflect", "RegExp", "Request", "Response", "Set",
    "String", "Symbol", "TypeError", "URL", "URLSearchParams", "WeakMap", "clearTimeout",
    "console", "crypto", "customElements", "decodeURIComponent", "document",
    "encodeURIComponent", "fetch", "globalThis", "isNaN", "localStorage", "parseFloat",
    "parseInt", "queueMicrotask", "sessionStorage", "setTimeout", "structuredClone",
    "undefined", "window", "Intl",
};

bool listed(std::span<const std::string_view> words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

bool is_identifier_name(std::string_view text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size();) {
    // Nearly every name is ASCII, which needs no decoding.
    if (const auto c = static_cast<unsigned char>(text[i]); c < 0x80) {
      if (!(i == 0 ? starts_identifier(c) : continues_identifier(c))) return false;
      ++i;
      continue;
    }
    const unicode::Decoded d = unicode::decode(text, i);
    if (!(i == 0 ? starts_identifier(d.cp) : continues_identifier(d.cp))) return false;
    i += d.len;
  }
  return true;
}

// The set holds views of string literals, so it can live for the whole program. The predefined
// types matter for NameKind::Type alone: "string" passes as a value and fails as a type.
bool is_identifier(std::string_view text, NameKind kind) {
  static const std::unordered_set<std::string_view> reserved(std::begin(reserved_words), std::end(reserved_words));
  if (!is_identifier_name(text) || reserved.contains(text)) return false;
  return kind != NameKind::Type || !listed(predefined_types, text);
}

// Replaces per code point, not per byte, so a four-byte character gives one "_". In "2Y" the 2 may
// continue a name but not start one, so the result is "_2Y"; a leading "-" can do neither and
// simply becomes "_".
std::string mangle(std::string_view text, NameKind kind) {
  if (is_identifier(text, kind)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode(text, i);
    // A digit or mark that cannot start a name keeps its place after a "_".
    if (i == 0 && !starts_identifier(d.cp) && continues_identifier(d.cp)) out += '_';
    if (continues_identifier(d.cp))
      unicode::append_utf8(out, d.cp);
    else
      out += '_';
    i += d.len;
  }
  // Empty, or a reserved word: a "_" after it makes it free.
  if (!is_identifier(out, kind)) out.push_back('_');
  return out;
}

// Asks is_identifier_name, not is_identifier, because a reserved word may follow a dot: "class"
// gives .class, while "my-field" gives ["my-field"].
void append_member(std::string& out, std::string_view name) {
  if (is_identifier_name(name)) {
    out += '.';
    out += name;
    return;
  }
  out += '[';
  unicode::append_debug_quote(out, name);
  out += ']';
}

void append_property_key(std::string& out, std::string_view name) {
  if (is_identifier_name(name))
    out += name;
  else
    unicode::append_debug_quote(out, name);
}

std::span<const std::string_view> generated_globals() { return globals; }

// Stores views, not copies, so the text behind the lists must outlive this object.
ReservedNames::ReservedNames(std::initializer_list<std::span<const std::string_view>> lists) {
  names_.insert(std::begin(globals), std::end(globals));
  for (const std::span<const std::string_view> list : lists) names_.insert(list.begin(), list.end());
}

// One static list serves all default-made tables and lives until the program ends, so fixed_ stays
// valid.
NameTable::NameTable() {
  static const ReservedNames globals_only;
  fixed_ = &globals_only;
}

void NameTable::reserve(std::string_view name) {
  if (!fixed_->contains(name)) taken_.emplace(name);
}

void NameTable::reserve(std::span<const std::string_view> names) {
  for (const std::string_view name : names) reserve(name);
}

std::string NameTable::claim(std::string_view wanted, NameKind kind) {
  std::string name = mangle(wanted, kind);
  // Comes before the uniqueness test, so the prefixed form is tested as well: after "$count"
  // became "_$count", a claim of "_$count" gets "_$count_2".
  if (dollar_reserved_ && name.starts_with('$')) name.insert(0, 1, '_');
  if (is_taken(name)) {
    // Counting on from the last suffix a base got keeps many claims of one
    // name linear.
    unsigned& next = next_suffix_[name];
    // A base that collides for the first time has a zero entry, so its suffixes start at 2.
    if (next < 2) next = 2;
    std::string candidate;
    // next is a reference into the map, so the increment is kept for later claims. With item_2
    // given out and item_3 taken by another claim, "item" moves on to item_4.
    do {
      candidate = name;
      candidate += '_';
      candidate += std::to_string(next++);
    } while (is_taken(candidate));
    name = std::move(candidate);
  }
  taken_.insert(name);
  // Keyed by the document's name, not the mangled one; later claims of the same name leave the
  // entry alone.
  if (!first_claim_.contains(wanted)) first_claim_.emplace(std::string(wanted), name);
  if (name != wanted) renames_.push_back(Rename{std::string(wanted), name});
  return name;
}

std::string NameTable::claim(std::string_view wanted, NameKind kind,
                             DiagnosticList& notes, std::string_view backend,
                             const Span& span) {
  const size_t before = renames_.size();
  std::string name = claim(wanted, kind);
  // The inner claim adds at most one rename, so a changed size means the last entry belongs to
  // this call.
  if (renames_.size() != before) report_gap(notes, backend, span, rename_message(renames_.back()));
  return name;
}

// The view points into first_claim_, whose entries are not changed or erased once made, so it
// holds while the table lives.
std::optional<std::string_view> NameTable::lookup(std::string_view wanted) const {
  const auto found = first_claim_.find(wanted);
  if (found == first_claim_.end()) return std::nullopt;
  return found->second;
}

std::string_view NameTable::written(std::string_view wanted) const {
  return lookup(wanted).value_or(wanted);
}

bool NameTable::taken(std::string_view name) const { return is_taken(name); }

std::string rename_message(const Rename& rename) {
  std::string message = "`";
  message += rename.from;
  message += "` is not usable as a name in the generated code; written as `";
  message += rename.to;
  message += '`';
  return message;
}

}  // namespace vell
