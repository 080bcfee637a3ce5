#include "compiler/names.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "syntax/concat.h"
#include "compiler/node_checks.h"
#include "ast/walk.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

// A near name counts only this close: further off, a guess misleads more than it helps.
constexpr uint64_t kNearest = 2;

constexpr std::string_view kEffectTrigger = "effect trigger";
constexpr std::string_view kEffectAction = "effect action";

DiagnosticText undeclared(std::string_view context, std::string_view name, TextPool* texts = nullptr) {
  return DiagnosticText::joined(texts, {context, " refers to `", name, "`, which is not declared"});
}
DiagnosticText did_you_mean_text(std::string_view name, TextPool* texts = nullptr) {
  return DiagnosticText::joined(texts, {"did you mean `", name, "`?"});
}
DiagnosticText declare_it(std::string_view name, TextPool* texts = nullptr) {
  return DiagnosticText::joined(texts,
                                {"declare it with `state ", name, "=…`, or a `data ", name, "` resource"});
}

void characters_into(std::string_view text, std::vector<char32_t>& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode(text, i);
    out.push_back(d.cp);
    i += d.len;
  }
}

std::vector<char32_t> characters(std::string_view text) {
  std::vector<char32_t> out;
  characters_into(text, out);
  return out;
}

// The first run of word characters of the text, skipping what comes before it.
// ASCII is answered from a table, without decoding: every reference of
// every line comes here.
constexpr std::array<bool, 128> ascii_word_chars = [] {
  std::array<bool, 128> t{};
  for (int b = 0; b < 128; ++b) {
    t[b] = b == '_' || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
  }
  return t;
}();

std::string_view first_name(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (ascii_word_chars[b]) break;
      ++i;
      continue;
    }
    const unicode::Decoded d = unicode::decode(text, i);
    if (is_word_char(d.cp)) break;
    i += d.len;
  }
  size_t end = i;
  while (end < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[end]);
    if (b < 0x80) {
      if (!ascii_word_chars[b]) break;
      ++end;
      continue;
    }
    const unicode::Decoded d = unicode::decode(text, end);
    if (!is_word_char(d.cp)) break;
    end += d.len;
  }
  return text.substr(i, end - i);
}

// The two rows of distance_within and a candidate's characters, kept for
// the whole of one search so that a long list of candidates allocates once.
struct Scratch {
  std::vector<uint64_t> previous;
  std::vector<uint64_t> current;
  std::vector<char32_t> letters;
};

// The edit distance when it is at most `limit`, and limit + 1 otherwise. Only
// the cells within `limit` of the diagonal can stay that close, so the work
// is linear in the texts' lengths, however long a hostile name is.
template <typename Letter>
uint64_t distance_within(const std::vector<char32_t>& a, std::span<const Letter> b,
                         uint64_t limit, Scratch& scratch) {
  const size_t n = a.size();
  const size_t m = b.size();
  const uint64_t far = limit + 1;
  if ((n > m ? n - m : m - n) > limit) return far;
  std::vector<uint64_t>& previous = scratch.previous;
  std::vector<uint64_t>& current = scratch.current;
  previous.assign(m + 2, far);
  current.assign(m + 2, far);
  for (size_t j = 0; j <= m && j <= limit; ++j) previous[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    const size_t lo = i > limit ? i - limit : 0;
    const size_t hi = std::min<size_t>(m, i + limit);
    if (lo == 0) {
      current[0] = i;
    } else {
      current[lo - 1] = far;
    }
    uint64_t best = lo == 0 ? i : far;
    for (size_t j = std::max<size_t>(1, lo); j <= hi; ++j) {
      const uint64_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      const uint64_t cell =
          std::min({previous[j - 1] + cost, current[j - 1] + 1, previous[j] + 1, far});
      current[j] = cell;
      best = std::min(best, cell);
    }
    current[hi + 1] = far;
    if (best >= far) return far;
    std::swap(previous, current);
  }
  return std::min(previous[m], far);
}

// The earliest of the nearest candidates within reach, if any; `best` carries
// the distance to beat from one list of candidates to the next. A candidate
// of n bytes has between n / 4 and n characters, and the distance is at
// least the difference in characters, so most candidates are passed over on
// their byte length alone, without being decoded: a page with many names
// and many misspelt references asks this often.
const std::string* nearest_in(const std::vector<char32_t>& word,
                              const std::vector<std::string>& candidates, uint64_t& best,
                              Scratch& scratch) {
  const std::string* pick = nullptr;
  for (const std::string& candidate : candidates) {
    if (best == 0) break;  // nothing can be nearer than the word itself
    const uint64_t limit = best - 1;
    const uint64_t most_letters = candidate.size();
    const uint64_t least_letters = (candidate.size() + 3) / 4;
    if (most_letters + limit < word.size() || least_letters > word.size() + limit) continue;
    // An ASCII name is its own letters: most are, and decoding every one of
    // a long list for each reference cost as much as comparing them.
    const bool ascii = std::all_of(candidate.begin(), candidate.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    uint64_t distance = 0;
    if (ascii) {
      const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(candidate.data()),
                                                 candidate.size());
      distance = distance_within(word, bytes, limit, scratch);
    } else {
      characters_into(candidate, scratch.letters);
      distance = distance_within(word, std::span<const char32_t>(scratch.letters), limit, scratch);
    }
    if (distance < best) {
      best = distance;
      pick = &candidate;
    }
  }
  return pick;
}

