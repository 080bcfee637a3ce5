#include "compiler/analysis.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compiler/checks.h"
#include "compiler/copy_findings.h"
#include "compiler/expand.h"
#include "compiler/names.h"
#include "compiler/node_checks.h"
#include "compiler/types.h"
#include "parser/lib.h"
#include "ast/walk.h"

namespace vell {

namespace {

// The stages after the parse, taken a run of top-level trees at a time: each
// run is expanded and then read by the name, document and type passes while
// it is still in cache, rather than each stage walking a long page's whole
// tree from memory. Every stage keeps its own findings, joined at the end in
// stage order, as if the stages had run one after the other over the page.
// The stages start on the first run, so every declaration they consult must
// be known by then. A pass keeps views into the trees' arguments, which stay
// put when a later run grows the top-level list.
class Stages {
 public:
  // `read` decides whether each run is kept; one that is let go goes while
  // still in cache. `parsed` is where the parse reports.
  Stages(std::string_view source, const Registry& registry, const TreesRead& read,
         const DiagnosticList& parsed)
      : source_(source), registry_(registry), read_(read), parsed_(parsed) {}

  // The trees from `first` on are new; they are replaced by their expansion.
  // `parse_error` is whether the parse has found an Error so far, which its
  // list does not show until the parse ends.
  void trees(Document& document, size_t first, bool parse_error) {
    parse_error_ = parse_error_ || parse_error;
    std::vector<Node>& nodes = document.nodes;
    if (first == nodes.size()) return;
    if (!expansion_) expansion_.emplace(document, expanded_, source_.size());
    if (!copies_) copies_.emplace(document.defs, source_.size());
    if (first == 0) {
      const size_t before = expanded_.size();
      expansion_->trees(nodes);
      copies_->drop_repeats(expanded_, before);
      read(document, nodes);
      if (!read_(document, nodes, error_found())) {
        std::vector<Node>().swap(nodes);
        // No tree is left: the next run's lists take the same room.
        if (document.tree_lists) document.tree_lists->reuse();
      }
      return;
    }
    const auto from = nodes.begin() + static_cast<std::ptrdiff_t>(first);
    std::vector<Node> run(std::make_move_iterator(from), std::make_move_iterator(nodes.end()));
    nodes.erase(from, nodes.end());
    const size_t before = expanded_.size();
    expansion_->trees(run);
    copies_->drop_repeats(expanded_, before);
    read(document, run);
    if (read_(document, run, error_found())) {
      nodes.insert(nodes.end(), std::make_move_iterator(run.begin()),
                   std::make_move_iterator(run.end()));
      return;
    }
    run.clear();
    if (nodes.empty() && document.tree_lists) document.tree_lists->reuse();
  }

  // The stages' findings after `out`'s, joined into it, or each list moved
  // whole onto `lists` when given (the texts and records stay where they are).
  void finish(const Document& document, DiagnosticList& out,
              std::vector<DiagnosticList>* lists) {
    if (!expansion_) expansion_.emplace(document, expanded_, source_.size());
    if (!copies_) copies_.emplace(document.defs, source_.size());
    start(document);
    const size_t names_before = names_found_.size();
    const size_t document_before = document_found_.size();
    const size_t types_before = types_found_.size();
    names_->finish(names_found_);
    // The links to missing ids are Errors that only the page's end can tell,
    // and there may be one for every line: the reader lets go of what it
    // holds for an output that will not be written before they are made.
    if (!error_found_ && (error_found() || checks_->finds_error())) {
      const std::vector<Node> none;
      read_(document, none, true);
    }
    checks_->finish(document_found_);
    types_->finish(types_found_);
    copies_->drop_repeats(names_found_, names_before);
    copies_->drop_repeats(document_found_, document_before);
    copies_->drop_repeats(types_found_, types_before);
    DiagnosticList* const stages[] = {&expanded_, &names_found_, &document_found_,
                                               &types_found_};
    if (lists) {
      for (DiagnosticList* found : stages) lists->push_back(std::move(*found));
      return;
    }
    join(out, stages);
  }

