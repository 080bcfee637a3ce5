// Did-you-mean for tags and modifiers, and the vocabularies beside the tags:
// modifier words, universal attributes and the HTML alias table.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "registry/lib.h"
#include "registry/tag_index.h"
#include "syntax/unicode.h"

namespace vell {
namespace {

// Order matters: the first word at distance 1 is the suggestion.
constexpr std::array<std::string_view, 24> modifier_words{
    "primary", "secondary", "outline", "ghost",   "quiet",    "danger",
    "featured", "xs",       "sm",      "md",      "lg",       "xl",
    "center",  "start",     "end",     "between", "wrap",     "tight",
    "loose",   "full",      "disabled", "loading", "readonly", "required",
};

constexpr std::array<std::string_view, 12> universal_attrs{
    "w", "id", "if", "gap", "aria", "cols", "title", "hidden",
    "loading", "disabled", "readonly", "required",
};

struct Alias {
  std::string_view name;
  std::string_view target;
  std::string_view hint;
};

constexpr std::string_view headings_hint =
    "headings are `h1` for the page and `h2`/`h` for sections";
constexpr std::string_view emphasis_hint =
    "emphasis is presentation, which the theme owns \u2014 `text` plus a modifier";
constexpr std::string_view link_hint = "`link` takes a `/route` or `#anchor` positional";
constexpr std::string_view table_header_hint =
    "a `table` builds its own header from the row template";
constexpr std::string_view table_cells_hint = "a `table`'s children are one row's cells";
constexpr std::string_view faq_hint =
    "`faq` lowers to `<details>`; each child line is `question | answer`";
constexpr std::string_view nav_hint = "`nav` is the navigation bar";
constexpr std::string_view spinner_hint =
    "a resource's loading state is generated \u2014 declare the `data` and the `empty` message "
    "rather than a spinner";

constexpr std::array<Alias, 39> aliases{{
    {"div", "col",
     "VELL has no generic box: `col` stacks vertically, `row` horizontally, `card` is a bordered "
     "surface, `grid` takes `cols=`"},
    {"span", "text", "`text` is the inline text tag"},
    {"main", "section", "`section` is the page-section container"},
    {"article", "card", "`card` is the bordered content surface"},
    {"aside", "sidebar", "`sidebar` is the secondary column"},
    {"header", "hero", "`hero` is the above-the-fold block; `nav` is the navigation bar"},
    {"button", "btn", "`btn` takes its label as the first positional and its behaviour after `>`"},
    {"a", "link", link_hint},
    {"anchor", "link", link_hint},
    {"textarea", "input", "`input` covers every text field; `kind=` selects the type"},
    {"checkbox", "check", "`check` binds a boolean"},
    {"switch", "toggle", "`toggle` binds a boolean"},
    {"label", "text",
     "a control's accessible name is its label positional or `aria=`, never a separate element "
     "\u2014 that is what makes the name impossible to omit"},
    {"h3", "h2",
     "headings are `h1` for the page and `h2`/`h` for sections; deeper levels are a sign the page "
     "wants splitting"},
    {"h4", "h2", headings_hint},
    {"h5", "h2", headings_hint},
    {"h6", "h2", headings_hint},
    {"strong", "text", emphasis_hint},
    {"em", "text", emphasis_hint},
    {"b", "text", emphasis_hint},
    {"i", "text", emphasis_hint},
    {"small", "note", "`note` is the secondary-prose tag"},
    {"hr", "divider", "`divider` is the separator"},
    {"image", "img", "`img` needs `src` and `alt`"},
    {"ul", "menu",
     "for a list of links or actions use `menu`; for data use `list <resource>` with an item "
     "template, which also gives you loading, empty and error states"},
    {"ol", "stepper",
     "for ordered stages use `stepper` with `step` children; for data use `list <resource>`"},
    {"li", "text",
     "a repeater's children *are* the row template \u2014 there is no item wrapper to write"},
    {"tr", "text", "a `table`'s children are one row's cells; there is no row element"},
    {"td", "text", table_cells_hint},
    {"th", "text", table_header_hint},
    {"thead", "text", table_header_hint},
    {"tbody", "text", table_cells_hint},
    {"dialog", "modal", "`modal` is shown while its `if=` is true"},
    {"details", "faq", faq_hint},
    {"summary", "faq", faq_hint},
    {"nav-bar", "nav", nav_hint},
    {"navbar", "nav", nav_hint},
    {"spinner", "skeleton", spinner_hint},
    {"loader", "skeleton", spinner_hint},
}};

const Alias* find_alias(std::string_view word) {
  static const std::unordered_map<std::string_view, const Alias*> index = [] {
    std::unordered_map<std::string_view, const Alias*> map;
    for (const Alias& alias : aliases) map.emplace(alias.name, &alias);
    return map;
  }();
  auto it = index.find(word);
  return it == index.end() ? nullptr : it->second;
}

bool is_universal_attr(std::string_view attr) {
  static const std::unordered_set<std::string_view> set(universal_attrs.begin(),
                                                         universal_attrs.end());
  return set.count(attr) != 0;
}

// A word's characters, on the stack while it is short: tag names are, and
// the parser asks for a suggestion on every unknown tag of a page.
class Chars {
 public:
  explicit Chars(std::string_view s) {
    char32_t* out = small_;
    if (s.size() > kSmall) {
      big_.resize(s.size());
      out = big_.data();
    }
    for (size_t i = 0; i < s.size();) {
      const auto byte = static_cast<unsigned char>(s[i]);
      if (byte < 0x80) {
        out[size_++] = byte;
        ++i;
        continue;
      }
      const unicode::Decoded d = unicode::decode(s, i);
      out[size_++] = d.cp;
      i += d.len;
    }
    data_ = out;
  }
  Chars(const Chars&) = delete;
  Chars& operator=(const Chars&) = delete;

