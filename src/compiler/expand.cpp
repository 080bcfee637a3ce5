#include "compiler/expand.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "syntax/concat.h"
#include "compiler/quoted.h"
#include "compiler/document_index.h"
#include "compiler/names.h"
#include "ast/walk.h"
#include "syntax/expr.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

// A call is expanded only while fewer expansions than this enclose it.
constexpr size_t kMaxDepth = 32;
// What expansion may copy, in nodes plus the bytes they carry: a few lines
// of `def`s that each call the next twice would otherwise expand to
// billions, and a body's long texts are copied with every node. Calls past
// the budget stay unexpanded.
constexpr uint64_t kMinBudget = uint64_t{1} << 20;
constexpr uint64_t kBudgetPerSourceByte = 16;
// Stands where a body's `slot` was, holding the call's already expanded
// children; no source line can spell this tag, so no call can be named so.
constexpr std::string_view kFilledSlot = "\x01slot";

constexpr std::string_view kExpandsIntoItselfHelp =
    "expansion happens at compile time, so there is no base case to stop at; a repeating "
    "structure wants `list` over a resource";
constexpr std::string_view kChainArrow = " → ";

std::string too_large(std::string_view tag) {
  return concat({"expansion of `", tag, "` exceeds its budget"});
}

std::string param_in_action(std::string_view def, std::string_view param) {
  return concat({"`def ", def, "` uses the parameter `", param,
                 "` in an action, which expansion cannot substitute"});
}
constexpr std::string_view kParamInActionHelp =
    "put the action at the call site, where the scope is unambiguous — `vell explain VELL0097`";

std::string param_unused(std::string_view def, std::string_view param) {
  return concat({"`def ", def, "` never uses its parameter `", param, "`"});
}
constexpr std::string_view kParamUnusedHelp = "remove it, or reference it as `{param}` in the body";

std::string wrong_arity(const Def& def, size_t given) {
  const size_t takes = def.params.size();
  return concat({"`", def.name, "` takes ", std::to_string(takes), " argument",
                 takes == 1 ? "" : "s", ", but ", std::to_string(given), " ",
                 given == 1 ? "was" : "were", " given"});
}
std::string signature(const Def& def) {
  std::string help = concat({"`def ", def.name, " "});
  append_quoted_list(help, def.params, " ");
  help += '`';
  return help;
}

std::string children_without_slot(std::string_view def) {
  return concat({"`", def, "` was given children, but its body has no `slot` to put them in"});
}
constexpr std::string_view kChildrenWithoutSlotHelp =
    "add a `slot` where they belong in the `def` body";
std::string several_slots(std::string_view def, size_t slots) {
  return concat({"`def ", def, "` has ", std::to_string(slots),
                 " `slot` elements; a body may have at most one"});
}
constexpr std::string_view kSeveralSlotsHelp =
    "a second slot would have to duplicate the children, which is far more likely a mistake "
    "than an intention";
std::string slot_without_children(std::string_view def) {
  return concat({"`", def, "` has a `slot`, but this call supplies no children"});
}
constexpr std::string_view kSlotWithoutChildrenHelp =
    "indent the content under the call, or remove the `slot` from the body";

// `help` is a constant, borrowed.
void report(DiagnosticList& diagnostics, Code code, Severity severity,
            DiagnosticText message, std::string_view help, const Span& span) {
  Diagnostic diagnostic = diag_text(code, std::move(message), span);
  diagnostic.severity = severity;
  diagnostic.help = DiagnosticText::fixed(help);
  diagnostics.push_back(std::move(diagnostic));
}

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// What expansion needs to know of the parameters of a `def` that takes some.
struct ParamFacts {
  std::unordered_map<std::string_view, size_t> positions;  // name to its first position
  std::vector<uint64_t> uses;  // per parameter, the places an argument is put in
};

// What expansion needs to know of one `def`, worked out once. A long page
// of defs holds one of these for each, and most defs take no parameter, so
// those facts stand apart: an empty map and list in every def's cost more
// than all the rest.
struct DefFacts {
  std::span<const size_t> callees;  // defs its body calls, first use first, each once
  uint64_t weight = 0;              // of one copy of the body, before the arguments go in
  size_t slots = 0;
  std::unique_ptr<ParamFacts> params;  // null for a def without parameters

  bool takes(std::string_view name) const { return params && params->positions.count(name) != 0; }
};

}  // namespace

uint64_t node_weight(const Node& node) {
  uint64_t weight = 1 + node.tag.size();
  for (const Arg& arg : node.args) weight += arg.text.size();
  for (const Attr& attr : node.attrs) weight += attr.name.size() + attr.value.text.size();
  for (std::string_view action : node.actions) weight += action.size();
  if (node.text) weight += node.text->size();
  for (std::string_view line : node.lines) weight += line.size();
  return weight;
}

namespace {

struct Defs {
  const PagedList<Def>& list;
  FirstByName<Def> first;  // a call resolves to the first of a name
  std::vector<size_t> first_of;  // per def, the first of its name
  std::vector<DefFacts> facts;
  // Every def's callees one after the other, which the facts' views are
  // of: a ring of thousands of defs would otherwise make a list, and an
  // allocation, for each.
  std::vector<size_t> calls;
  // Asked about every node's tag: nearly all are no def's, and this turns
  // them away before their hash is computed.
  NameFilter names;

