#include "compiler/copy_findings.h"

#include <algorithm>
#include <span>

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

void append_span(std::string& key, const Span& span) {
  append_number(key, span.start);
  append_number(key, span.end);
  append_number(key, span.line);
  append_number(key, span.column);
}

// What an entry of the tables costs beside its key.
constexpr uint64_t kEntry = 96;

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
  // Bodies follow their defs, so the ranges mostly come in order already.
  if (!std::is_sorted(bodies_.begin(), bodies_.end())) std::sort(bodies_.begin(), bodies_.end());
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

bool CopyFindings::spend(uint64_t bytes) {
  if (bytes > room_ || bytes > allowance_) return false;
  room_ -= bytes;
  allowance_ -= bytes;
  return true;
}

uint32_t CopyFindings::text_id(std::string_view text) {
  const std::pair<const char*, size_t> place{text.data(), text.size()};
  if (const auto found = text_places_.find(place); found != text_places_.end()) return found->second;
  if (!spend(2 * kEntry)) return kNoId;
  const auto [named, fresh] = text_ids_.try_emplace(text, static_cast<uint32_t>(text_ids_.size()));
  text_places_.emplace(place, named->second);
  return named->second;
}

// Everything of a node the passes read, with its texts and its children by
// id: two nodes are the same to them exactly when these are. Every piece
// is counted or of a fixed size, so no two nodes write the same key.
uint32_t CopyFindings::node_id(const Node& node, std::span<const uint32_t> children) {
  std::string key;
  bool known = true;
  auto text = [&](std::string_view piece) {
    const uint32_t id = text_id(piece);
    known = known && id != kNoId;
    key.append(reinterpret_cast<const char*>(&id), sizeof id);
  };
  bool meets = tag_is(node, "h1");
  text(node.tag);
  append_span(key, node.span);
  append_number(key, node.args.size());
  for (const Arg& arg : node.args) {
    if (arg.kind == Arg::Kind::Anchor) meets = true;
    key += static_cast<char>(arg.kind);
    text(arg.text);
  }
  append_number(key, node.attrs.size());
  for (const Attr& attr : node.attrs) {
    text(attr.name);
    append_span(key, attr.span);
    key += static_cast<char>(attr.value.kind);
    text(attr.value.text);
    key.append(reinterpret_cast<const char*>(&attr.value.number), sizeof attr.value.number);
    key += attr.value.boolean ? '1' : '0';
  }
  append_number(key, node.actions.size());
  for (std::string_view action : node.actions) text(action);
  key += node.text ? '+' : '-';
  if (node.text) text(*node.text);
  append_number(key, node.lines.size());
  for (std::string_view line : node.lines) text(line);
  append_number(key, children.size());
  for (const uint32_t child : children) {
    if (child == kNoId) return kNoId;
    meets = meets || tree_meets_[child];
    key.append(reinterpret_cast<const char*>(&child), sizeof child);
  }
  work_ += key.size();
  if (!known) return kNoId;
  if (const auto found = tree_ids_.find(key); found != tree_ids_.end()) return found->second;
  if (!spend(key.size() + kEntry)) return kNoId;
  const uint32_t id = static_cast<uint32_t>(tree_meets_.size());
  tree_meets_.push_back(meets);
  tree_ids_.emplace(std::move(key), id);
  return id;
}

// Children first, so a long tree's small parts, which are what repeat, get
// their ids before the tree may run out of room; each node once per walk.
uint32_t CopyFindings::tree_id(const Node& tree) {
  if (const auto found = places_.find(&tree); found != places_.end()) return found->second;
  // One long tree must not take the room of the many small copies it
  // holds: no tree takes more than a sixteenth of what is left.
  allowance_ = room_ / 16;
  struct Frame {
    const Node* node;
    size_t next;   // child
    size_t first;  // where its children's ids start in `ids`
  };
  std::vector<Frame> frames{{&tree, 0, 0}};
  std::vector<uint32_t> ids;
  while (true) {
    Frame& frame = frames.back();
    if (frame.next < frame.node->children.size()) {
      const Node& child = frame.node->children[frame.next++];
      if (const auto found = places_.find(&child); found != places_.end()) {
        ids.push_back(found->second);
      } else {
        frames.push_back({&child, 0, ids.size()});
      }
      continue;
    }
    const size_t first = frame.first;
    const uint32_t id = node_id(*frame.node, std::span<const uint32_t>(ids).subspan(first));
    places_.emplace(frame.node, id);
    frames.pop_back();
    if (frames.empty()) return id;
    ids.resize(first);
    ids.push_back(id);
  }
}

bool CopyFindings::already_read(const Node& tree) { return already_read(tree, {}); }

bool CopyFindings::already_read(const Node& tree, std::string_view surroundings) {
  if (bodies_.empty() || !in_body(tree.span)) return false;
  const uint32_t id = tree_id(tree);
  if (id == kNoId) return false;
  std::string key(surroundings);
  key.append(reinterpret_cast<const char*>(&id), sizeof id);
  work_ += key.size();
  if (const auto found = trees_.find(key); found != trees_.end()) {
    if (found->second == 0) return true;
    --found->second;
    return false;
  }
  allowance_ = room_;
  if (spend(key.size() + kEntry)) trees_.emplace(std::move(key), tree_meets_[id] ? 1 : 0);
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
