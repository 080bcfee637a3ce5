// The theme reader and class resolution.
#include "codegen/theme.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "codegen/lib.h"
#include "syntax/concat.h"
#include "syntax/unicode.h"
#include "vell/assets.h"

namespace vell {

namespace {

using nlohmann::json;

struct ReadError {
  std::string message;
};

const json* member(const json& object, const char* key, bool required) {
  auto it = object.find(key);
  if (it == object.end()) {
    if (required) throw ReadError{std::string("missing key \"") + key + "\""};
    return nullptr;
  }
  return &*it;
}

std::string string_member(const json& object, const char* key, bool required) {
  const json* value = member(object, key, required);
  if (!value) return {};
  if (!value->is_string()) throw ReadError{std::string("\"") + key + "\" must be a string"};
  return value->get<std::string>();
}

std::optional<std::string> nullable_string(const json& object, const char* key) {
  const json* value = member(object, key, false);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string())
    throw ReadError{std::string("\"") + key + "\" must be a string or null"};
  return value->get<std::string>();
}

const json& object_member(const json& object, const char* key) {
  const json* value = member(object, key, true);
  if (!value->is_object()) throw ReadError{std::string("\"") + key + "\" must be an object"};
  return *value;
}

Rule read_rule(const json& object) {
  if (!object.is_object()) throw ReadError{"a rule must be an object"};
  Rule rule;
  rule.tag = string_member(object, "tag", true);
  if (const json* when = member(object, "when", false)) {
    if (!when->is_array()) throw ReadError{"\"when\" must be an array of strings"};
    for (const json& word : *when) {
      if (!word.is_string()) throw ReadError{"\"when\" must be an array of strings"};
      rule.when.push_back(word.get<std::string>());
    }
  }
  rule.add = string_member(object, "add", false);
  rule.base = string_member(object, "base", false);
  rule.group = nullable_string(object, "group");
  return rule;
}

Theme read_theme(const json& root) {
  if (!root.is_object()) throw ReadError{"a theme must be an object"};
  Theme theme;
  theme.name = string_member(root, "name", true);
  const json& contract = object_member(root, "contract");
  theme.contract.focus_visible = string_member(contract, "focus_visible", true);
  const json* contrast = member(contract, "min_contrast", true);
  if (!contrast->is_number()) throw ReadError{"\"min_contrast\" must be a number"};
  theme.contract.min_contrast = static_cast<float>(contrast->get<double>());
  theme.contract.disabled = string_member(contract, "disabled", false);
  const json* rules = member(root, "rules", true);
  if (!rules->is_array()) throw ReadError{"\"rules\" must be an array"};
  for (const json& rule : *rules) theme.rules.push_back(read_rule(rule));
  theme.css = nullable_string(root, "css");
  return theme;
}

bool contains(const std::vector<std::string_view>& words, std::string_view word) {
  for (std::string_view w : words)
    if (w == word) return true;
  return false;
}


// A w= value lands inside class attributes of HTML, JSX and Svelte; only the
// characters of a utility-class suffix are safe there.
bool is_class_suffix(std::string_view text) {
  for (unsigned char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == '/' || c == '[' || c == ']' ||
                    c == '%' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// Elements a keyboard reaches get the contract's focus ring.
bool takes_focus_ring(std::string_view tag) {
  const std::optional<std::string_view> element = html_element(tag);
  return element && (*element == "a" || *element == "input" || *element == "button" ||
                     *element == "select" || *element == "textarea");
}

bool can_be_disabled(std::string_view tag) {
  return tag == "btn" || tag == "input" || tag == "check" || tag == "select" || tag == "toggle" ||
         tag == "progress";
}

}  // namespace

std::variant<Theme, std::string> theme_from_json(std::string_view text) {
  // nlohmann keeps the last of two equal keys; a repeated key is an error
  // here, so every object's keys are tracked while parsing.
  std::vector<std::set<std::string>> keys;
  std::string duplicate;
  json::parser_callback_t track = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: keys.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second &&
            duplicate.empty())
          duplicate = parsed.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  json root = json::parse(text.begin(), text.end(), track, /*allow_exceptions=*/false);
  if (root.is_discarded()) return std::string("the theme is not valid JSON");
  if (!duplicate.empty()) return "the key \"" + duplicate + "\" is given twice";
  try {
    return read_theme(root);
  } catch (const ReadError& error) {
    return error.message;
  }
}

Theme Theme::builtin() {
  auto read = theme_from_json(assets::theme_json);
  if (auto* theme = std::get_if<Theme>(&read)) {
    theme->css = std::string(assets::theme_css);
    return std::move(*theme);
  }
  throw std::runtime_error("the builtin theme is checked by a test");
}

const Theme& builtin_theme() {
  static const Theme theme = Theme::builtin();
  return theme;
}

std::string_view builtin_stylesheet() { return *builtin_theme().css; }

std::string Theme::classes(std::string_view tag,
                           const std::vector<std::string_view>& modifiers) const {
  std::string out;
  std::vector<std::string_view> taken;
  auto append = [&out](std::string_view piece) {
    if (piece.empty()) return;
    if (!out.empty()) out += ' ';
    out += piece;
  };
  auto apply = [&](const Rule& rule) {
    for (const std::string& word : rule.when)
      if (!contains(modifiers, word)) return;
    if (rule.group) {
      if (contains(taken, *rule.group)) return;
      taken.push_back(*rule.group);
    }
    append(rule.base.empty() ? rule.add : rule.base);
  };
  // Every element asks, and a theme has dozens of rules: the first byte
  // turns nearly all of them away before their names are compared.
  const auto names = [](const std::string& rule_tag, std::string_view name) {
    return rule_tag.size() == name.size() && (name.empty() || rule_tag[0] == name[0]) && rule_tag == name;
  };
  for (const Rule& rule : rules)
    if (names(rule.tag, tag)) apply(rule);
  for (const Rule& rule : rules)
    if (names(rule.tag, "*")) apply(rule);

  if (takes_focus_ring(tag)) append(contract.focus_visible);
  if (can_be_disabled(tag)) append(contract.disabled);
  return out;
}


std::vector<std::string_view> modifier_words(const Node& node) {
  std::vector<std::string_view> out;
  for (const Arg& arg : node.args)
    if (arg.kind == Arg::Kind::Modifier) out.push_back(arg.text);
  return out;
}

std::vector<std::string> layout_classes(const Node& node, bool text_cols) {
  std::vector<std::string> out;
  for (const Attr& attr : node.attrs) {
    const Value& value = attr.value;
    if (attr.name == "w") {
      if ((value.kind == Value::Kind::Str || value.kind == Value::Kind::Word) &&
          is_class_suffix(value.text))
        out.push_back(concat({"max-w-", value.text}));
    } else if (attr.name == "gap") {
      if (value.kind == Value::Kind::Number)
        out.push_back("gap-" + std::to_string(saturating_int64(value.number)));
    } else if (attr.name == "cols") {
      if (value.kind == Value::Kind::Number && node.tag != "list" && node.tag != "table")
        out.push_back("grid gap-6 md:grid-cols-" + std::to_string(saturating_int64(value.number)));
      else if (text_cols && (value.kind == Value::Kind::Str || value.kind == Value::Kind::Word) &&
               is_class_suffix(value.text))
        out.push_back(concat({"grid gap-6 md:grid-cols-", value.text}));
    }
  }
  return out;
}

namespace {

// The byte length of the character at `i` and whether it is white space;
// ASCII, nearly every byte of a class text, without decoding.
std::pair<size_t, bool> char_at(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return {1, c == ' ' || (c >= 0x09 && c <= 0x0D)};
  const unicode::Decoded d = unicode::decode(text, i);
  return {d.len, unicode::is_white_space(d.cp)};
}

// Calls `each(word)` for every word of `text`, the runs between white space.
template <typename Each>
void each_word(std::string_view text, Each each) {
  size_t i = 0;
  while (i < text.size()) {
    auto [length, white] = char_at(text, i);
    if (white) {
      i += length;
      continue;
    }
    const size_t start = i;
    while (i < text.size()) {
      std::tie(length, white) = char_at(text, i);
      if (white) break;
      i += length;
    }
    each(text.substr(start, i - start));
  }
}

}  // namespace

std::string dedupe_words(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A class text has a handful of words: they are compared in a small list
  // first, and only a long text pays for a hash set.
  constexpr size_t listed = 16;
  std::array<std::string_view, listed> list;
  size_t count = 0;
  std::unordered_set<std::string_view> seen;
  const auto first_time = [&](std::string_view word) {
    if (count < listed) {
      for (size_t k = 0; k < count; ++k) {
        if (list[k] == word) return false;
      }
      list[count++] = word;
      return true;
    }
    if (seen.empty()) seen.insert(list.begin(), list.end());
    return seen.insert(word).second;
  };
  each_word(text, [&](std::string_view word) {
    if (first_time(word)) {
      if (!out.empty()) out += ' ';
      out += word;
    }
  });
  return out;
}

namespace {

// The `count` texts `text(i)` joined by one space, written in one piece.
template <typename Text>
std::string joined(size_t count, Text text) {
  if (count == 0) return {};
  size_t size = count - 1;
  for (size_t i = 0; i < count; ++i) size += text(i).size();
  std::string out(size, ' ');
  char* at = out.data();
  for (size_t i = 0; i < count; ++i) {
    const std::string_view piece = text(i);
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size() + 1;
  }
  return out;
}

// The builtin theme's rules as its lookups read them, built once: each tag's
// rules in order, and the words of every class text numbered, so that a
// class list is told apart from its repeats by number, not by text.
class BuiltinIndex {
 public:
  // Room for the numbered words and groups; a theme past it is read the
  // general way.
  static constexpr size_t most_words = 2048;
  static constexpr size_t most_groups = 64;
  static constexpr size_t most_pieces = 128;