  size_t find(std::string_view name) const {
    if (!names.may_hold(name)) return kNone;
    const Def* def = first.find(name);
    return def == nullptr ? kNone : static_cast<size_t>(def - list.data());
  }
};

Defs gather(const PagedList<Def>& list) {
  Defs defs{list, {}, {}, {}, {}, NameFilter(list.size())};
  defs.first.reserve(list.size());
  defs.first_of.reserve(list.size());
  for (const Def& def : list) {
    defs.first_of.push_back(static_cast<size_t>(&defs.first.add(def) - list.data()));
    defs.names.add(def.name);
  }
  defs.facts.resize(list.size());
  std::vector<size_t> starts;  // of each def's callees in `calls`
  starts.reserve(list.size() + 1);
  for (size_t i = 0; i < list.size(); ++i) {
    DefFacts& facts = defs.facts[i];
    starts.push_back(defs.calls.size());
    // A body calls a few defs: those are looked through; a set is made
    // only for a body that calls many.
    constexpr size_t kFewCallees = 16;
    std::unordered_set<size_t> seen;
    auto first_call = [&](size_t callee) {
      const auto called = defs.calls.begin() + static_cast<std::ptrdiff_t>(starts.back());
      if (defs.calls.end() - called < static_cast<std::ptrdiff_t>(kFewCallees)) {
        return std::find(called, defs.calls.end(), callee) == defs.calls.end();
      }
      if (seen.empty()) seen.insert(called, defs.calls.end());
      return seen.insert(callee).second;
    };
    if (!list[i].params.empty()) {
      facts.params = std::make_unique<ParamFacts>();
      for (size_t p = 0; p < list[i].params.size(); ++p) facts.params->positions.emplace(list[i].params[p], p);
      facts.params->uses.assign(list[i].params.size(), 0);
    }
    auto use = [&](std::string_view name) {
      const auto it = facts.params->positions.find(unicode::trim(name));
      if (it != facts.params->positions.end()) ++facts.params->uses[it->second];
    };
    walk_preorder(list[i].nodes, [&](const Node& node) {
      facts.weight += node_weight(node);
      if (tag_is(node, "slot")) ++facts.slots;
      const size_t callee = defs.find(node.tag);
      if (callee != kNone && first_call(callee)) defs.calls.push_back(callee);
      if (!facts.params) return;
      for (const Arg& arg : node.args) {
        if (arg.kind == Arg::Kind::Binding) use(arg.text);
      }
      for (const Attr& attr : node.attrs) {
        if (attr.value.kind == Value::Kind::Binding) use(attr.value.text);
      }
      if (node.text) for_each_binding(*node.text, use);
      for (std::string_view line : node.lines) for_each_binding(line, use);
    });
  }
  starts.push_back(defs.calls.size());
  for (size_t i = 0; i < list.size(); ++i) {
    defs.facts[i].callees = std::span<const size_t>(defs.calls).subspan(starts[i], starts[i + 1] - starts[i]);
  }
  return defs;
}

// Strongly connected components of the call graph, without recursion: a def
// is on a cycle exactly when its component has several defs or it calls itself.
std::vector<size_t> components(const Defs& defs, std::vector<size_t>& sizes) {
  const size_t n = defs.list.size();
  std::vector<size_t> order(n, kNone), low(n, 0), component(n, kNone);
  std::vector<bool> on_stack(n, false);
  std::vector<size_t> pending;
  struct Frame {
    size_t def;
    size_t edge;
  };
  std::vector<Frame> frames;
  size_t counter = 0;
  auto open = [&](size_t v) {
    order[v] = low[v] = counter++;
    pending.push_back(v);
    on_stack[v] = true;
    frames.push_back({v, 0});
  };
  for (size_t root = 0; root < n; ++root) {
    if (order[root] != kNone) continue;
    open(root);
    while (!frames.empty()) {
      const size_t v = frames.back().def;
      const std::span<const size_t> callees = defs.facts[v].callees;
      if (frames.back().edge < callees.size()) {
        const size_t w = callees[frames.back().edge++];
        if (order[w] == kNone) {
          open(w);
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      if (low[v] == order[v]) {
        const size_t id = sizes.size();
        sizes.push_back(0);
        size_t w;
        do {
          w = pending.back();
          pending.pop_back();
          on_stack[w] = false;
          component[w] = id;
          ++sizes[id];
        } while (w != v);
      }
      frames.pop_back();
      if (!frames.empty()) low[frames.back().def] = std::min(low[frames.back().def], low[v]);
    }
  }
  return component;
}

// The way from `target` back to itself, as the defs passed on the way. Every
// def is entered once: one that could not reach the target before cannot now,
// and revisiting would make the search exponential on dense call graphs.
// `visited` is all false on entry and is left so.
std::vector<size_t> find_cycle(const Defs& defs, size_t target, const std::vector<size_t>& component,
                               std::vector<bool>& visited) {
  std::vector<size_t> path;
  std::vector<size_t> entered;
  struct Frame {
    size_t def;
    size_t edge;
  };
  std::vector<Frame> frames{{target, 0}};
  while (!frames.empty()) {
    const size_t v = frames.back().def;
    const std::span<const size_t> callees = defs.facts[v].callees;
    if (frames.back().edge == callees.size()) {
      frames.pop_back();
      if (!frames.empty()) path.pop_back();
      continue;
    }
    const size_t w = callees[frames.back().edge++];
    if (w == target) {
      path.push_back(w);
      break;
    }
    // Outside the target's component nothing leads back to it.
    if (visited[w] || component[w] != component[target]) continue;
    visited[w] = true;
    entered.push_back(w);
    path.push_back(w);
    frames.push_back({w, 0});
  }
  for (size_t w : entered) visited[w] = false;
  return path;
}

// Every def of a cycle reports the whole way round, so unbounded chains would
// make the findings grow with the square of the cycle's length.
constexpr size_t kChainShown = 32;
constexpr std::string_view kChainCut = "…";

constexpr std::string_view kHeadOpen = "`";
constexpr std::string_view kHeadClose = "` expands into itself: ";

char* put_text(char* at, std::string_view piece) {
  std::memcpy(at, piece.data(), piece.size());
  return at + piece.size();
}

// Every cycle message starts "`a` expands into itself: a".
size_t cycle_head_size(std::string_view name) { return kHeadOpen.size() + 2 * name.size() + kHeadClose.size(); }
char* put_cycle_head(char* at, std::string_view name) {
  at = put_text(at, kHeadOpen);
  at = put_text(at, name);
  at = put_text(at, kHeadClose);
  return put_text(at, name);
}

// The message of a def on a cycle, written in one piece: a long ring
// reports every one of its defs, so each report costs its own text and no
// more.
DiagnosticText cycle_message(const Defs& defs, size_t def, const std::vector<size_t>& path, TextPool& texts) {
  const std::string_view name = defs.list[def].name;
  const size_t shown = std::min(path.size(), kChainShown);
  const bool cut = path.size() > kChainShown;
  size_t size = cycle_head_size(name);
  for (size_t i = 0; i < shown; ++i) size += kChainArrow.size() + defs.list[path[i]].name.size();
  if (cut) size += kChainArrow.size() + kChainCut.size();
  return DiagnosticText::written(&texts, size, [&](char* at) {
    at = put_cycle_head(at, name);
    for (size_t i = 0; i < shown; ++i) {
      // The arrow's size is known here, so its copy is a store or two.
      std::memcpy(at, kChainArrow.data(), kChainArrow.size());
      at += kChainArrow.size();
      at = put_text(at, defs.list[path[i]].name);
    }
    if (cut) put_text(put_text(at, kChainArrow), kChainCut);
  });
}

// The same message for a chain that is cut, given its shown steps as the
// text they make: " → " and a name, kChainShown times.
DiagnosticText cut_cycle_message(std::string_view name, std::string_view steps, TextPool& texts) {
  return DiagnosticText::written(
      &texts, cycle_head_size(name) + steps.size() + kChainArrow.size() + kChainCut.size(), [&](char* at) {
        at = put_text(put_cycle_head(at, name), steps);
        put_text(put_text(at, kChainArrow), kChainCut);
      });
}

// A component of more defs than this shares one set of ways among them;
// a smaller one searches the first way back from each of its defs.
constexpr size_t kSearchedComponent = 64;

// The ways round one large component, found once for all its defs: from
// each def the shortest way to the component's first def (the root), and a
// tree of shortest ways from the root out to each def. A def's chain goes
// to the root and down the tree back to itself; only its first kChainShown
// steps are shown, so a chain costs that many steps to write, where a
// search per def would walk the whole component each time.
class SharedWays {
 public:
  // `slot` gives each def its place among the component's `members`.
  SharedWays(const Defs& defs, const std::vector<size_t>& component,
             const std::vector<size_t>& members, const std::vector<size_t>& slot, size_t root,
             std::vector<bool>& visited)
      : root_(root), slot_(slot) {
    const size_t id = component[root];
    const size_t n = members.size();
    // Callers within the component, to search from the root backwards,
    // laid out by callee: those of member k stand from first[k] to first[k + 1].
    std::vector<size_t> first(n + 1, 0);
    for (size_t v : members) {
      for (size_t w : defs.facts[v].callees) {
        if (component[w] == id) ++first[slot[w] + 1];
      }
    }
    for (size_t k = 0; k < n; ++k) first[k + 1] += first[k];
    std::vector<size_t> callers(first[n]);
    std::vector<size_t> filled(first.begin(), first.end() - 1);
    for (size_t v : members) {
      for (size_t w : defs.facts[v].callees) {
        if (component[w] == id) callers[filled[slot[w]]++] = v;
      }
    }
    toward_.assign(n, kNone);
    std::vector<size_t> distance(n, 0);  // steps to the root, by slot
    std::vector<size_t> queue{root};
    toward_[slot[root]] = root;
    for (size_t i = 0; i < queue.size(); ++i) {
      const size_t k = slot[queue[i]];
      for (size_t c = first[k]; c < first[k + 1]; ++c) {
        const size_t v = callers[c];
        if (toward_[slot[v]] != kNone) continue;
        toward_[slot[v]] = queue[i];
        distance[slot[v]] = distance[k] + 1;
        queue.push_back(v);
      }
    }
    lay_out_steps(defs, queue, distance);
    out_.assign(n, Out{kNone, 0, kNone});
    queue.assign(1, root);
    out_[slot[root]] = Out{root, 0, root};
    for (size_t i = 0; i < queue.size(); ++i) {
      const Out from = out_[slot[queue[i]]];
      for (size_t w : defs.facts[queue[i]].callees) {
        if (component[w] != id || out_[slot[w]].parent != kNone) continue;
        const size_t depth = from.depth + 1;
        out_[slot[w]] = Out{queue[i], depth, depth <= kChainShown ? w : from.top};
        queue.push_back(w);
      }
    }
    root_way_ = find_cycle(defs, root, component, visited);
  }

  // The shown steps of the chain of a def more than kChainShown steps from
  // the root, which go towards the root all the way: a window of the
  // steps' text laid out once. Empty for any other def.
  std::string_view cut_steps(size_t def) const {
    // The next def has a window exactly when it is kChainShown steps or
    // more from the root.
    const Window window = windows_[slot_[toward_[slot_[def]]]];
    if (window.end == 0) return {};
    return std::string_view(steps_).substr(window.start, window.end - window.start);
  }

  // Enough of the way from `def` back to itself for cycle_message: all of
  // it, or its first kChainShown steps and one more to show it goes on.
  // Written into `path`, which each def's report reuses.
  void way(size_t def, std::vector<size_t>& path) const {
    path.clear();
    if (def == root_) {
      path = root_way_;
      return;
    }
    size_t at = def;
    while (at != root_ && path.size() <= kChainShown) {
      at = toward_[slot_[at]];
      path.push_back(at);
    }
    if (path.size() > kChainShown) return;
    // Down the tree: the root's first steps towards `def`, read upwards
    // from `def` or, when that is far below, from its ancestor at the
    // deepest level ever shown.
    const Out& end = out_[slot_[def]];
    const size_t up_to = path.size();
    for (size_t v = end.depth <= kChainShown ? def : end.top; v != root_; v = out_[slot_[v]].parent) {
      path.push_back(v);
    }
    std::reverse(path.begin() + static_cast<std::ptrdiff_t>(up_to), path.end());
    if (end.depth > kChainShown) path.push_back(def);
  }

 private:
  struct Out {
    size_t parent;
    size_t depth;
    size_t top;  // the ancestor at depth kChainShown, or the def itself above it
  };
  // Where the kChainShown steps from a def towards the root stand in steps_.
  struct Window {
    size_t start = 0;
    size_t end = 0;  // 0 for a def with no window
  };

  // On a ring consecutive defs share all but one of their shown steps, so
  // the ways towards the root are written once, as runs: each from a def no
  // run has passed yet, towards the root while the defs have no window,
  // then as many steps further as the last new window needs. Deepest defs
  // first, so that every run starts at a leaf of the tree of ways and a
  // ring is one run.
  void lay_out_steps(const Defs& defs, const std::vector<size_t>& by_distance,
                     const std::vector<size_t>& distance) {
    windows_.assign(distance.size(), Window{});
    std::vector<size_t> run;
    std::vector<size_t> starts;
    for (size_t i = by_distance.size(); i-- > 0;) {
      size_t at = by_distance[i];
      if (distance[slot_[at]] < kChainShown || windows_[slot_[at]].end != 0) continue;
      run.clear();
      while (distance[slot_[at]] >= kChainShown && windows_[slot_[at]].end == 0) {
        run.push_back(at);
        at = toward_[slot_[at]];
      }
      const size_t fresh = run.size();
      for (size_t k = 1; k < kChainShown; ++k) {
        run.push_back(at);
        at = toward_[slot_[at]];
      }
      starts.clear();
      for (size_t v : run) {
        starts.push_back(steps_.size());
        steps_ += kChainArrow;
        steps_ += defs.list[v].name;
      }
      starts.push_back(steps_.size());
      for (size_t j = 0; j < fresh; ++j) {
        windows_[slot_[run[j]]] = Window{starts[j], starts[j + kChainShown]};
      }
    }
  }

  const size_t root_;
  const std::vector<size_t>& slot_;
  std::vector<size_t> toward_;  // by slot
  std::vector<Out> out_;        // by slot
  std::vector<size_t> root_way_;
  std::string steps_;
  std::vector<Window> windows_;  // by slot
};

// Reports every def that expands into itself and returns which first defs do.
std::vector<bool> check_cycles(const Defs& defs, DiagnosticList& diagnostics) {
  std::vector<size_t> sizes;
  const size_t n = defs.list.size();
  const std::vector<size_t> component = components(defs, sizes);
  std::vector<bool> recursive(n, false);
  for (size_t v = 0; v < n; ++v) {
    const std::span<const size_t> callees = defs.facts[v].callees;
    recursive[v] = sizes[component[v]] > 1 ||
                   std::find(callees.begin(), callees.end(), v) != callees.end();
  }
  std::vector<bool> visited(n, false);
  std::vector<std::vector<size_t>> members(sizes.size());
  std::vector<size_t> slot(n, kNone);
  for (size_t v = 0; v < n; ++v) {
    if (sizes[component[v]] <= kSearchedComponent) continue;
    slot[v] = members[component[v]].size();
    members[component[v]].push_back(v);
  }
  std::unordered_map<size_t, SharedWays> shared;  // by component
  // The message of each first def once made: a later def of the same name
  // reports the same one.
  std::vector<size_t> reported(n, kNone);
  std::vector<size_t> way;
  TextPool texts;
  for (size_t d = 0; d < n; ++d) {
    const Def& def = defs.list[d];
    const size_t first = defs.first_of[d];
    if (!recursive[first]) continue;
    DiagnosticText message;
    if (reported[first] != kNone) {
      message = diagnostics[reported[first]].message;
    } else {
      const size_t id = component[first];
      if (sizes[id] <= kSearchedComponent) {
        message = cycle_message(defs, first, find_cycle(defs, first, component, visited), texts);
      } else {
        // The first def of a component met in def order is its root.
        const SharedWays& ways =
            shared.try_emplace(id, defs, component, members[id], slot, first, visited).first->second;
        if (const std::string_view steps = ways.cut_steps(first); !steps.empty()) {
          message = cut_cycle_message(def.name, steps, texts);
        } else {
          ways.way(first, way);
          message = cycle_message(defs, first, way, texts);
        }
      }
      reported[first] = diagnostics.size();
    }
    report(diagnostics, Code::VELL0095, Severity::Error, std::move(message), kExpandsIntoItselfHelp,
           def.span);
  }
  return recursive;
}

// The pieces of a text between characters that cannot be part of a name.
std::unordered_set<std::string_view> name_pieces(std::string_view text) {
  std::unordered_set<std::string_view> pieces;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const unicode::Decoded d = unicode::decode(text, i);
    if (!is_word_char(d.cp)) {
      if (i > start) pieces.insert(text.substr(start, i - start));
      start = i + d.len;
    }
    i += d.len;
  }
  if (i > start) pieces.insert(text.substr(start, i - start));
  return pieces;
}

void check_action_params(const Def& def, DiagnosticList& diagnostics) {
  if (def.params.empty()) return;
  walk_preorder(def.nodes, [&](const Node& node) {
    for (std::string_view action : node.actions) {
      const auto pieces = name_pieces(action);
      for (const std::string& param : def.params) {
        if (pieces.count(param)) {
          report(diagnostics, Code::VELL0097, Severity::Error, param_in_action(def.name, param),
                 kParamInActionHelp, node.span);
        }
      }
    }
  });
}

// Only a whole group naming the parameter is a use: `{label.count}` is not.
void check_unused_params(const Def& def, DiagnosticList& diagnostics) {
  if (def.params.empty()) return;
  std::unordered_set<std::string_view> uses;
  auto add_groups = [&](std::string_view text) {
    for (std::string_view group : bindings(text)) uses.insert(unicode::trim(group));
  };
  walk_preorder(def.nodes, [&](const Node& node) {
    for (const Arg& arg : node.args) {
      if (arg.kind == Arg::Kind::Binding) uses.insert(unicode::trim(arg.text));
    }
    for (const Attr& attr : node.attrs) {
      if (attr.value.kind == Value::Kind::Binding) uses.insert(unicode::trim(attr.value.text));
    }
    if (node.text) add_groups(*node.text);
    for (std::string_view line : node.lines) add_groups(line);
  });
  for (const std::string& param : def.params) {
    if (!uses.count(param)) {
      report(diagnostics, Code::VELL0097, Severity::Warning, param_unused(def.name, param),
             kParamUnusedHelp, def.span);
    }
  }
}

// One call's arguments by parameter name.
struct Substitution {
  const DefFacts& facts;
  std::span<const Arg> args;

  const Arg* find(std::string_view name) const {
    if (!facts.params) return nullptr;
    const auto it = facts.params->positions.find(unicode::trim(name));
    return it == facts.params->positions.end() ? nullptr : &args[it->second];
  }
};

Value value_of(const Arg& arg, TextArena& texts) {
  Value value;
  switch (arg.kind) {
    case Arg::Kind::Literal:
      value.kind = Value::Kind::Str;
      value.text = arg.text;
      break;
    case Arg::Kind::Modifier:
    case Arg::Kind::Route:
      value.kind = Value::Kind::Word;
      value.text = arg.text;
      break;
    case Arg::Kind::Binding:
      value.kind = Value::Kind::Binding;
      value.text = arg.text;
      value.expr = arg.expr;
      break;
    case Arg::Kind::Anchor:
      value.kind = Value::Kind::Word;
      value.text = texts.keep_joined({"#", arg.text});
      break;
  }
  return value;
}

void append_written(std::string& out, const Arg& arg) {
  switch (arg.kind) {
    case Arg::Kind::Literal:
    case Arg::Kind::Modifier:
    case Arg::Kind::Route:
      out += arg.text;
      break;
    case Arg::Kind::Binding:
      out += '{';
      out += arg.text;
      out += '}';
      break;
    case Arg::Kind::Anchor:
      out += '#';
      out += arg.text;
      break;
  }
}

// The text with every `{param}` written out; the same view when it names
// none, so that a copy of a body copies only the texts an argument changes.
Text interpolate_params(Text whole, const Substitution& map, TextArena& texts) {
  std::string_view text = whole;
  std::string out;
  bool changed = false;
  while (true) {
    const size_t open = text.find('{');
    if (open == std::string_view::npos) break;
    const size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    out += text.substr(0, open);
    if (const Arg* arg = map.find(text.substr(open + 1, close - open - 1))) {
      append_written(out, *arg);
      changed = true;
    } else {
      out += text.substr(open, close - open + 1);
    }
    text.remove_prefix(close + 1);
  }
  if (!changed) return whole;
  out += text;
  return texts.keep(out);
}

void substitute(std::vector<Node>& body, const Substitution& map, TextArena& texts) {
  if (!map.facts.params) return;
  walk_preorder_mut(body, [&](Node& node) {
    for (Arg& arg : node.args) {
      if (arg.kind != Arg::Kind::Binding) continue;
      if (const Arg* given = map.find(arg.text)) arg = *given;
    }
    for (Attr& attr : node.attrs) {
      if (attr.value.kind != Value::Kind::Binding) continue;
      if (const Arg* given = map.find(attr.value.text)) attr.value = value_of(*given, texts);
    }
    if (node.text) node.text = interpolate_params(*node.text, map, texts);
    for (Text& line : node.lines) line = interpolate_params(line, map, texts);
  });
}

// Puts the children where the one `slot` of the body stands.
void fill_slot(std::vector<Node>& body, std::vector<Node> children, ListArena* lists) {
  Node* found = nullptr;
  std::vector<std::span<Node>> stack{body};
  while (!stack.empty() && !found) {
    const std::span<Node> siblings = stack.back();
    stack.pop_back();
    for (Node& sibling : siblings) {
      if (tag_is(sibling, "slot")) {
        found = &sibling;
        break;
      }
      stack.push_back(sibling.children);
    }
  }
  if (!found) return;
  Node filled;
  filled.tag = Text::borrow(kFilledSlot);
  filled.children = take_list(children, lists);
  *found = std::move(filled);
}

// The most one call can copy: its body, with each argument in every place
// the body names its parameter (written with at most two braces more). With
// `caller`, the call stands in the body of that def, and an argument that
// names one of its parameters counts as the empty text it may become.
uint64_t call_weight(const DefFacts& facts, std::span<const Arg> args, const DefFacts* caller = nullptr) {
  uint64_t weight = facts.weight;
  if (!facts.params) return weight;
  const std::vector<uint64_t>& uses = facts.params->uses;
  for (size_t p = 0; p < uses.size(); ++p) {
    const Arg& arg = args[p];
    const bool replaced =
        caller != nullptr && arg.kind == Arg::Kind::Binding && caller->takes(unicode::trim(arg.text));
    weight += uses[p] * ((replaced ? 0 : arg.text.size()) + 2);
  }
  return weight;
}

// What a call's whole expansion will copy, found before any of it is made,
// from figures of each def worked out once: a page whose expansion would
// outgrow the budget is refused at the call, where copying it first would
// cost what the budget allows. A figure never exceeds what the expansion
// itself counts for the call (arguments put in inside bodies count as
// empty), so no call that could be completed is refused; it stops counting
// at `cap`.
class CallWeights {
 public:
  CallWeights(const Defs& defs, const std::vector<bool>& recursive, uint64_t cap)
      : defs_(defs), recursive_(recursive), cap_(cap) {}

  // The call `call` of def `def`, expanded at `depth`, with its children.
  uint64_t call(const Node& call, size_t def, size_t depth) {
    uint64_t total = add(call_weight(defs_.facts[def], call.args), inner(def, kMaxDepth - 1 - depth));
    if (defs_.facts[def].slots != 1) return total;
    // The children are expanded into the one slot, one level deeper.
    for_each_call(call.children, depth + 1, false, [&](const Node& node, size_t callee, size_t at) {
      total = add(total, add(call_weight(defs_.facts[callee], node.args), inner(callee, kMaxDepth - 1 - at)));
      return total < cap_;
    });
    return total;
  }

 private:
  // A call in a def's body that is expanded with every copy of the body
  // the depth allows.
  struct Site {
    size_t def;
    size_t offset;    // the expansions between the body and the call
    uint64_t weight;  // its own call_weight, at least
  };
  struct Figure {
    std::vector<Site> sites;
    // The levels below the body within which its whole expansion fits;
    // given fewer, the depth limit leaves part of it out. Capped at
    // kMaxDepth, more than a body can ever be given.
    size_t reach = 0;
    uint64_t whole = 0;             // given at least `reach` levels
    std::vector<uint64_t> by_levels;  // given fewer, once asked
  };
  static constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();

  uint64_t add(uint64_t a, uint64_t b) const { return std::min(cap_, std::min(a, cap_) + std::min(b, cap_)); }

  size_t expandable(const Node& node) const {
    const size_t def = defs_.find(node.tag);
    return def == kNone || recursive_[def] ? kNone : def;
  }

  // Calls visit(call, def, depth) for each call in the trees that is
  // expanded once they are, the trees standing at `depth`, until it returns
  // false. A call of the wrong arity vanishes with all under it, and a call
  // whose def has no single slot drops its children; with `drop_slot`, so
  // does every `slot`. Past the depth limit nothing is expanded.
  template <typename Visit>
  void for_each_call(std::span<const Node> trees, size_t depth, bool drop_slot, Visit visit) const {
    struct Item {
      const Node* node;
      size_t depth;
    };
    WalkStack<Item> stack;
    for (auto it = trees.rbegin(); it != trees.rend(); ++it) stack.push_back({&*it, depth});
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      if (item.depth >= kMaxDepth) continue;
      const Node& node = *item.node;
      if (drop_slot && tag_is(node, "slot")) continue;
      size_t under = item.depth;
      const size_t callee = expandable(node);
      if (callee != kNone) {
        if (node.args.size() != defs_.list[callee].params.size()) continue;
        if (!visit(node, callee, item.depth)) return;
        if (defs_.facts[callee].slots != 1) continue;
        under = item.depth + 1;
      }
      for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back({&*it, under});
    }
  }

  // The calls of one body, with the levels they stand below it.
  std::vector<Site> sites_of(size_t def) const {
    std::vector<Site> sites;
    const DefFacts& facts = defs_.facts[def];
    if (facts.callees.empty()) return sites;
    // Walked as the body of a page-level call, one level down; its one slot
    // gives way to the call's children, which are weighed with the call.
    for_each_call(defs_.list[def].nodes, 1, facts.slots == 1, [&](const Node& node, size_t callee, size_t at) {
      sites.push_back({callee, at - 1, std::min(cap_, call_weight(defs_.facts[callee], node.args, &facts))});
      return true;
    });
    return sites;
  }

  // Works out the whole figure of `def` and of every def its body reaches,
  // callees first; the defs that do not expand into themselves, and the calls
  // between them, form no cycle.
  // A def once entered is worked out before prepare returns.
  void prepare(size_t def) {
    if (find(def) != nullptr) return;
    struct Frame {
      Figure* figure;
      size_t next;
    };
    std::vector<Frame> frames{{&enter(def), 0}};
    while (!frames.empty()) {
      Frame& frame = frames.back();
      Figure& figure = *frame.figure;
      if (frame.next < figure.sites.size()) {
        const size_t callee = figure.sites[frame.next++].def;
        if (find(callee) == nullptr) frames.push_back({&enter(callee), 0});
        continue;
      }
      for (const Site& site : figure.sites) {
        const Figure& called = *find(site.def);
        figure.reach = std::max(figure.reach, std::min(kMaxDepth, site.offset + 1 + called.reach));
        figure.whole = add(figure.whole, add(site.weight, called.whole));
      }
      frames.pop_back();
    }
  }

  // What one copy of the body of `def` expands to, itself left out, when
  // `levels` levels below it may still expand.
  uint64_t inner(size_t def, size_t levels) {
    prepare(def);
    const Figure& asked = *find(def);
    if (levels >= asked.reach) return asked.whole;
    struct Frame {
      size_t def;
      size_t levels;
      size_t next;
      uint64_t sum;
    };
    std::vector<Frame> frames{{def, levels, 0, 0}};
    uint64_t result = 0;
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const std::vector<Site>& sites = find(frame.def)->sites;
      bool waiting = false;
      while (frame.next < sites.size()) {
        const Site& site = sites[frame.next];
        if (site.offset >= frame.levels) {
          ++frame.next;
          continue;
        }
        const size_t left = frame.levels - site.offset - 1;
        const uint64_t known = known_inner(site.def, left);
        if (known == kUnknown) {
          frames.push_back({site.def, left, 0, 0});
          waiting = true;
          break;
        }
        frame.sum = add(frame.sum, add(site.weight, known));
        ++frame.next;
      }
      if (waiting) continue;
      Figure& figure = *find(frame.def);
      if (figure.by_levels.empty()) figure.by_levels.assign(figure.reach, kUnknown);
      figure.by_levels[frame.levels] = frame.sum;
      result = frame.sum;
      frames.pop_back();
    }
    return result;
  }

