// The document pass: what only the whole page can tell.
#include "compiler/checks.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "compiler/actions.h"
#include "compiler/attributes.h"
#include "syntax/concat.h"
#include "compiler/names.h"
#include "syntax/expr.h"

namespace vell {

namespace {

DiagnosticText undeclared_type(std::string_view elem, TextPool& texts) {
  return DiagnosticText::joined(&texts, {"`", elem, "` is not a declared type"});
}

std::string single_record(std::string_view name, std::string_view elem) {
  return concat({"`", name, "` is a single `", elem, "`, and a resource is a collection"});
}
constexpr std::string_view kSingleRecordHelp =
    "declare the list and take the first row in a `js` block if the endpoint really returns "
    "one object — that keeps the fetch, the cache and the error state";

std::string not_a_field(std::string_view field, std::string_view elem) {
  return concat({"`", field, "` is not a field of `", elem, "`"});
}
// The wide gap is part of the text callers have always received.
constexpr std::string_view kNotAFieldHelp =
    "an optimistic mutation applies its body to a row locally, so every"
    "                              "
    "field must exist on the row type";

DiagnosticText missing_id(std::string_view name, TextPool& texts) {
  return DiagnosticText::joined(&texts, {"nothing on this page has the id `", name, "`"});
}
DiagnosticText missing_id_help(std::string_view name, TextPool& texts) {
  return DiagnosticText::joined(&texts, {"add `#", name, "` to the section it should scroll to"});
}

constexpr std::string_view kSecondH1 = "more than one `h1` on the page";
constexpr std::string_view kSecondH1Help = "one `h1` names the page; use `h2` or `h` for sections";

DiagnosticText unused_state(std::string_view name, TextPool& texts) {
  return DiagnosticText::joined(&texts, {"`", name, "` is declared but never used"});
}
constexpr std::string_view kUnusedStateHelp =
    "remove it, or bind it to a control — unused state costs tokens and reads as an oversight";

DiagnosticText unrendered_resource(std::string_view name) {
  return DiagnosticText::joined({"`", name, "` is fetched but never rendered"});
}
constexpr std::string_view kUnrenderedResourceHelp =
    "render it with `list` or `table`, or remove the `data` directive";

void check_mutation(const Mutation& mutation, std::string_view elem, const TypeRows& rows,
                    const DocumentIndex& index, DiagnosticList& diagnostics) {
  check_http_method(mutation.method, mutation.span, diagnostics);
  check_request_path(mutation.url, mutation.span, diagnostics);
  // Only an optimistic body is applied to a row locally, so only it must fit the row.
  if (!mutation.optimistic) return;
  const RowFields* row = rows.find(elem);
  if (!row) return;
  for (const std::string& field : mutation.body) {
    if (row->find(field)) continue;
    Diagnostic d = with_fixed_help(diag_owned(Code::VELL0063, not_a_field(field, elem), mutation.span),
                             kNotAFieldHelp);
    if (auto hint = did_you_mean(field, index.field_names(elem))) d.help = std::move(*hint);
    diagnostics.push_back(std::move(d));
  }
}

// `texts` holds the findings' texts: a page may declare a resource of a
// misspelt type on every line.
void check_resource(const Resource& resource, const TypeRows& rows,
                    const DocumentIndex& index, DiagnosticList& diagnostics, TextPool& texts) {
  const std::string_view elem = element_type(resource.ty);
  if (!elem.empty()) {
    if (!rows.declares(elem)) {
      Diagnostic d = with_fixed_help(diag_text(Code::VELL0062, undeclared_type(elem, texts), resource.span),
                                     kDeclareTypeHelp);
      if (auto hint = did_you_mean(elem, index.type_names(), &texts)) d.help = std::move(*hint);
      diagnostics.push_back(std::move(d));
    }
    const std::string_view ty = resource.ty;
    if (ty.size() < 2 || ty.substr(ty.size() - 2) != "[]") {
      Diagnostic d =
          with_fixed_help(diag_owned(Code::VELL0103, single_record(resource.name, elem), resource.span),
                    kSingleRecordHelp);
      d.suggestion = concat({resource.name, ":", elem, "[]"});
      diagnostics.push_back(std::move(d));
    }
  }
  check_http_method(resource.method, resource.span, diagnostics);
  check_request_path(resource.url, resource.span, diagnostics);
  for (const Mutation& mutation : resource.mutations) {
    check_mutation(mutation, elem, rows, index, diagnostics);
  }
}

// The order of ids_in_page_order from pairs of place and text, for a source past 4 GiB.
DocumentIndex::Names ids_by_pairs(const PageMarks& marks) {
  std::vector<std::pair<uint64_t, std::string_view>> placed;
  placed.reserve(marks.page_ids.size());
  for (const PageIds::Entry& entry : marks.page_ids.entries()) placed.emplace_back(entry.start, entry.id);
  std::sort(placed.begin(), placed.end());
  std::vector<std::string_view> ordered;
  ordered.reserve(placed.size());
  for (const auto& entry : placed) ordered.push_back(entry.second);
  return DocumentIndex::Names(std::move(ordered));
}

// The ids in the order the page first carries them, so that the nearest of
// several equally near is the earliest.
DocumentIndex::Names ids_in_page_order(const PageMarks& marks) {
  // Sorted as numbers, the place above the id's slot in `ids`: a page may
  // carry hundreds of thousands, and comparing pairs of place and text cost
  // several times more. Ids at one place (copies of one body) then follow
  // their text, as a sort of the pairs would have them.
  std::vector<std::string_view> ids;
  std::vector<uint64_t> keys;
  ids.reserve(marks.page_ids.size());
  keys.reserve(marks.page_ids.size());
  for (const PageIds::Entry& entry : marks.page_ids.entries()) {
    if (entry.start > UINT32_MAX) return ids_by_pairs(marks);
    keys.push_back(entry.start << 32 | ids.size());
    ids.push_back(entry.id);
  }
  // Ids are marked as the page goes, so they mostly come in order already.
  if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
  for (size_t i = 0; i < keys.size();) {
    size_t end = i + 1;
    while (end < keys.size() && keys[end] >> 32 == keys[i] >> 32) ++end;
    if (end - i > 1) {
      std::sort(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.begin() + static_cast<std::ptrdiff_t>(end),
                [&](uint64_t a, uint64_t b) { return ids[a & UINT32_MAX] < ids[b & UINT32_MAX]; });
    }
    i = end;
  }
  std::vector<std::string_view> ordered;
  ordered.reserve(keys.size());
  for (const uint64_t key : keys) ordered.push_back(ids[key & UINT32_MAX]);
  return DocumentIndex::Names(std::move(ordered));
}

// The links from `first` on; those before it lead to ids the page has.
void check_link_targets(const PageMarks& marks, size_t first, DiagnosticList& diagnostics) {
  std::optional<DocumentIndex::Names> ids;  // made only once something is missing
  TextPool texts;
  for (size_t i = first; i < marks.anchor_refs.size(); ++i) {
    const AnchorRef& ref = marks.anchor_refs[i];
    if (marks.page_ids.contains(ref.name)) continue;
    Diagnostic d = diag_text(Code::VELL0071, missing_id(ref.name, texts), ref.span);
    const std::string_view* near = nullptr;
    if (!marks.page_ids.empty()) {
      if (!ids) ids.emplace(ids_in_page_order(marks));
      near = nearest_name(ref.name, *ids);
    }
    // Ids are written with their `#`, and so is the suggestion.
    d.help = near ? DiagnosticText::joined(&texts, {"did you mean `#", *near, "`?"})
                  : missing_id_help(ref.name, texts);
    diagnostics.push_back(std::move(d));
  }
}

}  // namespace

DocumentPass::DocumentPass(const Document& document, const Registry& registry,
                           DiagnosticList& diagnostics,
                           std::shared_ptr<const DocumentIndex> shared,
                           std::shared_ptr<const TypeRows> type_rows)
    : document(document), registry(registry),
      shared_index(shared ? std::move(shared) : DocumentIndex::shared_of(document)),
      index(*shared_index),
      shared_rows(type_rows ? std::move(type_rows) : std::make_shared<const TypeRows>(document, shared_index)),
      rows(*shared_rows) {
  TextPool texts;
  for (const Resource& resource : document.resources) {
    check_resource(resource, rows, index, diagnostics, texts);
  }
  // Only whether each state and resource is read is ever asked.
  auto declared = std::make_shared<NameFilter>(document.states.size() + document.resources.size());
  for (const State& state : document.states) declared->add(state.name);
  for (const Resource& resource : document.resources) declared->add(resource.name);
  used.only = std::move(declared);
}

void DocumentPass::tree(const Node& node, DiagnosticList& diagnostics) {
  check_attributes(node, document, index, registry, rows, false, marks, diagnostics);
  collect_node_names(node, used);
}

void DocumentPass::finish(DiagnosticList& diagnostics) {
  check_link_targets(marks, links_found, diagnostics);
  for (size_t i = 1; i < marks.h1_spans.size(); ++i) {
    Diagnostic d =
        with_fixed_help(diag_fixed(Code::VELL0073, kSecondH1, marks.h1_spans[i]), kSecondH1Help);
    d.severity = Severity::Warning;
    diagnostics.push_back(std::move(d));
  }

  for (const Effect& effect : document.effects) {
    // An unreadable trigger would otherwise reach the backends unreported.
    if (effect.on) check_expr(parse_expr(*effect.on), effect.span, diagnostics);
    check_action(effect.actions, effect.span, index, false, diagnostics);
  }

  collect_effect_names(document.effects, used);
  collect_declaration_names(document, used);
  // Every declared name is asked about, and on a page that reads few of
  // them most answers are no: a filter of the names read gives those
  // without a walk of the set's buckets, each a miss in the cache on a long
  // page.
  const bool few_read = 4 * used.size() < document.states.size() + document.resources.size();
  NameFilter read(few_read ? used.size() : 0);
  if (few_read) {
    for (const std::string& name : used) read.add(name);
  }
  auto is_used = [&](std::string_view name) {
    return (!few_read || read.may_hold(name)) && used.count(name) != 0;
  };
  TextPool texts;
  for (const State& state : document.states) {
    if (is_used(state.name)) continue;
    Diagnostic d = with_fixed_help(diag_text(Code::VELL0074, unused_state(state.name, texts), state.span),
                             kUnusedStateHelp);
    d.severity = Severity::Warning;
    diagnostics.push_back(std::move(d));
  }
  for (const Resource& resource : document.resources) {
    if (is_used(resource.name)) continue;
    Diagnostic d =
        with_fixed_help(diag_text(Code::VELL0075, unrendered_resource(resource.name), resource.span),
                  kUnrenderedResourceHelp);
    d.severity = Severity::Warning;
    diagnostics.push_back(std::move(d));
  }
}

bool DocumentPass::finds_error() {
  const std::vector<AnchorRef>& refs = marks.anchor_refs;
  while (links_found < refs.size() && marks.page_ids.contains(refs[links_found].name)) ++links_found;
  return links_found < refs.size();
}

void check_document(const Document& document, const Registry& registry,
                    DiagnosticList& diagnostics) {
  DocumentPass pass(document, registry, diagnostics);
  for (const Node& node : document.nodes) pass.tree(node, diagnostics);
  pass.finish(diagnostics);
}

}  // namespace vell