const std::string* nearest(std::string_view word, const std::vector<std::string>& candidates) {
  uint64_t best = kNearest + 1;
  Scratch scratch;
  return nearest_in(characters(word), candidates, best, scratch);
}

// Past this many names a scope searches its index, not the list.
constexpr size_t kIndexedNames = 64;

// Over a chain of scopes, outermost names first.
const std::string* nearest_uncached(std::string_view word, const DeclaredNames& declared) {
  // Scopes nest as repeaters do, a few deep: walked outermost first, from
  // the stack while they are few.
  constexpr size_t kFewScopes = 8;
  const DeclaredNames* few[kFewScopes];
  std::vector<const DeclaredNames*> many;
  size_t depth = 0;
  for (const DeclaredNames* scope = &declared; scope; scope = scope->outer) {
    if (depth < kFewScopes) {
      few[depth] = scope;
    } else {
      if (many.empty()) many.assign(few, few + kFewScopes);
      many.push_back(scope);
    }
    ++depth;
  }
  const DeclaredNames* const* chain = many.empty() ? few : many.data();
  std::vector<char32_t> letters;  // decoded for the first short scope
  uint64_t best = kNearest + 1;
  const std::string* pick = nullptr;
  Scratch scratch;
  for (size_t k = depth; k-- > 0;) {
    if (chain[k]->repeats_outer) continue;
    const DeclaredNames& scope = chain[k]->names();
    if (scope.ordered.size() < kIndexedNames) {
      if (scope.ordered.empty()) continue;
      if (letters.empty()) characters_into(word, letters);
      if (const std::string* found = nearest_in(letters, scope.ordered, best, scratch)) pick = found;
      continue;
    }
    if (!scope.index) scope.index = std::make_unique<NearestIndex>(scope.ordered);
    if (const std::optional<Nearest> found = scope.index->nearest(word, best)) {
      best = found->distance;
      pick = &scope.ordered[found->index];
    }
  }
  return pick;
}

// A page may misspell one name in many places: the chain's last answer is
// kept, and stands while no scope of the chain has gained a name.
const std::string* nearest(std::string_view word, const DeclaredNames& declared) {
  size_t names = 0;
  for (const DeclaredNames* scope = &declared; scope; scope = scope->outer) names += scope->names().ordered.size();
  DeclaredNames::LastSearch& last = declared.last_search;
  if (last.asked && last.names == names && last.word == word) return last.pick;
  const std::string* pick = nearest_uncached(word, declared);
  last.word.assign(word);
  last.names = names;
  last.pick = pick;
  last.asked = true;
  return pick;
}

template <typename Contains, typename Candidates>
void check_reference_with(std::string_view text, const Span& span, Contains contains,
                          const Candidates& ordered, DiagnosticList& diagnostics,
                          std::string_view context, bool borrow_pick = false, TextPool* texts = nullptr) {
  const std::string_view name = first_name(text);
  if (name.empty() || contains(name)) return;
  const char first = name.front();
  const bool ascii_letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
  if (first != '_' && !ascii_letter) return;
  Diagnostic diagnostic = diag_text(Code::VELL0033, undeclared(context, name, texts), span);
  if (const std::string* pick = nearest(name, ordered)) {
    diagnostic.help = did_you_mean_text(*pick, texts);
    diagnostic.suggestion = borrow_pick ? DiagnosticText::fixed(*pick) : DiagnosticText(texts, *pick);
  } else {
    diagnostic.help = declare_it(name, texts);
  }
  diagnostics.push_back(std::move(diagnostic));
}

}  // namespace

bool is_word_char(char32_t cp) {
  if (cp < 0x80) {
    return cp == '_' || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
           (cp >= '0' && cp <= '9');
  }
  return unicode::is_alphanumeric(cp);
}

