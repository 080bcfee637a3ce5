#include "compiler/copy_findings.h"

#include <algorithm>
#include <cstring>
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

// What an entry of the tables costs beside its key.
constexpr uint64_t kEntry = 96;

}  // namespace

size_t PlaceIds::hash(const void* at, size_t size) {
  uint64_t h = (reinterpret_cast<uintptr_t>(at) ^ size * 0x9E3779B97F4A7C15ULL) * 0xBF58476D1CE4E5B9ULL;
  return static_cast<size_t>(h ^ (h >> 29));
}

const uint32_t* PlaceIds::find(const void* at, size_t size) const {
  if (used_ == 0) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash(at, size) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.generation != generation_) return nullptr;
    if (slot.at == at && slot.size == size) return &slot.id;
  }
}

void PlaceIds::insert(const void* at, size_t size, uint32_t id) {
  if (2 * (used_ + 1) > slots_.size()) {
    std::vector<Slot, pages::Allocator<Slot>> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, 2 * old.size()), Slot{});
    used_ = 0;
    const uint32_t current = generation_;
    generation_ = 1;
    for (const Slot& slot : old) {
      if (slot.generation == current) insert(slot.at, slot.size, slot.id);
    }
  }
  const size_t mask = slots_.size() - 1;
  size_t i = hash(at, size) & mask;
  while (slots_[i].generation == generation_) i = (i + 1) & mask;
  slots_[i] = Slot{at, size, id, generation_};
  ++used_;
}

CopyFindings::CopyFindings(const PagedList<Def>& defs, uint64_t source_bytes)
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
  if (const uint32_t* found = text_places_.find(text.data(), text.size())) return *found;
  if (!spend(2 * kEntry)) return kNoId;
  const auto [named, fresh] = text_ids_.try_emplace(text, static_cast<uint32_t>(text_ids_.size()));
  text_places_.insert(text.data(), text.size(), named->second);
  return named->second;
}

namespace {

// Fixed-size values written into a key whose room is made first: a body
// of many nodes is keyed node by node, and growing the key a piece at a
// time cost more than the lookups it serves.
class KeyWriter {
 public:
  explicit KeyWriter(char* at) : at_(at) {}
  template <typename T>
  void put(const T& value) {
    std::memcpy(at_, &value, sizeof value);
    at_ += sizeof value;
  }
  void put_span(const Span& span) {
    put(span.start);
    put(span.end);
    put(uint64_t{span.line});
    put(uint64_t{span.column});
  }

 private:
  char* at_;
};

constexpr size_t kSpanBytes = 4 * sizeof(uint64_t);
constexpr size_t kIdBytes = sizeof(uint32_t);
constexpr size_t kCountBytes = sizeof(uint64_t);

}  // namespace

// Everything of a node the passes read, with its texts and its children by
// id: two nodes are the same to them exactly when these are. Every piece
// is counted or of a fixed size, so no two nodes write the same key.
uint32_t CopyFindings::node_id(const Node& node, std::span<const uint32_t> children) {
  constexpr size_t attr_bytes = kIdBytes + kSpanBytes + 1 + kIdBytes + sizeof(double) + 1;
  const size_t size = kIdBytes + kSpanBytes + kCountBytes + node.args.size() * (1 + kIdBytes) +
                      kCountBytes + node.attrs.size() * attr_bytes + kCountBytes +
                      node.actions.size() * kIdBytes + 1 + (node.text ? kIdBytes : 0) + kCountBytes +
                      node.lines.size() * kIdBytes + kCountBytes + children.size() * kIdBytes;
  std::string& key = key_;
  key.resize(size);
  KeyWriter out(key.data());
  bool known = true;
  auto text = [&](std::string_view piece) {
    const uint32_t id = text_id(piece);
    known = known && id != kNoId;
    out.put(id);
  };
  bool meets = tag_is(node, "h1");
  text(node.tag);
  out.put_span(node.span);
  out.put(uint64_t{node.args.size()});
  for (const Arg& arg : node.args) {
    if (arg.kind == Arg::Kind::Anchor) meets = true;
    out.put(static_cast<char>(arg.kind));
    text(arg.text);
  }
  out.put(uint64_t{node.attrs.size()});
  for (const Attr& attr : node.attrs) {
    text(attr.name);
    out.put_span(attr.span);
    out.put(static_cast<char>(attr.value.kind));
    text(attr.value.text);
    out.put(attr.value.number);
    out.put(attr.value.boolean ? '1' : '0');
  }
  out.put(uint64_t{node.actions.size()});
  for (std::string_view action : node.actions) text(action);
  out.put(node.text ? '+' : '-');
  if (node.text) text(*node.text);
  out.put(uint64_t{node.lines.size()});
  for (std::string_view line : node.lines) text(line);
  out.put(uint64_t{children.size()});
  for (const uint32_t child : children) {
    if (child == kNoId) return kNoId;
    meets = meets || tree_meets_[child];
    out.put(child);
  }
  work_ += key.size();
  if (!known) return kNoId;
  if (const auto found = tree_ids_.find(std::string_view(key)); found != tree_ids_.end()) {
    return found->second;
  }
  if (!spend(key.size() + kEntry)) return kNoId;
  const uint32_t id = static_cast<uint32_t>(tree_meets_.size());
  tree_meets_.push_back(meets);
  tree_ids_.emplace(key, id);
  return id;
}

// Children first, so a long tree's small parts, which are what repeat, get
// their ids before the tree may run out of room; each node once per walk.
uint32_t CopyFindings::tree_id(const Node& tree) {
  if (const uint32_t* found = places_.find(&tree, 0)) return *found;
  // One long tree must not take the room of the many small copies it
  // holds: no tree takes more than a sixteenth of what is left.
  allowance_ = room_ / 16;
  std::vector<Frame>& frames = frames_;
  std::vector<uint32_t>& ids = ids_;
  frames.assign(1, Frame{&tree, 0, 0});
  ids.clear();
  while (true) {
    Frame& frame = frames.back();
    if (frame.next < frame.node->children.size()) {
      const Node& child = frame.node->children[frame.next++];
      if (const uint32_t* found = places_.find(&child, 0)) {
        ids.push_back(*found);
      } else {
        frames.push_back({&child, 0, ids.size()});
      }
      continue;
    }
    const size_t first = frame.first;
    const uint32_t id = node_id(*frame.node, std::span<const uint32_t>(ids).subspan(first));
    places_.insert(frame.node, 0, id);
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
  std::string& key = key_;
  key.assign(surroundings);
  key.append(reinterpret_cast<const char*>(&id), sizeof id);
  work_ += key.size();
  if (const auto found = trees_.find(std::string_view(key)); found != trees_.end()) {
    if (found->second == 0) return true;
    --found->second;
    return false;
  }
  allowance_ = room_;
  if (spend(key.size() + kEntry)) trees_.emplace(key, tree_meets_[id] ? 1 : 0);
  return false;
}

void CopyFindings::drop_repeats(DiagnosticList& list, size_t from) {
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
