/*
 * Turns an action text into typed statements for the backends. classify_action hands each trimmed,
 * non-empty piece to classify, which tries the kinds in a fixed order and falls back to
 * Expression. The parts stored are views into the caller's text, so that text must outlive the
 * result. in_domain separately answers whether an assigned value is a member of a state's domain.
 */
#include "codegen/actions.h"

#include "codegen/expr.h"
#include "codegen/names.h"
#include "syntax/unicode.h"

namespace vell {
namespace {

bool is_path(std::string_view text) {
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    // For `item.done` the pieces tested are `item` and `done`; `a..b` fails on its empty middle
    // piece.
    if (!is_identifier_name(text.substr(start, dot == std::string_view::npos ? dot : dot - start)))
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

ActionStatement classify(std::string_view s, const DeclIndex& decls) {
  ActionStatement out;
  out.text = s;
  if (s.size() >= 2 && (s.ends_with("++") || s.ends_with("--"))) {
    const std::string_view name = unicode::trim(s.substr(0, s.size() - 2));
    if (is_path(name)) {
      out.kind = s.ends_with("++") ? ActionStatement::Kind::Increment : ActionStatement::Kind::Decrement;
      out.target = name;
      return out;
    }
  }
  if (const size_t dot = s.find('.'); dot != std::string_view::npos) {
    const std::string_view before = s.substr(0, dot);
    const std::string_view name = unicode::trim(before);
    if (decls.resource(name) != nullptr) {
      const std::string_view rest = s.substr(dot + 1);
      const size_t brace = rest.find('{');
      const std::string_view method = unicode::trim(rest.substr(0, brace));
      if (is_identifier_name(method)) {
        out.kind = ActionStatement::Kind::ResourceCall;
        out.target = name;
        out.method = method;
        out.spaced = name.size() != before.size();
        if (brace != std::string_view::npos) {
          std::string_view args = rest.substr(brace + 1);
          while (!args.empty() && args.back() == '}') args.remove_suffix(1);
          out.args = args;
        }
        return out;
      }
    }
  }
  // Without the "==" test, `a == b` would pass as an assignment of `= b` to `a`.
  if (const size_t eq = s.find('='); eq != std::string_view::npos && s.find("==") == std::string_view::npos) {
    const std::string_view target = unicode::trim(s.substr(0, eq));
    // `a <= b`, `a != b`: the "=" ends a comparison, and the target check
    // below refuses what is left of it as well.
    if (is_path(target)) {
      out.kind = ActionStatement::Kind::Assignment;
      out.target = target;
      out.value = unicode::trim(s.substr(eq + 1));
      return out;
    }
  }
  return out;
}

}  // namespace

std::vector<ActionStatement> classify_action(std::string_view action, const DeclIndex& decls) {
  std::vector<ActionStatement> out;
  // A ";" inside a quoted argument (`todos.add{title: "a; b"}`) ends nothing.
  for (std::string_view piece : split_outside_quotes(action, ';')) {
    piece = unicode::trim(piece);
    if (!piece.empty()) out.push_back(classify(piece, decls));
  }
  return out;
}

bool in_domain(const State& state, std::string_view value, const DomainIndex* domains) {
  if (domains) return domains->holds(state, value);
  // Without an index the domain is scanned in order; an empty one gives false.
  for (const Text& member : state.domain)
    if (member == value) return true;
  return false;
}

}  // namespace vell
