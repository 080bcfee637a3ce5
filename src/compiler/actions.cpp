/*
 * Checks action texts, HTTP methods and request paths, and appends what it finds to the caller's
 * diagnostics without changing any input. An action list is cut at semicolons, and each statement
 * is treated either as an assignment, checked against the declared states, or as a call, checked
 * against the resources and their mutations. Both check_action overloads share this path and
 * differ only in how Declarations answers lookups: by scanning the document or by asking a
 * prebuilt index. A statement whose meaning the text does not show passes without a diagnostic.
 * The method and path checks stand apart and need nothing but their string.
 */
#include "compiler/actions.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "syntax/concat.h"
#include "compiler/quoted.h"
#include "compiler/names.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

std::string not_assignable(std::string_view target) {
  return concat({"`", target, "` is not assignable"});
}
constexpr std::string_view kNotAssignableHelp =
    "only a declared state name can be assigned; anything else belongs in a `js` block";

std::string resource_not_state(std::string_view target) {
  return concat({"`", target, "` is a resource, not a state"});
}
constexpr std::string_view kResourceNotStateHelp =
    "change a resource through one of its mutations";

std::string state_holds(std::string_view state, std::string_view kind) {
  return concat({"`", state, "` holds ", kind});
}


std::string no_mutation(std::string_view resource, std::string_view mutation) {
  return concat({"`", resource, "` has no mutation `", mutation, "`"});
}
constexpr std::string_view kNoMutationHelp =
    "declare it as an indented line under the `data` directive";

std::string needs_row(std::string_view resource, std::string_view mutation, std::string_view url) {
  std::string message = concat({"`", resource, ".", mutation, "` needs a row: its path `"});
  append_quoted(message, url);
  message += "` interpolates a field of the item";
  return message;
}
constexpr std::string_view kNeedsRowHelp =
    "move the control inside the `list` or `table` that renders the item, where the row is in "
    "scope";

std::string not_a_method(std::string_view method) {
  return concat({"`", method, "` is not an HTTP method"});
}
constexpr std::array<std::string_view, 6> kMethods = {"GET",   "POST",   "PUT",
                                                      "PATCH", "DELETE", "HEAD"};
constexpr std::string_view kMethodHelp = "one of: GET, POST, PUT, PATCH, DELETE, HEAD";

constexpr std::string_view kNoPath = "this request has no path";
constexpr std::string_view kNoPathHelp =
    "add a path starting with `/`, for example `GET /api/rows`";
std::string protocol_relative(std::string_view url) {
  return concat({"`", url, "` is protocol-relative, so it points at another origin"});
}
constexpr std::string_view kProtocolRelativeHelp =
    "write `/path` for a same-origin request, or `https://host/path` to be explicit about the "
    "origin";
std::string not_a_path(std::string_view url) {
  return concat({"`", url, "` is not a request path"});
}
constexpr std::string_view kNotAPathHelp =
    "start it with `/` for a same-origin path, or `http` for an absolute URL";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}


// The first state and resource of a name: a scan of the document, or its index.
struct Declarations {
  // Exactly one of the two pointers is set, as both check_action overloads do. Each lookup tries
  // the index first and otherwise follows document unchecked, so leaving both null would crash.
  // Neither is owned.
  const Document* document = nullptr;
  const DocumentIndex* index = nullptr;