// A name declared again stays out of the order: it stands where it stood
// first, and a later copy can never be strictly nearer than that one. A
// page that repeats its declarations would otherwise make every misspelt
// reference look through all the copies.
void DeclaredNames::add(std::string name) {
  const uint64_t hash = NameHash{}(name);
  if (has(name, hash)) return;
  if (2 * (ordered.size() + 1) > slots_.size()) make_room(std::max<size_t>(16, 2 * slots_.size()));
  place(static_cast<uint32_t>(ordered.size()), hash);
  ordered.push_back(std::move(name));
  index.reset();
}

void DeclaredNames::reserve(size_t count) {
  ordered.reserve(count);
  size_t size = std::max<size_t>(16, slots_.size());
  while (size < 2 * count) size *= 2;
  if (size == slots_.size()) return;
  make_room(size);
}

void DeclaredNames::make_room(size_t size) {
  slots_.assign(size, Slot{});
  filter_.reset(size);
  for (size_t i = 0; i < ordered.size(); ++i) place(static_cast<uint32_t>(i), NameHash{}(ordered[i]));
}

void DeclaredNames::place(uint32_t name, uint64_t hash) {
  const size_t mask = slots_.size() - 1;
  size_t at = static_cast<size_t>(hash) & mask;
  while (slots_[at].name != kEmpty) at = (at + 1) & mask;
  slots_[at] = Slot{name, static_cast<uint32_t>(hash)};
  filter_.add(hash);
}

bool DeclaredNames::has(std::string_view name, uint64_t hash) const {
  if (slots_.empty()) return false;
  if (!filter_.may_hold(hash)) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t at = static_cast<size_t>(hash) & mask; slots_[at].name != kEmpty; at = (at + 1) & mask) {
    if (slots_[at].hash == static_cast<uint32_t>(hash) && ordered[slots_[at].name] == name) return true;
  }
  return false;
}

bool DeclaredNames::contains(std::string_view name) const {
  const uint64_t hash = NameHash{}(name);
  for (const DeclaredNames* scope = this; scope; scope = scope->outer) {
    if (!scope->repeats_outer && scope->names().has(name, hash)) return true;
  }
  return false;
}

void check_reference(std::string_view text, const Span& span,
                     const std::vector<std::string>& declared,
                     DiagnosticList& diagnostics, std::string_view context) {
  auto contains = [&](std::string_view name) {
    return std::find(declared.begin(), declared.end(), name) != declared.end();
  };
  check_reference_with(text, span, contains, declared, diagnostics, context);
}

void check_reference(std::string_view text, const Span& span, const DeclaredNames& declared,
                     DiagnosticList& diagnostics, std::string_view context) {
  auto contains = [&](std::string_view name) { return declared.contains(name); };
  check_reference_with(text, span, contains, declared, diagnostics, context);
}

void check_reference_to_aim(std::string_view text, const Span& span, const DeclaredNames& declared,
                            DiagnosticList& diagnostics, std::string_view context, TextPool* texts) {
  auto contains = [&](std::string_view name) { return declared.contains(name); };
  check_reference_with(text, span, contains, declared, diagnostics, context, true, texts);
}

std::vector<std::string> assigned_names(std::string_view action) {
  std::vector<std::string> targets;
  for_each_assigned_name(action, [&](std::string_view target) { targets.emplace_back(target); });
  return targets;
}

std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> out;
  for_each_placeholder(text, [&](std::string_view hole) { out.emplace_back(hole); });
  return out;
}

void js_names(std::span<const Node> nodes, std::vector<std::string>& out) {
  walk_preorder(nodes, [&](const Node& node) {
    if (!tag_is(node, "js")) return;
    for (std::string& name : js_declarations(node)) out.push_back(std::move(name));
  });
}

uint64_t levenshtein(std::string_view a, std::string_view b) {
  const std::vector<char32_t> left = characters(a);
  const std::vector<char32_t> right = characters(b);
  if (left.empty()) return right.size();
  if (right.empty()) return left.size();
  std::vector<uint64_t> previous(right.size() + 1);
  std::vector<uint64_t> current(right.size() + 1);
  for (size_t j = 0; j <= right.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= left.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= right.size(); ++j) {
      const uint64_t cost = left[i - 1] == right[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j - 1] + cost, current[j - 1] + 1, previous[j] + 1});
    }
    std::swap(previous, current);
  }
  return previous[right.size()];
}

std::optional<DiagnosticText> did_you_mean(std::string_view word,
                                           const std::vector<std::string>& candidates) {
  if (const std::string* pick = nearest(word, candidates)) return did_you_mean_text(*pick);
  return std::nullopt;
}

std::optional<DiagnosticText> did_you_mean(std::string_view word, const DocumentIndex::Names& names,
                                           TextPool* texts) {
  if (const std::string_view* pick = nearest_name(word, names)) return did_you_mean_text(*pick, texts);
  return std::nullopt;
}