 private:
  void read(const Document& document, const std::vector<Node>& run) {
    start(document);
    for (const Node& node : run) {
      const size_t names_before = names_found_.size();
      const size_t document_before = document_found_.size();
      const size_t types_before = types_found_.size();
      read_tree(node);
      // Tree by tree, so that the repeats of a body called all over one
      // long tree are gone before the next.
      copies_->drop_repeats(names_found_, names_before);
      copies_->drop_repeats(document_found_, document_before);
      copies_->drop_repeats(types_found_, types_before);
    }
  }

  // The three passes over one tree in a single walk: each element is
  // visited once, its holes are parsed once for all of them (a bounded
  // batch at a time: a line may hold a quarter million) and its repeater
  // source is looked up once. Each pass still appends to its own
  // list, in the order its own walk would have.
  void read_tree(const Node& root) {
    // The siblings of one level still to read, and what the walk carries
    // down to them: a level at a time, so that the stack grows with the
    // depth, not with an element's thousands of children.
    struct Pending {
      const Node* node;  // the next sibling to read
      const Node* end;
      size_t depth;
      const RowFields* row;  // the type pass's row around the node
      bool row_labelled;     // the name pass's: the row template names each row
      bool in_row;           // the document pass's: inside a typed row
      bool in_block;         // under a `js` or `raw` block, whose children read no names
      size_t body;           // the def body the parent's copy comes from, if any
    };
    // What the walk carries down to a node, as bytes: the scopes by their
    // address, which holds for the whole analysis, and the flags.
    struct Surroundings {
      char bytes[2 * sizeof(const void*) + 3];
      std::string_view text() const { return {bytes, sizeof bytes}; }
    };
    auto surroundings = [](const DeclaredNames& scope, const Pending& at) {
      const void* const scopes[] = {&scope, at.row};
      Surroundings out;
      static_assert(sizeof scopes + 3 == sizeof out.bytes);
      std::memcpy(out.bytes, scopes, sizeof scopes);
      out.bytes[sizeof scopes] = at.row_labelled ? '1' : '0';
      out.bytes[sizeof scopes + 1] = at.in_row ? '1' : '0';
      out.bytes[sizeof scopes + 2] = at.in_block ? '1' : '0';
      return out;
    };
    std::vector<RowScope> rows;  // innermost last
    copies_->new_walk();
    WalkStack<Pending> stack(Pending{&root, &root + 1, 0, nullptr, false, false, false, CopyFindings::kNoBody});
    while (!stack.empty()) {
      if (stack.back().node == stack.back().end) {
        stack.pop_back();
        continue;
      }
      const Pending current = stack.back();
      const Node& node = *stack.back().node++;
      while (!rows.empty() && rows.back().depth >= current.depth) rows.pop_back();
      const DeclaredNames& scope = rows.empty() ? names_->declared : *rows.back().names;
      const size_t body = copies_->body_of(node.span);
      if (body != CopyFindings::kNoBody && body != current.body) {
        // A copy read often enough in the same surroundings has nothing
        // new to tell, wherever it sits. A scope made for one repeater
        // alone is let go after it, so its address names nothing lasting.
        if ((rows.empty() || !rows.back().owned) &&
            copies_->already_read(node, surroundings(scope, current).text())) {
          continue;
        }
      }
      const bool repeater = tag_is(node, "list") || tag_is(node, "table");
      std::optional<RepeaterSource> repeated;
      if (repeater) repeated = indexed_repeater_source(names_->index, node);

      check_element_names(node, names_->tags, scope, current.row_labelled, names_found_,
                          names_->source, &names_texts_);
      check_element(node, checks_->marks, document_found_);
      if (!current.in_block) collect_node_own_names(node, checks_->used);
      type_env_->row = current.row;
      type_node(node, *type_env_, types_found_);
      clean_holes_.clear();
      const auto clean = [&](std::string_view hole) { return clean_holes_.has(hole); };
      for_each_hole_batch(node, holes_, clean, [&](std::span<const ParsedHole> batch) {
        const size_t document_before = document_found_.size();
        const size_t types_before = types_found_.size();
        check_element_holes(node, batch, document_found_);
        if (!current.in_block) collect_hole_names(batch, checks_->used);
        type_holes(node, *type_env_, batch, types_found_);
        if (document_found_.size() != document_before || types_found_.size() != types_before) return;
        // A batch of one is the node's last: nothing after it could repeat it.
        if (batch.size() == 1) return;
        for (const ParsedHole& hole : batch) {
          if (!clean_holes_.has(hole.text)) clean_holes_.add(hole.text);
        }
      });
      const bool children_in_row =
          finish_element(node, checks_->index, checks_->registry, checks_->rows,
                         current.in_row, repeated, document_found_);

      if (node.children.empty()) continue;
      if (const TypeDecl* type = repeater ? row_type(names_->index, repeated) : nullptr) {
        rows.push_back(row_scope(*type, scope, current.depth));
      }
      stack.push_back(Pending{node.children.begin(), node.children.end(), current.depth + 1,
                              child_row(*type_env_, repeated, current.row), names_each_row(node),
                              children_in_row,
                              current.in_block || tag_is(node, "js") || tag_is(node, "raw"), body});
    }
  }