  explicit BuiltinIndex(const Theme& theme) {
    std::unordered_map<std::string_view, uint16_t> numbers;
    std::unordered_map<std::string_view, int> groups;
    const auto piece = [&](std::string_view text) {
      Piece out{text, static_cast<uint32_t>(ids_.size()), 0};
      each_word(text, [&](std::string_view word) {
        const auto [at, added] = numbers.emplace(word, static_cast<uint16_t>(words_.size()));
        if (added) words_.push_back(word);
        ids_.push_back(at->second);
      });
      out.count = static_cast<uint32_t>(ids_.size()) - out.first;
      return out;
    };
    for (const Rule& rule : theme.rules) {
      Indexed& indexed = rules_.emplace_back();
      indexed.rule = &rule;
      indexed.piece = piece(rule.base.empty() ? rule.add : rule.base);
      if (rule.group) indexed.group = groups.emplace(*rule.group, static_cast<int>(groups.size())).first->second;
      const uint16_t number = static_cast<uint16_t>(rules_.size() - 1);
      if (rule.tag == "*") any_.push_back(number);
      by_tag_[rule.tag].push_back(number);
    }
    focus_visible_ = piece(theme.contract.focus_visible);
    disabled_ = piece(theme.contract.disabled);
    // One call applies at most a tag's rules, the rules for every tag and
    // the two contract texts.
    size_t most_rules = 0;
    for (const auto& [tag, rules] : by_tag_) most_rules = std::max(most_rules, rules.size());
    usable_ = words_.size() <= most_words && groups.size() <= most_groups &&
              theme.rules.size() <= UINT16_MAX && most_rules + any_.size() + 2 <= most_pieces;
  }