  uint64_t known_inner(size_t def, size_t levels) {
    const Figure& figure = *find(def);
    if (levels >= figure.reach) return figure.whole;
    if (levels == 0) return 0;
    return figure.by_levels.empty() ? kUnknown : figure.by_levels[levels];
  }

  const Defs& defs_;
  const std::vector<bool>& recursive_;
  const uint64_t cap_;
  // The figures of the defs met so far, in the order met (a deque, so that
  // each stays where it is while later ones are entered), and each def's
  // place among them, counted from 1: a page of many defs that are never
  // called, or never expand, costs no figure for them.
  std::deque<Figure> entered_;
  std::vector<size_t> index_;

  Figure* find(size_t def) {
    if (index_.empty() || index_[def] == 0) return nullptr;
    return &entered_[index_[def] - 1];
  }
  Figure& enter(size_t def) {
    if (index_.empty()) index_.assign(defs_.list.size(), 0);
    entered_.emplace_back().sites = sites_of(def);
    index_[def] = entered_.size();
    return entered_.back();
  }
};

struct Expander {
  const Defs& defs;
  const std::vector<bool>& recursive;
  DiagnosticList& diagnostics;
  // The document's, where the texts that substitution makes are kept.
  TextArena& texts;
  // The document's, where the lists of the trees are built, or null.
  ListArena* lists;
  const uint64_t budget;
  // An upper bound of the weight of every copy made so far. Only copies
  // count: a long page written by hand costs in proportion to its source.
  uint64_t spent = 0;
  bool exhausted = false;
  // The page-level call being expanded, which a spent budget is reported at.
  std::string outer_name;
  Span outer_span;