const std::string_view* nearest_name(std::string_view word, const DocumentIndex::Names& names) {
  const std::optional<Nearest> pick = names.index.nearest(word, kNearest + 1);
  return pick ? &names.ordered[pick->index] : nullptr;
}

std::string_view span_text(std::string_view source, const Span& span) {
  if (span.start > span.end || span.end > source.size()) return {};
  return source.substr(span.start, span.end - span.start);
}

size_t suffix_at(std::string_view line, std::string_view text) {
  return line.ends_with(text) ? line.size() - text.size() : std::string_view::npos;
}

bool take_room(AimedLine& line, std::string_view pick) {
  const size_t size = line.text.size() + pick.size();
  if (line.copied != 0 && line.copied + size > kAimedLineBytes) return false;
  line.copied += size;
  return true;
}

void aim_suggestion(Diagnostic& diagnostic, std::string_view line, std::string_view text, size_t at,
                    TextPool* texts) {
  if (!diagnostic.suggestion) return;
  const std::string_view name = first_name(text);
  const size_t offset = static_cast<size_t>(name.data() - text.data());
  if (at == std::string_view::npos || at > line.size() || offset > line.size() - at ||
      line.substr(at + offset, name.size()) != name) {
    diagnostic.suggestion.reset();
    return;
  }
  const size_t from = at + offset;
  diagnostic.suggestion = DiagnosticText::joined(
      texts, {line.substr(0, from), *diagnostic.suggestion, line.substr(from + name.size())});
}

NamePass::NamePass(const Document& document, const Registry& registry, std::string_view source,
                   std::shared_ptr<const DocumentIndex> shared)
    : document(document), source(source),
      shared_index(shared ? std::move(shared) : DocumentIndex::shared_of(document)),
      index(*shared_index), tags(registry) {
  declared.reserve(document.states.size() + document.resources.size());
  for (const State& state : document.states) declared.add(state.name);
  for (const Resource& resource : document.resources) declared.add(std::string(resource.name));
  std::vector<std::string> scripted;
  js_names(document.nodes, scripted);
  for (std::string& name : scripted) declared.add(std::move(name));
}

void NamePass::tree(const Node& node, DiagnosticList& diagnostics) const {
  check_node(node, index, tags, declared, diagnostics, false, source);
}

namespace {

// Where an effect's trigger binding stands in its line: the inside of the
// line's second token.
size_t trigger_at(std::string_view line) {
  const LexResult lexed = lex(line);
  if (lexed.lines.empty() || lexed.lines[0].tokens.size() < 2) return std::string_view::npos;
  const Token& trigger = lexed.lines[0].tokens[1];
  if (trigger.kind != TokenKind::Binding) return std::string_view::npos;
  return static_cast<size_t>(trigger.text.data() - line.data());
}

}  // namespace

void NamePass::finish(DiagnosticList& diagnostics) const {
  // Declarations that read other names: the output writes both as code.
  constexpr size_t nowhere = std::string_view::npos;
  for (const State& state : document.states) {
    if (state.init.kind != Value::Kind::Binding) continue;
    AimedLine line{span_text(source, state.span)};
    const std::string_view value = state.init.text;
    check_reference_in(value, state.span, declared, diagnostics, kBindingContext, line, [&] {
      const size_t equals = line.text.find('=');
      return equals == nowhere ? nowhere : line.text.find(value, equals + 1);
    });
  }
  for (const Resource& resource : document.resources) {
    AimedLine line{span_text(source, resource.span)};
    const std::string_view url = resource.url;
    for_each_binding(url, [&](std::string_view hole) {
      check_reference_in(hole, resource.span, declared, diagnostics, kBindingContext, line, [&] {
        const size_t start = line.text.find(url);
        return start == nowhere ? nowhere : start + static_cast<size_t>(hole.data() - url.data());
      });
    });
  }
  for (const Effect& effect : document.effects) {
    AimedLine line{span_text(source, effect.span)};
    if (effect.on) {
      check_reference_in(*effect.on, effect.span, declared, diagnostics, kEffectTrigger, line,
                         [&] { return trigger_at(line.text); });
    }
    for (std::string_view action : effect.actions) {
      const auto at = [&] { return suffix_at(line.text, action); };
      for_each_assigned_name(action, [&](std::string_view target) {
        check_reference_in(target, effect.span, declared, diagnostics, kEffectAction, line, [&] {
          const size_t start = at();
          return start == std::string_view::npos ? start : start + static_cast<size_t>(target.data() - action.data());
        });
      });
    }
  }
}

void check_names(const Document& document, const Registry& registry,
                 DiagnosticList& diagnostics) {
  const NamePass pass(document, registry);
  for (const Node& node : document.nodes) pass.tree(node, diagnostics);
  pass.finish(diagnostics);
}

}  // namespace vell