  bool usable() const { return usable_; }

  // builtin_classes: the class texts of the applicable rules, joined.
  std::string classes(std::string_view tag, const std::vector<std::string_view>& modifiers) const {
    std::array<const Piece*, most_pieces> taken;  // left unset: only the first `count` are read
    size_t count = 0;
    pieces(tag, modifiers, [&](const Piece& piece) { taken[count++] = &piece; });
    return joined(count, [&](size_t i) { return taken[i]->text; });
  }

  // dedupe_words(classes(tag, modifiers)), without reading the text again.
  std::string words(std::string_view tag, const std::vector<std::string_view>& modifiers) const {
    std::array<uint16_t, most_words> kept;  // left unset: only the first `count` are read
    size_t count = 0;
    std::bitset<most_words> seen;
    pieces(tag, modifiers, [&](const Piece& piece) {
      for (uint32_t i = piece.first; i < piece.first + piece.count; ++i) {
        const uint16_t word = ids_[i];
        if (seen[word]) continue;
        seen.set(word);
        kept[count++] = word;
      }
    });
    return joined(count, [&](size_t i) { return words_[kept[i]]; });
  }

 private:
  struct Piece {
    std::string_view text;
    uint32_t first = 0;  // its words are ids_[first, first + count)
    uint32_t count = 0;
  };
  struct Indexed {
    const Rule* rule = nullptr;
    Piece piece;
    int group = -1;
  };

  // Theme::classes, a piece at a time; only non-empty pieces are handed on.
  template <typename Each>
  void pieces(std::string_view tag, const std::vector<std::string_view>& modifiers, Each each) const {
    uint64_t taken = 0;
    const auto apply = [&](const Indexed& indexed) {
      for (const std::string& word : indexed.rule->when)
        if (!contains(modifiers, word)) return;
      if (indexed.group >= 0) {
        const uint64_t bit = uint64_t{1} << indexed.group;
        if (taken & bit) return;
        taken |= bit;
      }
      if (!indexed.piece.text.empty()) each(indexed.piece);
    };
    if (const auto found = by_tag_.find(tag); found != by_tag_.end())
      for (const uint16_t rule : found->second) apply(rules_[rule]);
    for (const uint16_t rule : any_) apply(rules_[rule]);
    if (takes_focus_ring(tag) && !focus_visible_.text.empty()) each(focus_visible_);
    if (can_be_disabled(tag) && !disabled_.text.empty()) each(disabled_);
  }