  // The name pass's scope of row fields around a repeater's children.
  struct RowScope {
    const DeclaredNames* names;
    std::unique_ptr<DeclaredNames> owned;  // a scope nested in another row's
    size_t depth;                          // of the repeater
  };

  // A repeater's row fields at the top level are the same scope wherever
  // the type is iterated: made once a type, not once a repeater.
  // Nested in another row, the scope lends that one's fields rather than
  // copying them for each repeater.
  RowScope row_scope(const TypeDecl& type, const DeclaredNames& outer, size_t depth) {
    std::unique_ptr<DeclaredNames>& shared = row_scopes_[&type];
    if (!shared) shared = row_names(type, names_->declared);
    if (&outer == &names_->declared) return RowScope{shared.get(), nullptr, depth};
    std::unique_ptr<DeclaredNames> owned = row_names_of(*shared, outer);
    const DeclaredNames* names = owned.get();
    return RowScope{names, std::move(owned), depth};
  }

  // The lists in order, joined into `out`. The longest takes the others
  // where it has the room, so that a page with a finding on every line does
  // not hold them twice while they are joined.
  static void join(DiagnosticList& out, std::span<DiagnosticList* const> stages) {
    std::vector<DiagnosticList*> all{&out};
    all.insert(all.end(), stages.begin(), stages.end());
    size_t size = 0;
    size_t longest = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      size += all[i]->size();
      if (all[i]->size() > all[longest]->size()) longest = i;
    }
    DiagnosticList joined;
    if (all[longest]->capacity() >= size) {
      joined = std::move(*all[longest]);
    } else {
      joined.reserve(size);
      longest = all.size();
    }
    size_t at = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      if (i == longest) continue;
      DiagnosticList& found = *all[i];
      // Those before the longest go in front of it, the rest after it.
      const auto where = i < longest ? joined.begin() + static_cast<std::ptrdiff_t>(at) : joined.end();
      joined.insert(where, std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
      at += found.size();
    }
    out = std::move(joined);
  }

  // Each list is looked through once: only what was added since the last
  // question is read.
  bool error_found() {
    error_found_ = error_found_ || parse_error_;
    const DiagnosticList* const lists[] = {&parsed_, &expanded_, &names_found_,
                                                    &document_found_, &types_found_};
    for (size_t i = 0; i < std::size(lists) && !error_found_; ++i) {
      const DiagnosticList& list = *lists[i];
      for (; seen_[i] < list.size() && !error_found_; ++seen_[i]) {
        error_found_ = list[seen_[i]].severity == Severity::Error;
      }
    }
    return error_found_;
  }

