#include "compiler/copy_findings.h"

#include <algorithm>

#include "ast/walk.h"

namespace vell {

namespace {

void append_number(std::string& key, uint64_t n) {
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
}

// Everything that makes two findings the same, in one text.
std::string key_of(const Diagnostic& d) {
  std::string key;
  key.reserve(32 + d.message.size());
  key += static_cast<char>(d.code_id);
  key += static_cast<char>(d.severity);
  append_number(key, d.span.start);
  append_number(key, d.span.end);
  append_number(key, d.message.size());
  key += d.message;
  key += d.help ? '+' : '-';
  if (d.help) {
    append_number(key, d.help->size());
    key += *d.help;
  }
  key += d.suggestion ? '+' : '-';
  if (d.suggestion) key += *d.suggestion;
  return key;
}

void append_text(std::string& key, std::string_view text) {
  append_number(key, text.size());
  key += text;
}

void append_span(std::string& key, const Span& span) {
  append_number(key, span.start);
  append_number(key, span.end);
  append_number(key, span.line);
  append_number(key, span.column);
}

// Everything of a tree the passes read, in one text: two trees are the same
// to them exactly when these are equal. Every piece is counted or sized, so
// no two trees write the same text. `meets` tells whether the tree holds
// what a copy of it meets in another (an anchor, an `h1`).
std::string tree_key(const Node& tree, bool& meets) {
  meets = false;
  std::string key;
  std::vector<const Node*> stack{&tree};
  while (!stack.empty()) {
    const Node& node = *stack.back();
    stack.pop_back();
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(&*it);
    append_text(key, node.tag);
    append_span(key, node.span);
    if (tag_is(node, "h1")) meets = true;
    append_number(key, node.args.size());
    for (const Arg& arg : node.args) {
      if (arg.kind == Arg::Kind::Anchor) meets = true;
      key += static_cast<char>(arg.kind);
      append_text(key, arg.text);
    }
    append_number(key, node.attrs.size());
    for (const Attr& attr : node.attrs) {
      append_text(key, attr.name);
      append_span(key, attr.span);
      key += static_cast<char>(attr.value.kind);
      append_text(key, attr.value.text);
      key.append(reinterpret_cast<const char*>(&attr.value.number), sizeof attr.value.number);
      key += attr.value.boolean ? '1' : '0';
    }
    append_number(key, node.actions.size());
    for (std::string_view action : node.actions) append_text(key, action);
    key += node.text ? '+' : '-';
    if (node.text) append_text(key, *node.text);
    append_number(key, node.lines.size());
    for (std::string_view line : node.lines) append_text(key, line);
    append_number(key, node.children.size());
  }
  return key;
}

}  // namespace

CopyFindings::CopyFindings(const std::vector<Def>& defs, uint64_t source_bytes)
    : room_(std::max<uint64_t>(source_bytes, uint64_t{1} << 20)) {
  for (const Def& def : defs) {
    // The body's lines follow the `def` line; its own findings stand there.
    const uint64_t start = def.span.end;
    uint64_t end = start;
    walk_preorder(def.nodes, [&](const Node& node) { end = std::max(end, node.span.end); });
    if (end > start) bodies_.emplace_back(start, end);
  }
  std::sort(bodies_.begin(), bodies_.end());
  // Merged, so that one search finds the range a span could lie in.
  std::vector<std::pair<uint64_t, uint64_t>> merged;
  for (const auto& range : bodies_) {
    if (!merged.empty() && range.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  bodies_ = std::move(merged);
}

size_t CopyFindings::body_of(const Span& span) const {
  auto it = std::upper_bound(bodies_.begin(), bodies_.end(), std::make_pair(span.start, UINT64_MAX));
  if (it == bodies_.begin()) return kNoBody;
  --it;
  if (span.start < it->first || span.end > it->second) return kNoBody;
  return static_cast<size_t>(it - bodies_.begin());
}

bool CopyFindings::already_read(const Node& tree) { return already_read(tree, {}); }

bool CopyFindings::already_read(const Node& tree, std::string_view surroundings) {
  if (bodies_.empty() || !in_body(tree.span)) return false;
  bool meets = false;
  std::string key(surroundings);
  key += tree_key(tree, meets);
  if (const auto found = trees_.find(key); found != trees_.end()) {
    if (found->second == 0) return true;
    --found->second;
    return false;
  }
  // One long tree must not take the room of the many small copies it
  // holds, which are what repeat: no tree takes more than a sixteenth of
  // what is left.
  if (key.size() <= room_ / 16) {
    room_ -= key.size();
    trees_.emplace(std::move(key), meets ? 1 : 0);
  }
  return false;
}

void CopyFindings::drop_repeats(std::vector<Diagnostic>& list, size_t from) {
  if (bodies_.empty()) return;
  size_t out = from;
  for (size_t i = from; i < list.size(); ++i) {
    if (in_body(list[i].span) && !kept_.insert(key_of(list[i])).second) continue;
    if (out != i) list[out] = std::move(list[i]);
    ++out;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(out), list.end());
}

}  // namespace vell
