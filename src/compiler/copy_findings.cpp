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

}  // namespace

CopyFindings::CopyFindings(const std::vector<Def>& defs) {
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

bool CopyFindings::in_body(const Span& span) const {
  auto it = std::upper_bound(bodies_.begin(), bodies_.end(), std::make_pair(span.start, UINT64_MAX));
  if (it == bodies_.begin()) return false;
  --it;
  return span.start >= it->first && span.end <= it->second;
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