  // The scan stops at the first match, so with duplicate names the earlier declaration answers; an
  // unknown name gives null, which callers must test.
  const State* state(std::string_view name) const {
    if (index) return index->state(name);
    for (const State& state : document->states) {
      if (state.name == name) return &state;
    }
    return nullptr;
  }
  const Resource* resource(std::string_view name) const {
    if (index) return index->resource(name);
    for (const Resource& resource : document->resources) {
      if (resource.name == name) return &resource;
    }
    return nullptr;
  }
  // Gives nothing when no declared name is close enough; check_call then falls back to its fixed
  // help text.
  std::optional<DiagnosticText> nearest_mutation(const Resource& resource, std::string_view name) const {
    if (index) return did_you_mean(name, index->mutation_names(resource));
    std::vector<std::string> names;
    names.reserve(resource.mutations.size());
    for (const Mutation& m : resource.mutations) names.push_back(m.name);
    return did_you_mean(name, names);
  }
  std::string one_of(const State& state) const {
    std::string help = "one of: ";
    if (index) return help.append(index->quoted_domain(state));
    append_quoted_list(help, state.domain, ", ");
    return help;
  }
  // The value must come without quotes, since it is compared with the bare domain members;
  // unsuitable_kind strips them first.
  bool in_domain(const State& state, std::string_view value) const {
    if (index) return index->domains.holds(state, value);
    return std::find(state.domain.begin(), state.domain.end(), value) != state.domain.end();
  }
  const Mutation* mutation(const Resource& resource, std::string_view name) const {
    if (index) return index->mutation(resource, name);
    for (const Mutation& mutation : resource.mutations) {
      if (mutation.name == name) return &mutation;
    }
    return nullptr;
  }
};

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// The kind a value must have to suit the state, or nothing when it suits.
std::optional<std::string_view> unsuitable_kind(const State& state, std::string_view value,
                                                const Declarations& document) {
  // The value is judged by its spelling alone. "5" in quotes counts as a string and not as a
  // number, because reads_as_number stops at the quote. !done is negated but not boolean, which
  // suits a boolean state and no string or number state.
  const bool string_literal = !value.empty() && value.front() == '"';
  const bool number = reads_as_number(value);
  const bool boolean =
      value == "true" || value == "false" || value == "!true" || value == "!false";
  const bool negated = !value.empty() && value.front() == '!';
  // Anything else is an expression whose kind the text does not show.
  if (!string_literal && !number && !boolean && !negated && state.domain.empty()) {
    // A state with a domain does not leave here, because even a bare word can be looked up among
    // its members.
    return std::nullopt;
  }
  switch (state.init.kind) {
    case Value::Kind::Str:
      if (!string_literal) return "a string";
      return std::nullopt;
    case Value::Kind::Number:
      if (!number) return "a number";
      return std::nullopt;
    case Value::Kind::Bool:
      if (!boolean && !negated) return "a boolean";
      return std::nullopt;
    case Value::Kind::Word: {
      // Members may be written with or without quotes: for the domain all, done both done and
      // "done" pass, while later is reported. A word without a domain gives nothing to compare
      // with.
      if (state.domain.empty()) return std::nullopt;
      if (document.in_domain(state, strip_quotes(value))) return std::nullopt;
      return "a member of its domain";
    }
    // Neither of these initial values limits what may be assigned later, so every value is
    // accepted.
    case Value::Kind::Binding:
    case Value::Kind::Flag:
      return std::nullopt;
  }
  return std::nullopt;
}

void push(DiagnosticList& diagnostics, Code code, std::string message,
          DiagnosticText help, const Span& span) {
  Diagnostic diagnostic = diag_owned(code, std::move(message), span);
  diagnostic.help = std::move(help);
  diagnostics.push_back(std::move(diagnostic));
}

// Checks the target first and the value second, and reports at most one problem for each
// statement. For count = 3 the target is count and the value 3; the split is at the first equals
// sign, so later ones belong to the value.
void check_assignment(std::string_view statement, const Span& span,
                      const Declarations& document, DiagnosticList& diagnostics) {
  const size_t eq = statement.find('=');
  std::string_view target;
  if (eq != std::string_view::npos) {
    target = unicode::trim(statement.substr(0, eq));
  } else {
    // Without an equals sign the statement is a step such as count++ or count --. The signs are
    // removed before the blanks, so both forms leave just count.
    target = statement;
    while (!target.empty() && (target.back() == '+' || target.back() == '-')) {
      target.remove_suffix(1);
    }
    target = unicode::trim(target);
  }
  if (contains(target, ".") || contains(target, "(")) {
    push(diagnostics, Code::VELL0064, not_assignable(target), DiagnosticText::fixed(kNotAssignableHelp),
         span);
    return;
  }
  // Resources are looked up before states, so a name declared as both is refused as a resource.
  if (document.resource(target)) {
    push(diagnostics, Code::VELL0064, resource_not_state(target),
         DiagnosticText::fixed(kResourceNotStateHelp), span);
    return;
  }
  const State* state = document.state(target);
  // An undeclared target is not reported here, and a step has no value to judge.
  if (!state || eq == std::string_view::npos) return;
  const std::string_view value = unicode::trim(statement.substr(eq + 1));
  // A value containing a call or an object is an expression, and its kind cannot be read from the
  // text.
  if (value.empty() || contains(value, "(") || contains(value, "{")) return;
  const auto kind = unsuitable_kind(*state, value, document);
  if (!kind) return;
  // Built here rather than through push, because only a state with a domain has a list of members
  // to offer as help.
  Diagnostic diagnostic = diag_owned(Code::VELL0065, state_holds(state->name, *kind), span);
  if (!state->domain.empty()) diagnostic.help = document.one_of(*state);
  diagnostics.push_back(std::move(diagnostic));
}

