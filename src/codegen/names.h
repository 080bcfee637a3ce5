// Names a document gives (states, resources, types, fields, pages) checked
// before they become JavaScript or TypeScript code. A document name that is
// not a usable identifier, or that is already taken in the generated file,
// is turned into one deterministically; the backend reports every change.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "syntax/lib.h"

namespace vell {

enum class NameKind : uint8_t {
  Value,  // a variable, function, constant or class
  Type,   // a TypeScript type name: also not a predefined type ("string")
};

// IdentifierName: ID_Start, "$" or "_", then ID_Continue, "$", ZWNJ or ZWJ.
// What may follow "." or stand as an unquoted property key.
bool is_identifier_name(std::string_view text);

// An IdentifierName that is not a reserved word of JavaScript or TypeScript
// (strict mode and modules included), not "eval" or "arguments", and for
// NameKind::Type not a predefined TypeScript type.
bool is_identifier(std::string_view text, NameKind kind = NameKind::Value);

// A valid identifier made from any text, the same text always giving the
// same result: every character that cannot stand in an identifier becomes
// "_", a first character that cannot start one gets "_" before it, and a
// reserved word gets "_" after it. A valid identifier is returned unchanged.
std::string mangle(std::string_view text, NameKind kind = NameKind::Value);

// ".name", or "[⟨quoted literal⟩]" when the name is no IdentifierName.
void append_member(std::string& out, std::string_view name);
// An object key or type field: the name, or its quoted literal when it is no
// IdentifierName (never a computed key).
void append_property_key(std::string& out, std::string_view name);

// The globals the generated modules read themselves, which no name built
// from a document may shadow (Map, Object, String, fetch, undefined, ...).
std::span<const std::string_view> generated_globals();

struct Rename {
  std::string from;  // the document's name
  std::string to;    // the name written instead
};

// A fixed list of names a backend writes itself in every file, with the
// generated globals: made once (a function-local static) and shared by
// every table the backend makes, which then never copies it.
class ReservedNames {
 public:
  explicit ReservedNames(std::initializer_list<std::span<const std::string_view>> lists = {});
  bool contains(std::string_view name) const { return names_.contains(name); }

 private:
  std::unordered_set<std::string_view> names_;
};

// The names of one generated file. Reserve first every name the backend
// writes itself (locals, helpers, runtime functions; the generated globals
// are reserved from the start), then claim each name built from the
// document in declaration order.
class NameTable {
 public:
  NameTable();
  // Starts with every name of `fixed` reserved; `fixed` must outlive it.
  explicit NameTable(const ReservedNames& fixed) : fixed_(&fixed) {}

  // A name the generated code uses for itself; claiming never gives it.
  void reserve(std::string_view name);
  void reserve(std::span<const std::string_view> names);
  // Every name that begins with "$" belongs to the target (Svelte's runes
  // and store reads): a claim that would give one gets "_" in front.
  void reserve_dollar_prefix() { dollar_reserved_ = true; }

  // The identifier to write for `wanted`: `wanted` itself when it is a valid
  // identifier of `kind` and not taken, else mangle(wanted) with the
  // smallest numeric suffix from 2 that makes it unique. Each call takes a
  // new name; `lookup` finds it again.
  std::string claim(std::string_view wanted, NameKind kind = NameKind::Value);
  // claim, reporting a change as a VELL0030 gap Warning of `backend` at
  // `span` that names the old and the new name.
  std::string claim(std::string_view wanted, NameKind kind, DiagnosticList& notes,
                    std::string_view backend, const Span& span);

  // What the first claim of `wanted` gave; none when it was never claimed.
  std::optional<std::string_view> lookup(std::string_view wanted) const;
  // lookup, else `wanted` unchanged.
  std::string_view written(std::string_view wanted) const;
  bool taken(std::string_view name) const;

  // Every claim that did not keep its name, in claim order.
  const std::vector<Rename>& renames() const { return renames_; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  bool is_taken(std::string_view name) const { return fixed_->contains(name) || taken_.contains(name); }

  const ReservedNames* fixed_;
  std::unordered_set<std::string, Hash, std::equal_to<>> taken_;  // past `fixed_`
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> first_claim_;
  std::unordered_map<std::string, unsigned> next_suffix_;
  std::vector<Rename> renames_;
  bool dollar_reserved_ = false;
};

// "`{from}` is not usable as a name in the generated code; written as `{to}`"
std::string rename_message(const Rename& rename);

}  // namespace vell
