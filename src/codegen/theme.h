// The theme: class rules that turn a tag and its modifier words into class
// lists, the accessibility contract, and the builtin "tailwind" theme with its
// stylesheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ast/lib.h"

namespace vell {

struct Contract {
  std::string focus_visible;  // added to focusable elements
  float min_contrast = 0;     // kept with the theme; class resolution ignores it
  std::string disabled;       // empty when the theme gives none
};

struct Rule {
  std::string tag;                  // a tag name, or "*" for every tag
  std::vector<std::string> when;    // modifier words that must all be present
  std::string add;
  std::string base;
  std::optional<std::string> group; // of the applicable rules in a group, only the first counts
};

struct Theme {
  std::string name;
  Contract contract;
  std::vector<Rule> rules;
  std::optional<std::string> css;

  // The embedded theme JSON with `css` set to the embedded stylesheet. A
  // reading error throws std::runtime_error (an internal fault).
  static Theme builtin();

  // Class text of a tag and its modifier words: classes joined by one space,
  // repeats kept, empty when nothing applies.
  std::string classes(std::string_view tag, const std::vector<std::string_view>& modifiers) const;
};

// Reads a theme JSON text; the error text on failure.
std::variant<Theme, std::string> theme_from_json(std::string_view text);

// The process-wide builtin theme, built on first use.
const Theme& builtin_theme();

// The builtin theme's stylesheet (what the Python `stylesheet()` returns).
std::string_view builtin_stylesheet();

// Theme::classes on the builtin theme.
std::string builtin_classes(std::string_view tag, const std::vector<std::string_view>& modifiers);

// dedupe_words(builtin_classes(tag, modifiers)).
std::string builtin_class_words(std::string_view tag, const std::vector<std::string_view>& modifiers);

// The texts of the node's `Modifier` positionals, in source order (views into the node).
std::vector<std::string_view> modifier_words(const Node& node);

// Classes from the node's w=, gap= and cols= attributes, in attribute order;
// with `text_cols` a cols= given as a word or string names its columns too.
std::vector<std::string> layout_classes(const Node& node, bool text_cols = false);

// Words split at white space, each kept at its first occurrence, joined by one space.
std::string dedupe_words(std::string_view text);

// Theme classes of the node's tag and modifiers, then its layout classes, deduplicated.
std::string node_classes(const Node& node, bool text_cols = false);

// The class texts one rendering has resolved, keyed by everything they
// depend on: the tag, the modifier words in order and the layout classes.
// A page repeats a few dozen combinations over thousands of elements, so
// each is resolved once. The views stay valid as long as the cache.
class ClassCache {
 public:
  // Each text is kept as `finish` makes it (as it is without one): a
  // backend keeps them in the form it writes.
  // With `text_cols`, the layout classes are layout_classes(node, true).
  explicit ClassCache(std::string (*finish)(std::string_view) = nullptr, bool text_cols = false)
      : finish_(finish), text_cols_(text_cols) {}

  // node_classes(node).
  std::string_view node_classes(const Node& node);
  // builtin_classes(tag, modifier_words(node)).
  std::string_view tag_classes(std::string_view tag, const Node& node);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  // A combination without layout classes, nearly every node's: found by a
  // hash of its words and compared word by word with the node itself, so a
  // lookup builds no key.
  struct Plain {
    bool with_layout = false;
    std::string tag;
    std::vector<std::string> modifiers;
    std::string text;
  };
  std::string_view find_or_add(bool with_layout, std::string_view tag, const Node& node);
  std::string_view find_or_add_plain(bool with_layout, std::string_view tag, const Node& node);
  std::string make(bool with_layout, std::string_view tag, const Node& node) const;

  std::string (*finish_)(std::string_view);
  bool text_cols_;
  std::string key_;  // reused for every lookup
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> entries_;
  std::deque<Plain> plain_;  // a deque: the views handed out stay where they are
  std::unordered_multimap<uint64_t, const Plain*> plain_index_;
};

}  // namespace vell