  void start(const Document& document) {
    if (names_) return;
    std::shared_ptr<const DocumentIndex> index = DocumentIndex::shared_of(document);
    auto rows = std::make_shared<const TypeRows>(document, index);
    names_.emplace(document, registry_, source_, index);
    checks_.emplace(document, registry_, document_found_, index, rows);
    types_.emplace(document, std::move(index), std::move(rows));
    type_env_.emplace(types_->env);
  }

  std::string_view source_;
  const Registry& registry_;
  const TreesRead& read_;
  const DiagnosticList& parsed_;
  size_t seen_[5] = {};
  bool error_found_ = false;
  bool parse_error_ = false;
  DiagnosticList expanded_;
  DiagnosticList names_found_;
  TextPool names_texts_;  // of names_found_
  DiagnosticList document_found_;
  DiagnosticList types_found_;
  std::optional<Expansion> expansion_;
  std::optional<CopyFindings> copies_;
  std::optional<NamePass> names_;
  std::optional<DocumentPass> checks_;
  std::optional<TypePass> types_;
  // The type pass's environment as the walk goes, its row set per node.
  std::optional<TypeEnv> type_env_;
  std::unordered_map<const TypeDecl*, std::unique_ptr<DeclaredNames>> row_scopes_;
  std::vector<ParsedHole> holes_;  // a batch of the current node's, kept to spare an allocation per node
  CleanHoles clean_holes_;         // of the current node
};

}  // namespace

// Every stage appends to the one list and none is skipped because an earlier
// one complained: a caller repairing a document wants every finding at once.
void analyse_each(std::string_view source, const Registry& registry, const TreesRead& read,
                  Analysis& analysis, std::vector<DiagnosticList>* stage_lists) {
  Stages stages(source, registry, read, analysis.diagnostics);
  if (declarations_lead(source)) {
    parse_into(source, registry, analysis.document, analysis.diagnostics,
               [&](Document& document, size_t first, bool parse_error) {
                 stages.trees(document, first, parse_error);
               });
  } else {
    // A later declaration may change what an earlier tree means: the whole
    // page is parsed before any of it is expanded or read.
    parse_into(source, registry, analysis.document, analysis.diagnostics, {});
    stages.trees(analysis.document, 0, false);
  }
  stages.finish(analysis.document, analysis.diagnostics, stage_lists);
}

Analysis analyse(std::string_view source, const Registry& registry) {
  Analysis analysis;
  // Every tree is kept: in an arena its lists carry no block header each.
  analysis.document.tree_lists = std::make_shared<ListArena>();
  // The analysis outlives the caller's text, so its nodes borrow a copy.
  const std::string_view kept = analysis.document.texts->keep_source(source);
  analyse_each(kept, registry, [](const Document&, const std::vector<Node>&, bool) { return true; },
               analysis);
  return analysis;
}

namespace {

// The analysis of check and its kin: every run is let go once read, so the
// next one's lists reuse its room.
void diagnose_into(std::string_view source, const Registry& registry, Analysis& analysis,
                   std::vector<DiagnosticList>* stage_lists) {
  analysis.document.tree_lists = std::make_shared<ListArena>();
  analyse_each(source, registry, [](const Document&, const std::vector<Node>&, bool) { return false; },
               analysis, stage_lists);
}

}  // namespace

std::vector<DiagnosticList> diagnose_lists(std::string_view source, const Registry& registry) {
  Analysis analysis;
  std::vector<DiagnosticList> stages;
  diagnose_into(source, registry, analysis, &stages);
  std::vector<DiagnosticList> lists;
  lists.reserve(1 + stages.size());
  lists.push_back(std::move(analysis.diagnostics));
  for (DiagnosticList& found : stages) lists.push_back(std::move(found));
  return lists;
}

DiagnosticList diagnose(std::string_view source, const Registry& registry) {
  Analysis analysis;
  diagnose_into(source, registry, analysis, nullptr);
  return std::move(analysis.diagnostics);
}

Analysis analyse_builtin(std::string_view source) {
  return analyse(source, Registry::shared_builtin());
}

}  // namespace vell
