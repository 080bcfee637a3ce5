// Action texts (`>count++; todos.add{title: draft}`) read into statements
// once, for every backend that lowers them into code. Each backend writes a
// kind in its own form; a statement whose parts could not become code
// safely is an Expression, which a backend lowers through lower_expr (an
// unreadable one is an inert string) or reports as a gap.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ast/decl_index.h"
#include "ast/domain_index.h"
#include "ast/lib.h"

namespace vell {

struct ActionStatement {
  enum class Kind : uint8_t {
    Increment,     // `count++`: target
    Decrement,     // `count--`: target
    ResourceCall,  // `todos.add{title: draft}`: target (the resource), method, args
    Assignment,    // `tab = done`: target, value
    Expression,    // anything else: text
  };
  Kind kind = Kind::Expression;
  std::string_view text;    // the statement, trimmed
  // Increment, Decrement, Assignment: an identifier path (names joined by
  // "."); ResourceCall: the resource's name.
  std::string_view target;
  std::string_view method;  // ResourceCall: an identifier name ("list", "add")
  // ResourceCall: the text after the first "{" with every trailing "}"
  // removed; none when the statement has no "{".
  std::optional<std::string_view> args;
  std::string_view value;   // Assignment: the text after the first "=", trimmed
  // ResourceCall: a blank stood between the resource's name and the ".".
  bool spaced = false;
};

// The statements of an action text: split at every ";" outside a quoted
// string ("…" or '…'), trimmed (Unicode
// White_Space), empty pieces skipped; each piece takes the first kind that
// fits, in the order of Kind. An increment's or assignment's target must be
// an identifier path and a method an identifier name; an assignment holds
// no "==", and a "=" after "<", ">" or "!" is a comparison, not one. A
// call's target is a resource `decls` knows: a page of many resources, each
// called by some button, asks once per call. The views borrow `action`.
std::vector<ActionStatement> classify_action(std::string_view action, const DeclIndex& decls);

// Whether an assignment's value is a bare member of the target state's
// domain: such a value is that text, written as a string, never a name.
// Given `domains`, a long domain is answered from its set, as a page that
// assigns each member of one somewhere asks once per assignment.
bool in_domain(const State& state, std::string_view value, const DomainIndex* domains = nullptr);

}  // namespace vell