  const char32_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kSmall = 32;
  char32_t small_[kSmall];
  std::vector<char32_t> big_;
  const char32_t* data_ = nullptr;
  size_t size_ = 0;
};

// Optimal string alignment distance over three rows, kept on the stack for
// short words. Past `limit` the exact figure does not matter: once a whole
// row exceeds it, so does the result, and limit + 1 is returned.
size_t osa_distance(const Chars& a, const Chars& b, size_t limit = SIZE_MAX - 1) {
  const size_t n = a.size();
  const size_t m = b.size();
  if (n == 0) return m;
  if (m == 0) return n;
  constexpr size_t kRow = 33;
  size_t rows[3][kRow];
  std::vector<size_t> heap;
  size_t* before = rows[0];
  size_t* prev = rows[1];
  size_t* cur = rows[2];
  if (m + 1 > kRow) {
    heap.assign(3 * (m + 1), 0);
    before = heap.data();
    prev = before + (m + 1);
    cur = prev + (m + 1);
  }
  std::fill(before, before + m + 1, 0);
  for (size_t j = 0; j <= m; ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    size_t row_least = i;
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = a.data()[i - 1] == b.data()[j - 1] ? 0 : 1;
      size_t best = std::min({prev[j - 1] + cost, cur[j - 1] + 1, prev[j] + 1});
      if (i > 1 && j > 1 && a.data()[i - 1] == b.data()[j - 2] && a.data()[i - 2] == b.data()[j - 1]) {
        best = std::min(best, before[j - 2] + 1);
      }
      cur[j] = best;
      row_least = std::min(row_least, best);
    }
    // A swap reaches back two rows, so both must be past the limit.
    if (row_least > limit && std::min(*std::min_element(prev, prev + m + 1), row_least) > limit) {
      return limit + 1;
    }
    size_t* oldest = before;
    before = prev;
    prev = cur;
    cur = oldest;
  }
  return prev[m];
}

size_t length_gap(size_t a, size_t b) { return a > b ? a - b : b - a; }

// A lower bound of the distance, cheap enough to run before it against every
// name: a substitution, insertion or deletion changes the characters the two
// words do not share by at most one each way, and a swap changes none.
// Characters outside ASCII are left out of both sides, which keeps it a bound.
struct Unshared {
  explicit Unshared(const Chars& word) {
    for (size_t i = 0; i < word.size(); ++i) {
      const char32_t c = word.data()[i];
      if (c < 128 && counts[c] < UINT8_MAX) {
        ++counts[c];
        ++ascii;
      }
    }
  }

