// Gap warnings, the component name, the codegen registry and small text helpers.
#include "codegen/lib.h"

#include <algorithm>
#include <array>
#include <memory>

#include "syntax/concat.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

constexpr std::string_view html_gap_help =
    "the emitted markup marks the gap with `data-vell-inert`; a construct that needs a runtime "
    "cannot work in a no-JavaScript backend";
constexpr std::string_view other_gap_help =
    "tracked in ROADMAP.md Phase 3; the emitted file marks the gap with a TODO";

}  // namespace

void report_gap_parts(DiagnosticList& notes, std::string_view backend, const Span& span,
                      std::initializer_list<std::string_view> message) {
  Diagnostic& d = notes.emplace_back();
  d.code_id = Code::VELL0030;
  // Every message has a few pieces: they are copied once, straight into
  // the diagnostic's own text.
  std::array<std::string_view, 4> pieces{};
  if (message.size() <= pieces.size()) {
    std::copy(message.begin(), message.end(), pieces.begin());
    d.message = DiagnosticText::joined({"`", backend, "` backend: ", pieces[0], pieces[1], pieces[2], pieces[3]});
  } else {
    std::string text = concat({"`", backend, "` backend: "});
    for (std::string_view piece : message) text += piece;
    d.message = text;
  }
  d.help = DiagnosticText::fixed(backend == "html" ? html_gap_help : other_gap_help);
  d.span = span;
  d.severity = Severity::Warning;
}

void report_gap(DiagnosticList& notes, std::string_view backend, const Span& span,
                std::string message) {
  report_gap_parts(notes, backend, span, {message});
}

void report_unlowered_initial_value(DiagnosticList& notes, std::string_view backend,
                                    const State& state) {
  report_gap(notes, backend, state.span,
             concat({"does not yet lower the initial value `{", state.init.text, "}` of `", state.name,
                     "`: it may read only the states declared before it"}));
}

void report_gap_str(DiagnosticList& notes, std::string_view backend, const Span& span,
                    std::string_view message) {
  report_gap_parts(notes, backend, span, {message});
}

std::string component_name(const Document& document) {
  return component_name(document.page ? std::string_view(document.page->name)
                                      : std::string_view("Page"));
}

std::string component_name(std::string_view page_name) {
  // The name becomes a class or function name in React and the custom
  // element, so it must be a JavaScript identifier: a kept character is both
  // alphanumeric and ID_Continue, and a result that cannot start an
  // identifier gets "Page" in front.
  std::string out;
  out.reserve(page_name.size());
  bool word_start = true;
  for (size_t i = 0; i < page_name.size();) {
    const unicode::Decoded d = unicode::decode(page_name, i);
    i += d.len;
    if (!unicode::is_alphanumeric(d.cp) || !unicode::is_id_continue(d.cp)) {
      word_start = true;
      continue;
    }
    if (word_start) {
      out += unicode::to_upper_full(d.cp);
      word_start = false;
    } else {
      unicode::append_utf8(out, d.cp);
    }
  }
  if (out.empty() || !unicode::is_id_start(unicode::decode(out, 0).cp)) out.insert(0, "Page");
  return out;
}

NameSet used_declarations(const Document& document) {
  NameSet names;
  // Only the declared names are asked about: every other name read is
  // turned away before it is hashed.
  auto declared = std::make_shared<NameFilter>();
  for (const State& state : document.states) declared->add(state.name);
  for (const Resource& resource : document.resources) declared->add(resource.name);
  names.only = std::move(declared);
  collect_effect_names(document.effects, names);
  collect_declaration_names(document, names);
  const auto all_found = [&] {
    for (const State& state : document.states)
      if (!names.contains(state.name)) return false;
    for (const Resource& resource : document.resources)
      if (!names.contains(resource.name)) return false;
    return true;
  };
  // Asked before roots 0, 1, 2, 4, …: a page with many states and roots
  // pays for the question a logarithmic number of times, and walks at most
  // twice the roots it needed.
  size_t next_check = 0;
  for (size_t i = 0; i < document.nodes.size(); ++i) {
    if (i == next_check) {
      if (all_found()) break;
      next_check = next_check == 0 ? 1 : next_check * 2;
    }
    collect_node_names(document.nodes[i], names);
  }
  NameSet used;
  for (const State& state : document.states)
    if (names.contains(state.name)) used.emplace(state.name);
  for (const Resource& resource : document.resources)
    if (names.contains(resource.name)) used.emplace(resource.name);
  return used;
}

const Registry& codegen_registry() { return Registry::shared_builtin(); }

namespace {

// A browser reads a backslash in a web address as a slash.
bool is_slash(char c) { return c == '/' || c == '\\'; }

// Letters, digits, '.' and '-', then an optional ":port" of digits: nothing
// that could end a source expression or start another inside a policy.
bool is_plain_host(std::string_view host) {
  const size_t colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  if (name.empty()) return false;
  for (const char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '.' && c != '-') return false;
  }
  if (colon == std::string_view::npos) return true;
  const std::string_view port = host.substr(colon + 1);
  if (port.empty()) return false;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string origin_of(std::string_view url) {
  std::string_view scheme;
  std::string_view rest;
  if (url.size() >= 2 && is_slash(url[0]) && is_slash(url[1])) {
    // Protocol-relative: another host, reached with the page's own scheme.
    rest = url.substr(2);
  } else if (!url.empty() && url[0] == '/') {
    return "self";
  } else {
    const size_t sep = url.find("://");
    if (sep == std::string_view::npos) return {};
    scheme = url.substr(0, sep);
    if (scheme != "http" && scheme != "https") return {};
    rest = url.substr(sep + 3);
  }
  std::string_view host = rest.substr(0, rest.find_first_of("/\\?#"));
  // User information would put credentials into a CSP; the origin is the
  // host and port after it.
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (!is_plain_host(host)) return {};
  std::string out;
  if (!scheme.empty()) {
    out += scheme;
    out += "://";
  }
  out += host;
  return out;
}

void sort_distinct(std::vector<std::string>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

std::string capitalize(std::string_view text) {
  if (text.empty()) return {};
  const unicode::Decoded d = unicode::decode(text, 0);
  std::string out = unicode::to_upper_full(d.cp);
  out += text.substr(d.len);
  return out;
}

std::string default_href() { return "#"; }

size_t markup_room(size_t nodes, const OutputBudget& budget) {
  constexpr uint64_t kBytesPerNode = 256;
  constexpr uint64_t kCeiling = uint64_t{64} << 20;
  const uint64_t wanted = std::min<uint64_t>(uint64_t{nodes} * kBytesPerNode, kCeiling);
  return static_cast<size_t>(std::min<uint64_t>(wanted, budget.limit()));
}

}  // namespace vell