  std::vector<std::string_view> words_;  // by number
  std::vector<uint16_t> ids_;            // the words of every piece, piece after piece
  std::vector<Indexed> rules_;           // in the theme's order
  std::unordered_map<std::string_view, std::vector<uint16_t>> by_tag_;
  std::vector<uint16_t> any_;            // the rules for every tag
  Piece focus_visible_;
  Piece disabled_;
  bool usable_ = false;
};

const BuiltinIndex& builtin_index() {
  static const BuiltinIndex index(builtin_theme());
  return index;
}

}  // namespace

std::string builtin_classes(std::string_view tag, const std::vector<std::string_view>& modifiers) {
  const BuiltinIndex& index = builtin_index();
  return index.usable() ? index.classes(tag, modifiers) : builtin_theme().classes(tag, modifiers);
}

std::string builtin_class_words(std::string_view tag, const std::vector<std::string_view>& modifiers) {
  const BuiltinIndex& index = builtin_index();
  return index.usable() ? index.words(tag, modifiers) : dedupe_words(builtin_theme().classes(tag, modifiers));
}

std::string node_classes(const Node& node, bool text_cols) {
  const std::vector<std::string_view> modifiers = modifier_words(node);
  const std::vector<std::string> layout = layout_classes(node, text_cols);
  if (layout.empty()) return builtin_class_words(node.tag, modifiers);
  std::string text = builtin_classes(node.tag, modifiers);
  for (const std::string& piece : layout) {
    if (!text.empty()) text += ' ';
    text += piece;
  }
  return dedupe_words(text);
}

namespace {

// Each part as its kind, its length and its bytes, so no choice of words
// (NUL bytes included) can make two different inputs read as the same key.
void add_key_part(std::string& key, char kind, std::string_view part) {
  const size_t size = part.size();
  key += kind;
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(part);
}

bool has_layout_attr(const Node& node) {
  for (const Attr& attr : node.attrs) {
    const std::string_view name = attr.name;
    if (name == "w" || name == "gap" || name == "cols") return true;
  }
  return false;
}

}  // namespace

std::string ClassCache::make(bool with_layout, std::string_view tag, const Node& node) const {
  std::string text = with_layout ? vell::node_classes(node, text_cols_) : builtin_classes(tag, modifier_words(node));
  if (finish_ != nullptr) text = finish_(text);
  return text;
}

std::string_view ClassCache::find_or_add_plain(bool with_layout, std::string_view tag, const Node& node) {
  // FNV-1a over the flag, the tag and each modifier after a byte no UTF-8
  // text holds; a collision only costs a comparison.
  uint64_t hash = 14695981039346656037ull;
  const auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
  mix(with_layout ? 1 : 0);
  for (const char c : tag) mix(static_cast<unsigned char>(c));
  size_t modifiers = 0;
  for (const Arg& arg : node.args) {
    if (arg.kind != Arg::Kind::Modifier) continue;
    mix(0xff);
    for (const char c : arg.text) mix(static_cast<unsigned char>(c));
    ++modifiers;
  }
  const auto matches = [&](const Plain& entry) {
    if (entry.with_layout != with_layout || entry.tag != tag || entry.modifiers.size() != modifiers)
      return false;
    size_t i = 0;
    for (const Arg& arg : node.args)
      if (arg.kind == Arg::Kind::Modifier && entry.modifiers[i++] != arg.text) return false;
    return true;
  };
  const auto [first, last] = plain_index_.equal_range(hash);
  for (auto it = first; it != last; ++it)
    if (matches(*it->second)) return it->second->text;
  Plain& entry = plain_.emplace_back();
  entry.with_layout = with_layout;
  entry.tag = tag;
  for (const Arg& arg : node.args)
    if (arg.kind == Arg::Kind::Modifier) entry.modifiers.emplace_back(arg.text);
  entry.text = make(with_layout, tag, node);
  plain_index_.emplace(hash, &entry);
  return entry.text;
}

std::string_view ClassCache::find_or_add(bool with_layout, std::string_view tag, const Node& node) {
  if (!with_layout || !has_layout_attr(node)) return find_or_add_plain(with_layout, tag, node);
  key_.clear();
  key_ += with_layout ? 'n' : 't';
  add_key_part(key_, 't', tag);
  for (const Arg& arg : node.args)
    if (arg.kind == Arg::Kind::Modifier) add_key_part(key_, 'm', arg.text);
  // Layout classes are rare; only a node with one of their attributes pays
  // for building them.
  for (const std::string& piece : layout_classes(node, text_cols_)) add_key_part(key_, 'l', piece);
  if (auto found = entries_.find(std::string_view(key_)); found != entries_.end()) return found->second;
  return entries_.emplace(key_, make(with_layout, tag, node)).first->second;
}

std::string_view ClassCache::node_classes(const Node& node) { return find_or_add(true, node.tag, node); }

std::string_view ClassCache::tag_classes(std::string_view tag, const Node& node) {
  return find_or_add(false, tag, node);
}

}  // namespace vell