  size_t bound(const Chars& other) const { return bound_of(other.data(), other.size()); }
  // The same for an ASCII name, read from its bytes.
  size_t bound(std::string_view ascii_name) const {
    return bound_of(reinterpret_cast<const unsigned char*>(ascii_name.data()), ascii_name.size());
  }

  template <typename Char>
  size_t bound_of(const Char* other, size_t size) const {
    uint8_t left[128];
    std::copy(std::begin(counts), std::end(counts), left);
    size_t shared = 0;
    size_t only_other = 0;
    for (size_t j = 0; j < size; ++j) {
      const char32_t c = other[j];
      if (c >= 128) continue;
      if (left[c] > 0) {
        --left[c];
        ++shared;
      } else {
        ++only_other;
      }
    }
    return std::max(ascii - shared, only_other);
  }

  uint8_t counts[128] = {};
  size_t ascii = 0;
};

// Whether one substitution, insertion, deletion or swap of neighbours turns
// `a` into the ASCII word `b` (an OSA distance of exactly 1). Every
// lower-case word of an element line is tried against every modifier, so
// this runs without the distance table or any allocation.
bool one_edit_apart(const char32_t* a, size_t n, std::string_view b) {
  const size_t m = b.size();
  auto same = [&](size_t i, size_t j) { return a[i] == static_cast<unsigned char>(b[j]); };
  size_t i = 0;
  while (i < n && i < m && same(i, i)) ++i;  // common prefix
  if (n == m) {
    if (i == n) return false;  // equal
    if (i + 1 < n && same(i, i + 1) && same(i + 1, i)) i += 2;  // swap
    else ++i;                                                   // substitution
    for (; i < n; ++i) {
      if (!same(i, i)) return false;
    }
    return true;
  }
  if (n == m + 1) {  // drop a[i]
    for (size_t k = i; k < m; ++k) {
      if (!same(k + 1, k)) return false;
    }
    return true;
  }
  if (m == n + 1) {  // drop b[i]
    for (size_t k = i; k < n; ++k) {
      if (!same(k, k + 1)) return false;
    }
    return true;
  }
  return false;
}

}  // namespace

size_t edit_distance(std::string_view a, std::string_view b) {
  return osa_distance(Chars(a), Chars(b));
}

// Past this many bytes a word is first measured against the longest name.
constexpr size_t kLongWord = 64;

namespace {

size_t tag_bound(std::string_view word) { return word.size() < 5 ? 1 : 2; }  // bytes, not characters

// The alias table answers before any distance: true when it settles the
// answer (an empty registry, or one that holds the alias's target).
bool alias_settles(const Registry& registry, std::string_view word, std::optional<std::string>& answer) {
  const Alias* alias = find_alias(word);
  if (alias == nullptr) return false;
  if (registry.components.empty()) return true;
  if (registry.components.find(alias->target) == registry.components.end()) return false;
  answer = std::string(alias->target);
  return true;
}

// One word's nearest tag among the names offered to it, in any order: the
// smallest distance within the bound, and among equals the first name in
// byte order.
class NearestTag {
 public:
  explicit NearestTag(std::string_view word) : chars_(word), unshared_(chars_), bound_(tag_bound(word)) {}

  size_t chars() const { return chars_.size(); }

