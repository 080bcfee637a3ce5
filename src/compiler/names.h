// The name pass: every reference checked against what the document declares.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ast/lib.h"
#include "compiler/document_index.h"
#include "ast/absent_filter.h"
#include "ast/name_hash.h"
#include "compiler/nearest.h"
#include "registry/lib.h"
#include "registry/tag_index.h"
#include "syntax/lib.h"
#include "syntax/pages.h"
#include "syntax/unicode.h"

namespace vell {

// The context word of a reference read from a binding or a placeholder.
inline constexpr std::string_view kBindingContext = "binding";

void check_names(const Document& document, const Registry& registry,
                 DiagnosticList& diagnostics);
void check_reference(std::string_view text, const Span& span,
                     const std::vector<std::string>& declared,
                     DiagnosticList& diagnostics, std::string_view context);
std::vector<std::string> assigned_names(std::string_view action);
std::vector<std::string> placeholders(std::string_view text);

// What assigned_names and placeholders list, handed to `visit` one at a time
// as views of the text: the per-element checks ask on every line and need no list.
template <typename Visit>
void for_each_assigned_name(std::string_view action, Visit visit) {
  while (true) {
    const size_t semi = action.find(';');
    const std::string_view piece = unicode::trim(action.substr(0, semi));
    if (!piece.empty()) {
      if (piece.size() >= 2 && (piece.ends_with("++") || piece.ends_with("--"))) {
        visit(unicode::trim(piece.substr(0, piece.size() - 2)));
      } else if (const size_t eq = piece.find('='); eq != std::string_view::npos) {
        visit(unicode::trim(piece.substr(0, eq)));
      } else {
        visit(piece);
      }
    }
    if (semi == std::string_view::npos) break;
    action.remove_prefix(semi + 1);
  }
}

template <typename Visit>
void for_each_placeholder(std::string_view text, Visit visit) {
  for_each_binding(text, [&](std::string_view hole) { visit(unicode::trim(hole)); });
}
void js_names(std::span<const Node> nodes, std::vector<std::string>& out);

// `_`, or a letter or digit in the Unicode sense: what names are made of.
bool is_word_char(char32_t cp);

// Character edit distance.
uint64_t levenshtein(std::string_view a, std::string_view b);
// "did you mean `{}`?" for the nearest candidate within distance 2, ties to the earliest.
std::optional<DiagnosticText> did_you_mean(std::string_view word,
                                           const std::vector<std::string>& candidates);
// The same from names an index was made of, its text made in `texts` when given.
std::optional<DiagnosticText> did_you_mean(std::string_view word, const DocumentIndex::Names& names,
                                           TextPool* texts = nullptr);
// The name that help offers, or null.
const std::string_view* nearest_name(std::string_view word, const DocumentIndex::Names& names);

// Names in scope: kept in order of first declaration for the nearest-name help, and
// hashed so that a found name costs one lookup however many are declared. A
// repeater's row fields form an inner scope chained to the one around it, so
// widening a scope never copies it.
struct DeclaredNames {
  std::vector<std::string> ordered;
  const DeclaredNames* outer = nullptr;  // its names come first in the order
  // A scope may hold the names of another instead of its own: a repeater
  // nested in another's row iterates a type whose fields are already a
  // scope, and copying them for each such repeater costs the fields once a
  // repeater. `repeats_outer` is set when a scope further out holds the same
  // names: no name in it can be found there first or be strictly nearer.
  const DeclaredNames* names_of = nullptr;
  bool repeats_outer = false;
  const DeclaredNames& names() const { return names_of ? *names_of : *this; }
  // The nearest-name index of a long `ordered`, made on the first search.
  mutable std::unique_ptr<NearestIndex> index;
  // The last nearest-name search over the chain from this scope: its word,
  // the names the chain held then, and its answer.
  struct LastSearch {
    std::string word;
    size_t names = 0;
    const std::string* pick = nullptr;
    bool asked = false;
  };
  mutable LastSearch last_search;

  void add(std::string name);
  // Room for `count` names in all, so that adding them moves nothing.
  void reserve(size_t count);
  bool contains(std::string_view name) const;