void check_call(std::string_view statement, const Span& span, const Declarations& document,
                bool in_row, DiagnosticList& diagnostics) {
  const std::string_view call = unicode::trim(statement.substr(0, statement.find('{')));
  const size_t dot = call.find('.');
  if (dot == std::string_view::npos) return;
  const std::string_view resource_name = call.substr(0, dot);
  const std::string_view mutation_name = unicode::trim(call.substr(dot + 1));
  const Resource* resource = document.resource(resource_name);
  if (!resource) return;
  const Mutation* mutation = document.mutation(*resource, mutation_name);
  if (!mutation) {
    // list is accepted without being declared, as it names the loading of the resource itself. It
    // is tested only after the lookup has failed, so a declared mutation of that name still gets
    // the row check below.
    if (mutation_name.empty() || mutation_name == "list") return;
    DiagnosticText help =
        document.nearest_mutation(*resource, mutation_name).value_or(DiagnosticText::fixed(kNoMutationHelp));
    push(diagnostics, Code::VELL0061, no_mutation(resource_name, mutation_name), std::move(help),
         span);
    return;
  }
  if (contains(mutation->url, "{") && !in_row) {
    push(diagnostics, Code::VELL0101, needs_row(resource_name, mutation_name, mutation->url),
         DiagnosticText::fixed(kNeedsRowHelp), span);
  }
}

// Steps are recognised by their ending and other assignments by an equals sign. A comparison such
// as a == b must not count as one, or check_assignment would take a for a target.
bool is_assignment(std::string_view statement) {
  if (statement.ends_with("++") || statement.ends_with("--")) return true;
  return contains(statement, "=") && !contains(statement, "==") && !contains(statement, "!=");
}

// Every statement of the list is reported at the same span, since the pieces carry no position of
// their own. Empty pieces are skipped, so a = 1; ; b++ gives two statements.
void check_statements(std::span<const Text> actions, const Span& span,
                      const Declarations& document, bool in_row,
                      DiagnosticList& diagnostics) {
  for (std::string_view action : actions) {
    std::string_view rest = action;
    while (true) {
      const size_t semi = rest.find(';');
      const std::string_view statement = unicode::trim(rest.substr(0, semi));
      if (!statement.empty()) {
        if (is_assignment(statement)) {
          check_assignment(statement, span, document, diagnostics);
        } else {
          check_call(statement, span, document, in_row, diagnostics);
        }
      }
      // This test must come before the removal: npos + 1 wraps round to 0, so nothing would be
      // removed and the loop would never end.
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
  }
}

}  // namespace

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The second argument must already be in capitals, as only the first is folded. Just the ASCII
// letters are changed, so the result does not depend on the locale.
bool equals_ignoring_case(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

}  // namespace

// A whole decimal floating-point literal, or an infinity or NaN spelled out.
bool reads_as_number(std::string_view text) {
  size_t i = 0;
  // One sign is allowed, and it may also stand before the spelled-out forms, so -inf is a number.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::string_view rest = text.substr(i);
  if (equals_ignoring_case(rest, "INF") || equals_ignoring_case(rest, "INFINITY") ||
      equals_ignoring_case(rest, "NAN")) {
    return true;
  }
  // Digits on both sides of the point share one count, so 5. and .5 are numbers, while a lone
  // point or an empty text has none and fails.
  size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent mark needs at least one digit after it: 1e-3 passes, 1e and 1e+ do not.
    size_t exponent = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  // The whole text must be used up: 12px stops after two of its four characters and is no number.
  return i == text.size();
}

void check_action(std::span<const Text> actions, const Span& span,
                  const Document& document, bool in_row,
                  DiagnosticList& diagnostics) {
  check_statements(actions, span, Declarations{&document, nullptr}, in_row, diagnostics);
}

// Makes the same checks as the overload above, but each lookup asks the index instead of walking
// the document again.
void check_action(std::span<const Text> actions, const Span& span,
                  const DocumentIndex& index, bool in_row,
                  DiagnosticList& diagnostics) {
  check_statements(actions, span, Declarations{nullptr, &index}, in_row, diagnostics);
}

// An empty method is accepted without a diagnostic. The comparison is exact, so get in small
// letters is reported.
void check_http_method(std::string_view method, const Span& span,
                       DiagnosticList& diagnostics) {
  if (method.empty()) return;
  for (std::string_view known : kMethods) {
    if (method == known) return;
  }
  push(diagnostics, Code::VELL0083, not_a_method(method), DiagnosticText::fixed(kMethodHelp), span);
}

// Reports at most one problem. The double slash has to be tested before the single one, since
// //host/x also starts with / and would otherwise pass as a path of the same origin. Of an
// absolute URL only the leading http is looked at, and a bare word such as rows is reported.
void check_request_path(std::string_view path, const Span& span,
                        DiagnosticList& diagnostics) {
  if (path.empty()) {
    push(diagnostics, Code::VELL0084, std::string(kNoPath), DiagnosticText::fixed(kNoPathHelp), span);
  } else if (path.starts_with("//")) {
    push(diagnostics, Code::VELL0084, protocol_relative(path), DiagnosticText::fixed(kProtocolRelativeHelp),
         span);
  } else if (path.starts_with("/") || path.starts_with("http")) {
    return;
  } else {
    push(diagnostics, Code::VELL0084, not_a_path(path), DiagnosticText::fixed(kNotAPathHelp), span);
  }
}

}  // namespace vell