  // Weighs each page-level call's whole expansion before any of it is made.
  CallWeights weights;

  // Expands `nodes` where they stand or, given `into`, appends their
  // expansion there, taking the nodes out of `nodes`.
  void expand_list(std::vector<Node>& nodes, size_t depth, std::vector<Node>* into);
  void expand_in_place(std::vector<Node>& nodes, size_t depth) { expand_list(nodes, depth, nullptr); }
  std::vector<Node> expand_nodes(std::vector<Node> nodes, size_t depth) {
    expand_in_place(nodes, depth);
    return nodes;
  }
  // Appends what replaces one call to `out`: a copy of a body lands in the
  // list it ends up in, however many calls deep it was made, instead of
  // being moved once per enclosing call on the way up.
  void expand_call(Node call, size_t def, size_t depth, std::vector<Node>& out);

  // The def a node calls and that may be expanded here, or kNone.
  size_t callee(const Node& node, size_t depth) const {
    if (exhausted || depth >= kMaxDepth) return kNone;
    const size_t def = defs.find(node.tag);
    if (def == kNone || recursive[def]) return kNone;
    return def;
  }
};

// Each call's replacement lands where the call stood; the tree itself is
// walked with an explicit stack, so only expansions (at most kMaxDepth) nest.
// A list is rebuilt only once a call or a filled slot turns up in it: most
// lists hold none, and moving every node of the page into fresh lists cost
// more than the expansions themselves.
void Expander::expand_list(std::vector<Node>& nodes, size_t depth, std::vector<Node>* into) {
  struct Frame {
    std::span<Node> list;     // its items stay put while deeper frames are walked
    List<Node>* owner;        // the node's children the list is, or null for `nodes`
    size_t next = 0;
    bool rebuilt = false;     // whether `out` replaces the list at the end
    std::vector<Node> own;    // the nodes before `next`, once rebuilt
    std::vector<Node>* into = nullptr;  // where they go instead, for the first frame
    std::vector<Node>& out() { return into != nullptr ? *into : own; }
  };
  std::vector<Frame> frames;
  frames.push_back({nodes, nullptr, 0, into != nullptr, {}, into});
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const std::span<Node> list = frame.list;
    if (frame.next == list.size()) {
      if (frame.rebuilt && frame.into == nullptr) {
        if (frame.owner != nullptr) {
          frame.owner->assign(lists, std::move(frame.own));
        } else {
          nodes = std::move(frame.own);
        }
      }
      frames.pop_back();
      continue;
    }
    const size_t at = frame.next++;
    Node& node = list[at];
    auto rebuild = [&] {
      if (frame.rebuilt) return;
      frame.rebuilt = true;
      frame.own.reserve(list.size());
      for (size_t k = 0; k < at; ++k) frame.own.push_back(std::move(list[k]));
    };
    if (node.tag == kFilledSlot) {
      // Expanded before the body, in the caller's place in the order.
      rebuild();
      for (Node& child : node.children) frame.out().push_back(std::move(child));
      continue;
    }
    const size_t def = callee(node, depth);
    if (def != kNone) {
      const Def& called = defs.list[def];
      if (node.args.size() != called.params.size()) {
        Diagnostic diagnostic = diag_owned(Code::VELL0094, wrong_arity(called, node.args.size()),
                                           node.span);
        diagnostic.help = signature(called);
        diagnostics.push_back(std::move(diagnostic));
        rebuild();
        continue;  // the call and all under it are gone
      }
      const uint64_t weight = call_weight(defs.facts[def], node.args);
      // A page-level call is weighed whole first, and refused before any of
      // it is copied; the calls it brings are counted as they are copied,
      // for what its figure leaves out.
      if (depth == 0) {
        outer_name = node.tag;
        outer_span = node.span;
      }
      if ((depth == 0 ? weights.call(node, def, depth) : weight) > budget - spent) {
        exhausted = true;
        diagnostics.push_back(diag_owned(Code::VELL0095, too_large(outer_name), outer_span));
      } else {
        spent += weight;
        rebuild();
        expand_call(std::move(node), def, depth, frame.out());
        continue;
      }
    }
    List<Node>* children = &node.children;
    if (frame.rebuilt) {
      frame.out().push_back(std::move(node));
      children = &frame.out().back().children;
    }
    if (!children->empty()) frames.push_back({std::span<Node>(children->begin(), children->end()), children, 0, false, {}, nullptr});
  }
}

