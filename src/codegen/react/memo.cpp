#include "codegen/react/memo.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "codegen/react/markup.h"
#include "codegen/escape.h"
#include "codegen/names.h"
#include "syntax/unicode.h"

namespace vell::react {
namespace {

// Where each name is declared, numbered in the order a memo lists its
// dependencies: the resources, then the states. Each memo asks for the
// names it reads, where a walk of every declaration per memo cost a page of
// many memos the product of the two.
class DeclaredAt {
 public:
  explicit DeclaredAt(const Document& document) {
    names_.reserve(document.resources.size() + document.states.size());
    for (const Resource& resource : document.resources) add(resource.name);
    for (const State& state : document.states) add(state.name);
  }
  // The declarations of any of `roots`, in that order, each once.
  std::vector<size_t> of(const std::vector<std::string_view>& roots) const {
    std::vector<size_t> at;
    for (std::string_view root : roots) {
      const auto found = positions_.find(root);
      if (found != positions_.end()) at.insert(at.end(), found->second.begin(), found->second.end());
    }
    // A root read twice finds its declarations twice.
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    return at;
  }
  std::string_view name(size_t at) const { return names_[at]; }

 private:
  void add(std::string_view name) {
    positions_[name].push_back(names_.size());
    names_.push_back(name);
  }
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, std::vector<size_t>> positions_;
};

}  // namespace

std::vector<MemoCandidate> memo_candidates(std::span<const Node> nodes, const ExprScope& scope) {
  std::vector<MemoCandidate> candidates;
  std::unordered_map<std::string, size_t> index;
  // A page repeats the same few bindings: each text is lowered once, and
  // met again it counts for what it gave the first time. Arguments and
  // attributes carry their parsed expression, holes in texts are parsed
  // here, so the two are told apart.
  constexpr size_t none = SIZE_MAX;
  std::unordered_map<std::string_view, size_t> parsed_seen, hole_seen;
  const auto count = [&](const Expr& expr, std::string_view text, const Node& node) {
    std::string js = lower_expr(expr, scope);
    if (js.find(".filter(") == std::string::npos && js.find(".reduce(") == std::string::npos) return none;
    const auto [at, added] = index.try_emplace(js, candidates.size());
    if (added)
      candidates.push_back({std::move(js), std::string(text), 1, node.span});
    else
      ++candidates[at->second].count;
    return at->second;
  };
  const auto take_parsed = [&](const Expr& expr, std::string_view text, const Node& node) {
    const auto [seen, added] = parsed_seen.try_emplace(text, none);
    if (added)
      seen->second = count(expr, text, node);
    else if (seen->second != none)
      ++candidates[seen->second].count;
  };
  const auto take = [&](std::string_view text, const Node& node) {
    const auto [seen, added] = hole_seen.try_emplace(text, none);
    if (added)
      seen->second = count(parse_expr(text), text, node);
    else if (seen->second != none)
      ++candidates[seen->second].count;
  };
  std::vector<const Node*> stack;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const Node& node = *stack.back();
    stack.pop_back();
    // Rows have their own scope, so nothing below a repeater is shared.
    if (tag_is(node, "list") || tag_is(node, "table")) continue;
    if (!tag_is(node, "raw") && !tag_is(node, "js")) {
      for (const Arg& arg : node.args)
        if (arg.kind == Arg::Kind::Binding) take_parsed(arg.expr, arg.text, node);
      for (const Attr& attr : node.attrs)
        if (attr.value.kind == Value::Kind::Binding) take_parsed(attr.value.expr, attr.value.text, node);
      if (node.text) for_each_binding(*node.text, [&](std::string_view hole) { take(hole, node); });
      for (std::string_view line : node.lines)
        for_each_binding(line, [&](std::string_view hole) { take(hole, node); });
    }
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(&*it);
  }
  return candidates;
}

std::string memo_name(std::string_view source) {
  std::string name;
  bool gap = false;
  for (size_t i = 0; i < source.size();) {
    const unicode::Decoded d = unicode::decode(source, i);
    i += d.len;
    if (!unicode::is_alphanumeric(d.cp)) {
      gap = true;
      continue;
    }
    if (gap && !name.empty())
      name += unicode::to_upper_full(d.cp);
    else
      unicode::append_utf8(name, d.cp);
    gap = false;
  }
  return name.empty() ? "memo" : name;
}

Memos memoise(const Document& document, const std::vector<MemoCandidate>& candidates,
              const ExprScope& scope, Symbols& symbols) {
  Memos memos;
  const DeclaredAt declared_at(document);
  for (const MemoCandidate& candidate : candidates) {
    if (candidate.count < 2) continue;
    const std::string name = symbols.claim(memo_name(candidate.source));
    // Every declared name the expression reads is a dependency, so the value
    // is computed again whenever any of them changes, not only the rows.
    const Expr expr = parse_expr(candidate.source);
    std::vector<std::string_view> roots;
    collect_roots(expr, roots);
    std::string deps;
    for (const size_t at : declared_at.of(roots)) {
      const std::optional<std::string> written = symbols.declared(declared_at.name(at));
      if (!written) continue;
      if (!deps.empty()) deps += ", ";
      deps += *written;
    }
    std::string text = "  // `";
    append_line_comment(text, candidate.source);
    text += "` is used ";
    text += std::to_string(candidate.count);
    text += " times; computed once.\n  const ";
    text += name;
    text += " = useMemo(() => ";
    text += candidate.js;
    text += ", [";
    text += deps;
    text += "]);\n";
    memos.declarations.push_back(std::move(text));
    memos.renames.emplace_back(candidate.js, name);
  }
  // Lowering renames every part of an expression that is memoised, so a
  // memo that holds another reads, where it is used, with that one's name in
  // it: that text must lead to the memo as well, or it is never used.
  const ExprScope renamed = scope.with_renames(memos.renames);
  const size_t declared = memos.renames.size();
  for (size_t i = 0, m = 0; i < candidates.size() && m < declared; ++i) {
    if (candidates[i].count < 2) continue;
    const std::string name = memos.renames[m++].second;
    std::string text = lower_expr(parse_expr(candidates[i].source), renamed);
    if (text != name) memos.renames.emplace_back(std::move(text), name);
  }
  return memos;
}

}  // namespace vell::react