  void offer(const std::string& name, size_t rank) {
    // A name has at most as many characters as bytes, and the distance is
    // at least the difference in length: most names are too short for a
    // long word on their size alone.
    if (name.size() + bound_ < chars_.size()) return;
    // Most names are too far by their length or their letters alone, which
    // an ASCII name's bytes tell before it is decoded. First the letters
    // the word lacks altogether, each of which is an edit: one pass, and
    // most names go.
    bool ascii = true;
    size_t lacking = 0;
    for (const char byte : name) {
      const auto c = static_cast<unsigned char>(byte);
      if (c >= 0x80) {
        ascii = false;
        break;
      }
      lacking += unshared_.counts[c] == 0 ? 1 : 0;
      // Enough missing letters settle it, whatever the rest of the name
      // holds: most names differ from the word in their first few letters.
      if (lacking > bound_) return;
    }
    if (ascii && (length_gap(chars_.size(), name.size()) > bound_ || unshared_.bound(name) > bound_)) {
      return;
    }
    const Chars other(name);
    if (length_gap(chars_.size(), other.size()) > bound_) return;
    if (!ascii && unshared_.bound(other) > bound_) return;
    const size_t d = osa_distance(chars_, other, bound_);
    if (d > bound_) return;
    if (best_ == nullptr || d < best_distance_ || (d == best_distance_ && rank < best_rank_)) {
      best_ = &name;
      best_distance_ = d;
      best_rank_ = rank;
    }
  }

  std::optional<std::string> answer() const {
    if (best_ == nullptr) return std::nullopt;
    return *best_;
  }

 private:
  const Chars chars_;
  const Unshared unshared_;
  const size_t bound_;
  const std::string* best_ = nullptr;
  size_t best_distance_ = 0;
  size_t best_rank_ = 0;
};

}  // namespace

std::optional<std::string> Registry::suggest_tag(std::string_view word) const {
  std::optional<std::string> answer;
  if (alias_settles(*this, word, answer)) return answer;
  // A word longer than every name by more than the bound has no
  // suggestion, whatever its length: a long one is not decoded at all.
  if (word.size() > kLongWord) {
    size_t longest = 0;
    for (const auto& entry : components) longest = std::max(longest, entry.first.size());
    if (unicode::char_count(word) > longest + tag_bound(word)) return std::nullopt;
  }
  NearestTag nearest(word);
  size_t rank = 0;
  for (const auto& entry : components) nearest.offer(entry.first, rank++);
  return nearest.answer();
}

namespace {

// The ASCII bytes of a text, a bit each: a name's ASCII letters that a word
// lacks are each an edit at least, so the set difference alone sends most
// names away before a byte of them is read again.
void ascii_bytes(std::string_view text, uint64_t (&bits)[2]) {
  bits[0] = bits[1] = 0;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x80) bits[c >> 6] |= uint64_t{1} << (c & 63);
  }
}

// Whether `a` and `b` together have more than `most` bits set, for a small
// `most`: a bit at a time, since most names lack none or many.
bool more_bits_than(uint64_t a, uint64_t b, size_t most) {
  size_t seen = 0;
  for (; a != 0 && seen <= most; a &= a - 1) ++seen;
  for (; b != 0 && seen <= most; b &= b - 1) ++seen;
  return seen > most;
}

}  // namespace

NearTags::NearTags(const Registry& registry) : registry_(registry) {
  std::vector<size_t> counts;
  std::vector<Entry> by_rank;
  by_rank.reserve(registry.components.size());
  std::vector<size_t> lengths;
  lengths.reserve(registry.components.size());
  for (const auto& entry : registry.components) {
    const size_t length = Chars(entry.first).size();
    if (length >= counts.size()) counts.resize(length + 1, 0);
    ++counts[length];
    lengths.push_back(length);
    Entry& added = by_rank.emplace_back(Entry{&entry.first, by_rank.size(), {}});
    ascii_bytes(entry.first, added.ascii);
  }
  first_.assign(counts.size() + 1, 0);
  for (size_t c = 0; c < counts.size(); ++c) first_[c + 1] = first_[c] + counts[c];
  entries_.resize(by_rank.size());
  std::vector<size_t> filled(first_.begin(), first_.end() - 1);
  for (size_t k = 0; k < by_rank.size(); ++k) entries_[filled[lengths[k]]++] = by_rank[k];
}