void Expander::expand_call(Node call, size_t def_index, size_t depth, std::vector<Node>& out) {
  const Def& def = defs.list[def_index];
  const DefFacts& facts = defs.facts[def_index];
  const size_t slots = facts.slots;
  const size_t given = call.children.size();
  if (slots == 0 && given != 0) {
    report(diagnostics, Code::VELL0097, Severity::Error, children_without_slot(def.name),
           kChildrenWithoutSlotHelp, call.span);
  } else if (slots > 1) {
    report(diagnostics, Code::VELL0097, Severity::Error, several_slots(def.name, slots),
           kSeveralSlotsHelp, def.span);
  } else if (slots == 1 && given == 0) {
    report(diagnostics, Code::VELL0097, Severity::Warning, slot_without_children(def.name),
           kSlotWithoutChildrenHelp, call.span);
  }
  std::vector<Node> body;
  body.reserve(def.nodes.size());
  for (const Node& node : def.nodes) body.push_back(copy_tree(node, lists));
  substitute(body, Substitution{facts, call.args}, texts);
  if (slots == 1) {
    std::vector<Node> given_nodes(std::make_move_iterator(call.children.begin()),
                                  std::make_move_iterator(call.children.end()));
    fill_slot(body, expand_nodes(std::move(given_nodes), depth + 1), lists);
  }
  expand_list(body, depth + 1, &out);
}

}  // namespace

