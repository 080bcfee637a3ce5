// Findings on the copies of a `def` body. Every copy keeps the spans of the
// body's own lines, so whatever a pass finds in one copy it finds again, at
// the same place, in every other: a body called thousands of times would
// repeat each of its findings thousands of times. Each is kept once, where
// it is first found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/lib.h"
#include "syntax/lib.h"
#include "syntax/pages.h"

namespace vell {

// Ids by where something stands in memory (an address and a length): a
// flat table, as the copies of a body are keyed text by text and node by
// node, and a map of nodes cost an allocation per entry. Emptied in one
// step by moving to the next generation.
class PlaceIds {
 public:
  // The id kept for the place, or null.
  const uint32_t* find(const void* at, size_t size) const;
  void insert(const void* at, size_t size, uint32_t id);
  void clear() {
    used_ = 0;
    if (++generation_ != 0) return;
    // Every slot's mark could now read as the table's: start afresh.
    slots_.assign(slots_.size(), Slot{});
    generation_ = 1;
  }

 private:
  struct Slot {
    const void* at = nullptr;
    size_t size = 0;
    uint32_t id = 0;
    uint32_t generation = 0;  // the slot is empty unless it is the table's
  };
  static size_t hash(const void* at, size_t size);
  std::vector<Slot, pages::Allocator<Slot>> slots_;  // a power of two, at most half full
  size_t used_ = 0;
  uint32_t generation_ = 1;
};

class CopyFindings {
 public:
  // `source_bytes`, the page's length, bounds what is kept to tell copies apart.
  CopyFindings(const PagedList<Def>& defs, uint64_t source_bytes);

  // Removes from `list`, from index `from` on, every finding inside a def
  // body that is the same (code, severity, texts and span) as one kept
  // before; the rest keep their order.
  void drop_repeats(DiagnosticList& list, size_t from);

  // Whether the top-level `tree` is a copy of a body, exact to its spans,
  // that the passes have read whole often enough already. Then all it
  // could give them is given: each finding in it is a repeat, and what the
  // passes gather across trees (ids, link targets, headings, names used)
  // holds it already. Once is enough for a tree without ids, link targets
  // or `h1`, since nothing in it can meet another copy; one with them is
  // read twice, as the second copy is the one that meets the first (a
  // repeated id, a second `h1`) and a third meets them at the same places
  // again. A body called thousands of times is read once or twice, not
  // thousands of times.
  bool already_read(const Node& tree);
  // The same for a copy anywhere in a tree, whose findings also depend on
  // what the walk carries down to it: `surroundings`, written by the caller,
  // is the same text exactly when those are the same.
  bool already_read(const Node& tree, std::string_view surroundings);

  // Which def body a span lies in (bodies that overlap count as one), or
  // `kNoBody`: a copy of a body starts at the first node on the way down
  // that lies in it, below a node of another body or of none.
  static constexpr size_t kNoBody = SIZE_MAX;
  size_t body_of(const Span& span) const;

  // The bytes written so far to tell trees apart: the work of already_read.
  uint64_t work() const { return work_; }

  // Copies are told apart by what they hold, but within the walk of one
  // top-level tree each node is worked out once, by its place, however
  // many copies nested around it are asked about. Call this before each
  // such walk: the trees of earlier runs may be gone and their places reused.
  void new_walk() { places_.clear(); }

 private:
  static constexpr uint32_t kNoId = UINT32_MAX;

  bool in_body(const Span& span) const { return body_of(span) != kNoBody; }
  // Two texts get the same id exactly when they are the same bytes, and
  // two trees exactly when everything the passes read of them is the same;
  // kNoId once there is no room left to tell.
  uint32_t text_id(std::string_view text);
  uint32_t tree_id(const Node& tree);
  uint32_t node_id(const Node& node, std::span<const uint32_t> children);
  bool spend(uint64_t bytes);

  std::vector<std::pair<uint64_t, uint64_t>> bodies_;  // source ranges, sorted, apart
  std::unordered_set<std::string> kept_;
  // Texts by where they stand (a copy's texts are views of the body's, so
  // a text met again costs no look at its bytes) and by their bytes. The
  // texts are the document's, which outlives this.
  PlaceIds text_places_;
  std::unordered_map<std::string_view, uint32_t> text_ids_;
  // A tree is its own fields (texts by id) and its children's ids, so each
  // node is written out once, not once per copy of a body around it.
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> tree_ids_;
  std::string key_;  // the key being looked up, kept so that keying a node allocates nothing
  std::vector<bool> tree_meets_;  // by id: holds what a copy of it meets in another
  PlaceIds places_;  // of the nodes of the tree being walked
  // The trees met so far in their surroundings, with how many more
  // readings each needs.
  std::unordered_map<std::string, uint8_t, TextHash, std::equal_to<>> trees_;
  // tree_id's walk, kept from one tree to the next.
  struct Frame {
    const Node* node;
    size_t next;   // child
    size_t first;  // where its children's ids start in `ids_`
  };
  std::vector<Frame> frames_;
  std::vector<uint32_t> ids_;
  // What is kept to tell trees apart stays within this many bytes; a tree
  // met past that is simply read every time.
  uint64_t room_ = 0;
  uint64_t allowance_ = 0;  // of room_, for the tree being worked out
  uint64_t work_ = 0;
};

}  // namespace vell