std::optional<std::string> NearTags::suggest(std::string_view word) const {
  std::optional<std::string> answer;
  if (alias_settles(registry_, word, answer)) return answer;
  const size_t bound = tag_bound(word);
  const size_t longest = first_.size() - 2;  // first_ holds one more than the lengths
  if (entries_.empty() || (word.size() > kLongWord && unicode::char_count(word) > longest + bound)) {
    return std::nullopt;
  }
  NearestTag nearest(word);
  Letters letters{{0, 0}, nearest.chars(), bound};
  ascii_bytes(word, letters.held);
  for (const uint32_t k : passing(letters)) nearest.offer(*entries_[k].name, entries_[k].rank);
  return nearest.answer();
}

const std::vector<uint32_t>& NearTags::passing(const Letters& letters) const {
  if (const auto found = passing_.find(letters); found != passing_.end()) return found->second;
  constexpr size_t kMostSets = 4096;
  std::vector<uint32_t>& out = passing_.size() < kMostSets ? passing_[letters] : scratch_;
  out.clear();
  const size_t n = letters.chars;
  const size_t bound = letters.bound;
  const size_t longest = first_.size() - 2;
  for (size_t c = n > bound ? n - bound : 0; c <= std::min(n + bound, longest); ++c) {
    for (size_t k = first_[c]; k < first_[c + 1]; ++k) {
      const Entry& entry = entries_[k];
      if (more_bits_than(entry.ascii[0] & ~letters.held[0], entry.ascii[1] & ~letters.held[1], bound)) {
        continue;
      }
      out.push_back(static_cast<uint32_t>(k));
    }
  }
  return out;
}

std::optional<std::string_view> html_hint(std::string_view word) {
  const Alias* alias = find_alias(word);
  if (alias == nullptr) return std::nullopt;
  return alias->hint;
}

// The first bytes and the longest length of the modifiers: most words asked
// about (prose, labels) are turned away on these alone, before hashing.
constexpr std::array<bool, 256> modifier_first_bytes = [] {
  std::array<bool, 256> t{};
  for (std::string_view m : modifier_words) t[static_cast<unsigned char>(m.front())] = true;
  return t;
}();
constexpr size_t longest_modifier = [] {
  size_t most = 0;
  for (std::string_view m : modifier_words) most = std::max(most, m.size());
  return most;
}();

bool is_modifier(std::string_view word) {
  if (word.empty() || word.size() > longest_modifier ||
      !modifier_first_bytes[static_cast<unsigned char>(word.front())]) {
    return false;
  }
  static const std::unordered_set<std::string_view> set(modifier_words.begin(),
                                                         modifier_words.end());
  return set.count(word) != 0;
}

std::optional<std::string_view> suggest_modifier(std::string_view word) {
  // The longest modifier has 9 characters, so a word of more than 10 is no
  // near miss; its characters are decoded into a buffer on the stack, since
  // this runs for every lower-case word of every element line.
  constexpr size_t kMost = 10;
  static_assert(std::all_of(modifier_words.begin(), modifier_words.end(),
                            [](std::string_view m) { return m.size() + 1 <= kMost; }));
  if (word.size() < 4 || word.size() > 4 * kMost) return std::nullopt;
  char32_t chars[kMost];
  size_t n = 0;
  for (size_t i = 0; i < word.size(); ++n) {
    if (n == kMost) return std::nullopt;
    const unicode::Decoded d = unicode::decode(word, i);
    chars[n] = d.cp;
    i += d.len;
  }
  if (n < 4) return std::nullopt;
  for (std::string_view modifier : modifier_words) {
    if (length_gap(n, modifier.size()) > 1) continue;  // modifiers are ASCII
    if (one_edit_apart(chars, n, modifier)) return modifier;
  }
  return std::nullopt;
}

bool def_allows_attr(const ComponentDef* def, std::string_view attr) {
  if (is_universal_attr(attr)) return true;
  if (def == nullptr) return false;
  for (const std::string& name : def->attrs) {
    if (name == attr) return true;
  }
  return false;
}

bool Registry::allows_attr(std::string_view tag, std::string_view attr) const {
  if (is_universal_attr(attr)) return true;
  return def_allows_attr(get(tag), attr);
}

}  // namespace vell