struct Expansion::State {
  State(const Document& document, DiagnosticList& diagnostics, uint64_t budget)
      : defs(gather(document.defs)), recursive(check_cycles(defs, diagnostics)),
        expander{defs,   recursive, diagnostics, *document.texts, document.tree_lists.get(), budget, 0, false,
                 {},     {},        CallWeights(defs, recursive, budget + 1)} {
    for (const Def& def : document.defs) check_action_params(def, diagnostics);
    for (const Def& def : document.defs) check_unused_params(def, diagnostics);
  }

  const Defs defs;
  const std::vector<bool> recursive;
  Expander expander;
};

uint64_t expansion_budget(uint64_t source_bytes) {
  if (source_bytes > kMinBudget / kBudgetPerSourceByte) return kBudgetPerSourceByte * source_bytes;
  return kMinBudget;
}

Expansion::Expansion(const Document& document, DiagnosticList& diagnostics,
                     uint64_t source_bytes) {
  // Without a def there is nothing to call, and nothing to check.
  if (!document.defs.empty()) {
    state_ = std::make_unique<State>(document, diagnostics, expansion_budget(source_bytes));
  }
}

Expansion::~Expansion() = default;

void Expansion::trees(std::vector<Node>& nodes) {
  if (state_) state_->expander.expand_in_place(nodes, 0);
}

uint64_t Expansion::figure(const Node& call) {
  if (!state_) return 0;
  Expander& expander = state_->expander;
  const size_t def = expander.callee(call, 0);
  if (def == kNone || call.args.size() != state_->defs.list[def].params.size()) return 0;
  return expander.weights.call(call, def, 0);
}

uint64_t Expansion::spent() const { return state_ ? state_->expander.spent : 0; }

void expand(Document& document, DiagnosticList& diagnostics, uint64_t source_bytes) {
  Expansion(document, diagnostics, source_bytes).trees(document.nodes);
}

}  // namespace vell