 private:
  // The names by hash, as places in `ordered`, in one flat table: a page
  // may declare hundreds of thousands, and a table of nodes costs an
  // allocation and a cache line each.
  struct Slot {
    uint32_t name = kEmpty;
    uint32_t hash = 0;  // the low bits of the name's hash
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;
  bool has(std::string_view name, uint64_t hash) const;
  void place(uint32_t name, uint64_t hash);
  void make_room(size_t size);
  std::vector<Slot, pages::Allocator<Slot>> slots_;  // a power of two, at most half full
  AbsentFilter filter_;
};

// check_names in steps, for a driver that takes each tree through every pass
// while it is still in cache: the trees one at a time, in order, then finish.
struct NamePass {
  // `source` is the analysed text, which the spans point into. `shared`,
  // when given, is the document's index that the other passes read too.
  NamePass(const Document& document, const Registry& registry, std::string_view source = {},
           std::shared_ptr<const DocumentIndex> shared = nullptr);
  void tree(const Node& node, DiagnosticList& diagnostics) const;
  void finish(DiagnosticList& diagnostics) const;

  const Document& document;
  std::string_view source;
  DeclaredNames declared;
  std::shared_ptr<const DocumentIndex> shared_index;
  const DocumentIndex& index;
  TagIndex tags;
};

// check_reference against a hashed scope; the same findings as the list form.
void check_reference(std::string_view text, const Span& span, const DeclaredNames& declared,
                     DiagnosticList& diagnostics, std::string_view context);

// The source text a span covers; empty when the span lies outside it.
std::string_view span_text(std::string_view source, const Span& span);

// The text of one reported line and the bytes its findings' aimed
// suggestions have copied of it so far. Every reference of a line is
// reported at the whole line, so each aimed suggestion is a copy of it; a
// line of many misspelt references would carry one copy per reference, and
// the findings would grow with the square of the line.
struct AimedLine {
  std::string_view text;
  size_t copied = 0;
  TextPool* texts = nullptr;  // where the line's findings' texts are made, or the heap
};

// What one line's aimed suggestions may copy of it in all, each counted as
// the line and the name it puts in: a hand-written line with a few
// misspellings keeps them all. The first asked for is given room whatever
// its size, since the fix applies only the first edit of a line's span (the
// others overlap it) and analyses again for the next.
constexpr size_t kAimedLineBytes = 4096;

// Whether `line` has room for one more aimed suggestion putting `pick` in
// it, counting it when so.
bool take_room(AimedLine& line, std::string_view pick);

// check_reference's suggestion is the nearest name alone, and replacing the
// whole reported line by it would lose the line. This turns it into the
// span's own text with the misspelt name replaced where the analysis read
// it: `line` is the span's text and `at` the offset in it where `text` (the
// text the reference was read from) begins. When the span's text does not
// hold the name there (npos, or other bytes: a node copied from a `def` is
// reported at the def's own line), the diagnostic keeps no suggestion.
void aim_suggestion(Diagnostic& diagnostic, std::string_view line, std::string_view text, size_t at,
                    TextPool* texts = nullptr);

// check_reference whose suggestion borrows the declared name, for a caller
// that replaces it by an aimed text of its own, or drops it, at once: a
// misspelt reference then costs no copy of the name it is given.
void check_reference_to_aim(std::string_view text, const Span& span, const DeclaredNames& declared,
                            DiagnosticList& diagnostics, std::string_view context,
                            TextPool* texts = nullptr);

// check_reference with the suggestion aimed; `locate()` gives `at` and runs
// only for a reference that gets a suggestion.
template <typename Locate>
void check_reference_in(std::string_view text, const Span& span, const DeclaredNames& declared,
                        DiagnosticList& diagnostics, std::string_view context,
                        AimedLine& line, Locate locate) {
  const size_t before = diagnostics.size();
  check_reference_to_aim(text, span, declared, diagnostics, context, line.texts);
  if (diagnostics.size() == before || !diagnostics.back().suggestion) return;
  Diagnostic& found = diagnostics.back();
  // Finding the name may read the whole line, so a line with no room left
  // is not read again.
  if (!take_room(line, *found.suggestion)) {
    found.suggestion.reset();
    return;
  }
  aim_suggestion(found, line.text, text, locate(), line.texts);
}

// Where `text` stands as the end of `line`, as content and actions do; npos otherwise.
size_t suffix_at(std::string_view line, std::string_view text);

}  // namespace vell
