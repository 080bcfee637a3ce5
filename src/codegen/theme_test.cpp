/*
 * Pins down how class lists are resolved: the builtin theme's contents, rule order and groups,
 * layout attributes, deduplication, the class cache, the JSON reader, and the stylesheet that must
 * define what the rules produce. Most expectations are full class strings, so a change of order or
 * of a single word shows up. The faster paths are checked against the plain ones: the cache
 * against the free functions, and the builtin lookups against Theme::classes run over the same
 * rules. Nodes are built in memory by small helpers instead of being parsed, so a test can also
 * hold odd modifier texts. An edit to the theme JSON or the stylesheet usually needs a matching
 * edit here.
 */
#include "codegen/theme.h"
#include "ast/text_testing.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "codegen/lib.h"
#include "registry/lib.h"
#include "vell/assets.h"

namespace vell {
namespace {

using Words = std::vector<std::string_view>;

// Which of `text` and `number` counts depends on `kind`: the Word, Str and Binding cases below
// pass a text, the Number cases an empty text and a number, the Flag case neither.
Attr attr(std::string name, Value::Kind kind, std::string text = {}, double number = 0) {
  Attr a;
  a.name = kept_text(name);
  a.value.kind = kind;
  a.value.text = kept_text(text);
  a.value.number = number;
  return a;
}

// Modifiers become positionals in the order given, and nothing else goes into `args`. A test that
// needs other kinds of positional adds them itself, as OnlyModifiers does.
Node node(std::string tag, std::vector<std::string> modifiers = {}, std::vector<Attr> attrs = {}) {
  Node n;
  n.tag = kept_text(tag);
  for (std::string& m : modifiers) {
    Arg a;
    a.kind = Arg::Kind::Modifier;
    a.text = kept_text(m);
    n.args.push_back(std::move(a));
  }
  n.attrs = std::move(attrs);
  return n;
}

// The contract's whole focus text. It must match the theme JSON word for word, since Reads
// compares the two and the class tests below append it to their expected strings.
constexpr const char* focus = "focus:ring-2 focus:ring-slate-900 dark:focus:ring-slate-100";
constexpr const char* btn_base = "rounded-md px-4 py-2 text-sm font-medium transition-colors";

// The blank depends on what has been written so far, not on the part itself: an empty first part
// leaves no leading blank, but an empty later part would leave a stray one. Callers therefore pass
// only parts that have text.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

TEST(BuiltinTheme, Reads) {
  const Theme& theme = builtin_theme();
  EXPECT_EQ(theme.name, "tailwind");
  // The count and the positions checked below move when a rule is added or removed. Position
  // matters because an earlier rule of a group shuts out the later ones.
  EXPECT_EQ(theme.rules.size(), 79u);
  EXPECT_FLOAT_EQ(theme.contract.min_contrast, 4.5f);
  EXPECT_EQ(theme.contract.focus_visible, focus);
  EXPECT_EQ(theme.contract.disabled, "disabled:opacity-40");
  ASSERT_TRUE(theme.css.has_value());
  EXPECT_EQ(*theme.css, assets::theme_css);
  EXPECT_EQ(builtin_stylesheet(), assets::theme_css);
  // Compares addresses, not contents: both calls must give the same object, so references and
  // views into the theme can be held.
  EXPECT_EQ(&theme, &builtin_theme());
  // Each rule gives exactly one of base or add; group membership as listed.
  for (const Rule& rule : theme.rules) EXPECT_TRUE(rule.base.empty() || rule.add.empty());
  EXPECT_EQ(theme.rules[0].tag, "card");
  EXPECT_EQ(theme.rules[78].tag, "row");
  EXPECT_EQ(theme.rules[78].group, "align");
  EXPECT_EQ(theme.rules[70].tag, "*");
}

TEST(ThemeClasses, Buttons) {
  // `text-sm` stands twice, once from the base and once from `sm`, because this function keeps
  // repeats. NodeClasses expects the same button without the second one.
  EXPECT_EQ(builtin_classes("btn", {"primary", "sm", "full"}),
            "rounded-md px-4 py-2 text-sm font-medium transition-colors bg-slate-900 "
            "dark:bg-slate-100 text-white dark:text-slate-900 hover:bg-slate-800 "
            "dark:hover:bg-slate-200 h-8 gap-1.5 px-3 text-sm w-full focus:ring-2 "
            "focus:ring-slate-900 dark:focus:ring-slate-100 disabled:opacity-40");
  const std::string outline =
      "border border-slate-300 dark:border-slate-700 text-slate-700 dark:text-slate-300 "
      "hover:bg-slate-50 dark:hover:bg-slate-800";
  // Without a tone word the button falls back to the outline look; with `primary` or `danger` none
  // of the outline classes appear.
  EXPECT_EQ(builtin_classes("btn", {}), join({btn_base, outline, focus, "disabled:opacity-40"}));
  const std::string primary =
      "bg-slate-900 dark:bg-slate-100 text-white dark:text-slate-900 hover:bg-slate-800 "
      "dark:hover:bg-slate-200";
  // Two tones at once give the classes of one: `primary` wins and nothing of `danger` is left.
  EXPECT_EQ(builtin_classes("btn", {"primary", "danger"}),
            join({btn_base, primary, focus, "disabled:opacity-40"}));
  // Swapping the words changes nothing, so the theme's rule order picks the winner, not the order
  // in the source.
  EXPECT_EQ(builtin_classes("btn", {"danger", "primary"}),
            builtin_classes("btn", {"primary", "danger"}));
  // A rule asks whether a word is present, not how often, so the second `sm` adds nothing.
  EXPECT_EQ(builtin_classes("btn", {"sm", "primary", "sm", "full"}),
            builtin_classes("btn", {"primary", "sm", "full"}));
  EXPECT_EQ(builtin_classes("btn", {"danger", "lg"}),
            join({btn_base,
                  "bg-red-600 dark:bg-red-500 text-white dark:text-slate-900 hover:bg-red-700 "
                  "dark:hover:bg-red-400",
                  "h-10 px-6 text-base", focus, "disabled:opacity-40"}));
}

TEST(ThemeClasses, TonesAlignAndContract) {
  // The rows show what depends on the tag. `center` becomes `justify-center` on a row,
  // `items-center` on a col and `text-center` on a card. The row written `end center` still lists
  // center first. An unknown tag gets nothing by itself but does take the classes of general
  // modifiers such as `full`. Contract classes are given per tag: link has focus only, progress
  // has disabled only, toggle and check have both.
  const std::pair<std::pair<const char*, Words>, std::string> cases[] = {
      {{"badge", {}},
       "inline-block rounded px-2 py-0.5 text-xs font-medium bg-slate-50 text-slate-700 "
       "dark:bg-slate-900 dark:text-slate-300"},
      {{"alert", {"danger"}},
       "rounded-md border px-4 py-3 text-sm border-red-200 bg-red-50 text-red-700"},
      {{"row", {"end", "center"}}, "flex items-center gap-3 justify-center justify-end"},
      {{"col", {"center"}}, "flex flex-col gap-3 items-center"},
      {{"card", {"center"}},
       "rounded-xl border border-slate-200 dark:border-slate-800 bg-white dark:bg-slate-900 p-6 "
       "shadow-sm text-center"},
      {{"option", {}}, ""},
      {{"nope", {}}, ""},
      {{"nope", {"full", "start"}}, "w-full text-left"},
      {{"link", {}},
       join({"text-sm text-slate-600 dark:text-slate-400 hover:text-slate-900 "
             "dark:hover:text-slate-100",
             focus})},
      {{"progress", {}}, "h-2 w-full rounded bg-slate-200 dark:bg-slate-900 disabled:opacity-40"},
      {{"toggle", {}},
       join({"h-4 w-4 rounded border-slate-300 dark:border-slate-700", focus, "disabled:opacity-40"})},
      {{"check", {}},
       join({"h-4 w-4 rounded border-slate-300 dark:border-slate-700", focus, "disabled:opacity-40"})},
      {{"td", {}},
       "border-b border-slate-200 dark:border-slate-800 px-3 py-2 align-middle text-slate-900 "
       "dark:text-slate-100"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(builtin_classes(input.first, input.second), expected) << input.first;
}

// Uses a hand-made theme with an empty contract, so just the rules contribute. With `a`, the first
// rule applies and takes group `g` though it has no classes; `fallback` is then shut out, and the
// ungrouped `own` and `star` remain.
TEST(ThemeClasses, GroupTakenEvenWithoutClasses) {
  Theme theme;
  theme.rules = {Rule{"x", {"a"}, "", "", "g"}, Rule{"x", {}, "fallback", "", "g"},
                 Rule{"*", {}, "star", "", std::nullopt}, Rule{"x", {}, "own", "", std::nullopt}};
  // The "*" rule comes after every rule of the tag, wherever it stands.
  EXPECT_EQ(theme.classes("x", {"a"}), "own star");
  // Without `a` the first rule does not apply, so it leaves the group free and `fallback` takes
  // it.
  EXPECT_EQ(theme.classes("x", {}), "fallback own star");
}

TEST(NodeClasses, LayoutAttributes) {
  const std::string card =
      "rounded-xl border border-slate-200 dark:border-slate-800 bg-white dark:bg-slate-900 p-6 "
      "shadow-sm";
  // Layout classes follow the theme's classes in attribute order. `cols` brings its own `gap-6`,
  // which stays beside the `gap-4` of the gap attribute because deduplication drops equal words,
  // not competing ones.
  EXPECT_EQ(node_classes(node("card", {}, {attr("w", Value::Kind::Word, "sm"),
                                           attr("gap", Value::Kind::Number, "", 4),
                                           attr("cols", Value::Kind::Number, "", 3)})),
            card + " max-w-sm gap-4 grid gap-6 md:grid-cols-3");
  // On table and list a `cols` attribute yields no grid classes, unlike on the card above.
  EXPECT_EQ(layout_classes(node("table", {}, {attr("cols", Value::Kind::Number, "", 3)})),
            std::vector<std::string>{});
  EXPECT_EQ(layout_classes(node("list", {}, {attr("cols", Value::Kind::Number, "", 3)})),
            std::vector<std::string>{});
  // A fraction is cut toward zero, not rounded: 2.9 gives 2, and -2.9 below gives -2, whose sign
  // makes the double dash in `gap--2`.
  EXPECT_EQ(layout_classes(node("row", {}, {attr("gap", Value::Kind::Number, "", 2.9)})),
            std::vector<std::string>{"gap-2"});
  EXPECT_EQ(layout_classes(node("row", {}, {attr("gap", Value::Kind::Number, "", -2.9)})),
            std::vector<std::string>{"gap--2"});
  // A number beyond the 64-bit integer range is held at the largest value. Converting it directly
  // would be undefined behaviour in C++.
  EXPECT_EQ(layout_classes(node("row", {}, {attr("gap", Value::Kind::Number, "", 1e30)})),
            std::vector<std::string>{"gap-9223372036854775807"});
  // Each attribute here has a kind its name does not accept: gap as a string or a bare flag, w as
  // a number or a binding. Such an attribute is skipped without an error.
  EXPECT_EQ(layout_classes(node("row", {}, {attr("gap", Value::Kind::Str, "4"),
                                            attr("w", Value::Kind::Number, "", 3),
                                            attr("w", Value::Kind::Binding, "{w}"),
                                            attr("gap", Value::Kind::Flag)})),
            std::vector<std::string>{});
  // The second `text-sm`, which `sm` brings, is gone here: the first occurrence keeps its place in
  // the base classes.
  EXPECT_EQ(node_classes(node("btn", {"primary", "sm", "full"})),
            "rounded-md px-4 py-2 text-sm font-medium transition-colors bg-slate-900 "
            "dark:bg-slate-100 text-white dark:text-slate-900 hover:bg-slate-800 "
            "dark:hover:bg-slate-200 h-8 gap-1.5 px-3 w-full focus:ring-2 "
            "focus:ring-slate-900 dark:focus:ring-slate-100 disabled:opacity-40");
}

TEST(NodeClasses, WidthValueCannotLeaveTheAttribute) {
  // Punctuation used in class names passes through unchanged, so `[42rem]` becomes
  // `max-w-[42rem]`.
  for (const char* w : {"sm", "[42rem]", "1/2", "md:lg", "50%", "x_y.z"})
    EXPECT_EQ(layout_classes(node("card", {}, {attr("w", Value::Kind::Str, w)})),
              std::vector<std::string>{std::string("max-w-") + w});
  // One unsuitable character drops the whole attribute; the value is not trimmed to its good part.
  // A blank or tab would split the text into two classes, and a quote could end the HTML
  // attribute.
  for (const char* w : {"x\" onclick=\"a()", "{evil}", "a}b", "<b>", "a b", "a\tb", "é", "a'b",
                        "a=b"})
    EXPECT_EQ(layout_classes(node("card", {}, {attr("w", Value::Kind::Str, w)})),
              std::vector<std::string>{})
        << w;
}

// The cache answers exactly what it stands for, whatever order the nodes
// come in and however alike their inputs look.
TEST(ClassCache, SameAsResolvingEachNode) {
  // Near twins that a careless key would merge: the same words in another order, `primarysm`
  // against `primary` and `sm`, and one word with a zero byte where a separator might stand. The
  // length 10 is 7 + 1 + 2 bytes; without it the string would end at the zero byte. The two cards
  // with `w` and `cols` differ in attribute order alone, which changes the result. The last node
  // repeats the first.
  const std::vector<Node> nodes = {
      node("btn", {"primary", "sm"}),
      node("btn", {"sm", "primary"}),
      node("btn", {"primary", "sm"}, {attr("w", Value::Kind::Word, "sm")}),
      node("btn", {"primary", "sm"}, {attr("w", Value::Kind::Word, "md")}),
      node("btn", {"primarysm"}),
      node("btn", {std::string("primary\0sm", 10)}),
      node("btn", {"primary", "sm"}, {attr("gap", Value::Kind::Number, "", 4)}),
      node("card", {}, {attr("cols", Value::Kind::Number, "", 3), attr("w", Value::Kind::Word, "sm")}),
      node("card", {}, {attr("w", Value::Kind::Word, "sm"), attr("cols", Value::Kind::Number, "", 3)}),
      node("card"),
      node("stat", {"quiet"}),
      node("btn", {"primary", "sm"}),
  };
  ClassCache plain;
  const auto mark = [](std::string_view text) {
    std::string out = "[";
    out += text;
    out += ']';
    return out;
  };
  // The plus sign turns the captureless lambda into the plain function pointer that the
  // constructor takes.
  ClassCache marked(+mark);
  // The first round fills the caches; the second asks for the same combinations again, so stored
  // entries must give the same answers.
  for (int round = 0; round < 2; ++round) {
    for (const Node& n : nodes) {
      EXPECT_EQ(plain.node_classes(n), node_classes(n)) << n.tag;
      EXPECT_EQ(marked.node_classes(n), mark(node_classes(n))) << n.tag;
      // Here the tag differs from the node's own, so the entry must be keyed by the tag passed in.
      EXPECT_EQ(plain.tag_classes("stat-label", n), builtin_classes("stat-label", modifier_words(n)));
      // Same tag and words as the node_classes call above but without layout classes. For the
      // button with `w` as `sm`, one answer holds `max-w-sm` and the other must not, so the two
      // kinds of entry have to stay apart.
      EXPECT_EQ(plain.tag_classes(n.tag, n), builtin_classes(n.tag, modifier_words(n)));
    }
  }
}

// The builtin lookups read a prepared index of the theme: they must answer
// what the theme's own rules give, for every tag and every choice of the
// words its rules ask for, including words of other tags and none at all.
TEST(BuiltinClasses, SameAsTheThemesRules) {
  const Theme& theme = builtin_theme();
  // Starts with names that may match no rule of their own, the empty tag, and `*` used as if it
  // were a real tag. The rules and the registry add the rest.
  std::set<std::string_view> tags = {"*", "", "nosuchtag", "stat-label", "td", "th"};
  std::set<std::string_view> words = {"nosuchword"};
  for (const Rule& rule : theme.rules) {
    tags.insert(rule.tag);
    words.insert(rule.when.begin(), rule.when.end());
  }
  for (const auto& [name, def] : Registry::shared_builtin().components) tags.insert(name);
  const std::vector<std::string_view> all(words.begin(), words.end());
  // No words, all words, and all words reversed. The loops below add each single word and each
  // ordered pair, a word paired with itself included, so n words make 3 + n + n * n choices: 9 for
  // two words.
  std::vector<Words> choices = {{}, all, Words(all.rbegin(), all.rend())};
  for (std::string_view a : all) {
    choices.push_back({a});
    for (std::string_view b : all) choices.push_back({a, b});
  }
  for (std::string_view tag : tags) {
    for (const Words& modifiers : choices) {
      // Theme::classes is the reference. ASSERT stops at the first difference, as a broken index
      // could otherwise fail for thousands of combinations.
      const std::string expected = theme.classes(tag, modifiers);
      ASSERT_EQ(builtin_classes(tag, modifiers), expected) << tag;
      ASSERT_EQ(builtin_class_words(tag, modifiers), dedupe_words(expected)) << tag;
    }
  }
}

TEST(DedupeWords, KeepsFirstOccurrence) {
  EXPECT_EQ(dedupe_words("  a b  a c b "), "a b c");
  EXPECT_EQ(dedupe_words(""), "");
  // A no-break space separates words just as a tab does, so the second `a` is found as a repeat.
  EXPECT_EQ(dedupe_words("a\u00a0b\ta\n"), "a b");
  // The ideographic space and the vertical tab separate too, while the two bytes of the accented
  // letter must stay together inside their word.
  EXPECT_EQ(dedupe_words("\u3000x\vy\xc3\xa9 y\xc3\xa9 x"), "x y\xc3\xa9");
  // Past the first few words the repeats are still found, before and after.
  std::string many;
  std::string expected;
  // Each step writes w(i) and then w(i / 2): w0 w0, w1 w0, w2 w1, w3 w1 and so on. Since i / 2 is
  // never above i, the second word has already been seen, and the result is w0 to w39 in order.
  for (int i = 0; i < 40; ++i) {
    for (int word : {i, i / 2}) {
      many += 'w';
      many += std::to_string(word);
      many += ' ';
    }
    if (!expected.empty()) expected += ' ';
    expected += 'w';
    expected += std::to_string(i);
  }
  // The two added words repeat an early one and the last one.
  EXPECT_EQ(dedupe_words(many + "w3 w39"), expected);
}

TEST(ModifierWords, OnlyModifiers) {
  Node n = node("btn", {"primary", "sm"});
  Arg literal;
  literal.kind = Arg::Kind::Literal;
  literal.text = "Save";
  Arg route;
  route.kind = Arg::Kind::Route;
  route.text = "/x";
  // The braced list copies the old positionals before the assignment replaces them, so reading
  // `n.args` on the right is fine. The modifiers end up between two other kinds, which must be
  // passed over.
  n.args = {literal, n.args[0], n.args[1], route};
  EXPECT_EQ(modifier_words(n), (Words{"primary", "sm"}));
}

TEST(ThemeReader, Errors) {
  // Leaves out `disabled`, so the accepted texts below also show that this key is optional.
  const std::string contract = R"("contract": {"focus_visible": "f", "min_contrast": 4.5})";
  auto reads = [](const std::string& text) {
    return std::holds_alternative<Theme>(theme_from_json(text));
  };
  EXPECT_TRUE(reads(R"({"name": "t", )" + contract + R"(, "rules": []})" + " \n"));
  // Unknown keys are ignored in the theme and in a rule, and null for `group` or `css` counts as
  // not given.
  EXPECT_TRUE(reads(R"({"name": "t", "extra": [1], )" + contract +
                    R"(, "rules": [{"tag": "a", "when": [], "group": null, "x": 1}], "css": null})"));
  // A repeated key is an error at the top level and, in the next case, inside a rule; neither
  // value silently wins.
  EXPECT_FALSE(reads(R"({"name": "t", "name": "u", )" + contract + R"(, "rules": []})"));
  EXPECT_FALSE(reads(R"({"name": "t", )" + contract + R"(, "rules": [{"tag": "a", "tag": "b"}]})"));
  // The cases from here on leave out a required key, give a value of the wrong type, add text
  // after the closing brace, or have no object at the root.
  EXPECT_FALSE(reads(R"({"name": "t", )" + contract + R"(})"));
  EXPECT_FALSE(reads(R"({"name": "t", "contract": {"focus_visible": "f"}, "rules": []})"));
  EXPECT_FALSE(reads(R"({"name": "t", )" + contract + R"(, "rules": [{"tag": 1}]})"));
  EXPECT_FALSE(reads(R"({"name": "t", )" + contract + R"(, "rules": [{"tag": "a", "when": "x"}]})"));
  EXPECT_FALSE(reads(R"({"name": "t", )" + contract + R"(, "rules": [], "css": 3})"));
  EXPECT_FALSE(reads(R"({"name": "t", )" + contract + R"(, "rules": []} x)"));
  EXPECT_FALSE(reads("[]"));
  EXPECT_FALSE(reads(""));
  // The line break inside the raw string is plain JSON white space. `min_contrast` is a whole
  // number here, which is accepted like 4.5.
  auto read = theme_from_json(R"({"name": "t", "contract": {"focus_visible": "f", "min_contrast": 3,
      "disabled": "d"}, "rules": [{"tag": "a", "when": ["x"], "add": "p", "group": "g"}], "css": "c"})");
  ASSERT_TRUE(std::holds_alternative<Theme>(read));
  const Theme& theme = std::get<Theme>(read);
  EXPECT_EQ(theme.contract.disabled, "d");
  EXPECT_EQ(theme.css, "c");
  ASSERT_EQ(theme.rules.size(), 1u);
  EXPECT_EQ(theme.rules[0].when, std::vector<std::string>{"x"});
  EXPECT_EQ(theme.rules[0].group, "g");
}

// The class names the stylesheet defines: every ".name" in a selector, with
// CSS escapes undone.
std::set<std::string> stylesheet_classes(std::string_view css) {
  std::string text;
  for (size_t i = 0; i < css.size(); ++i) {  // drop comments
    if (css.compare(i, 2, "/*") == 0) {
      const size_t end = css.find("*/", i + 2);
      // Lands on the closing slash, which the loop's own step then passes. An unclosed comment
      // swallows the rest of the text.
      i = end == std::string_view::npos ? css.size() : end + 1;
      continue;
    }
    text += css[i];
  }
  std::set<std::string> out;
  // Start of the text that may turn out to be a selector. A closing brace or a semicolon moves it
  // on, so declarations are discarded and the dot in `0.25rem` is not taken for a class.
  size_t prelude = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '}' || c == ';') {
      prelude = i + 1;
    } else if (c == '{') {
      const std::string_view selector(text.data() + prelude, i - prelude);
      prelude = i + 1;
      // An at-rule's own header is skipped, but `prelude` already stands after its brace, so rules
      // nested in a media block are read like the others.
      if (selector.find('@') != std::string_view::npos) continue;
      for (size_t j = 0; j < selector.size(); ++j) {
        if (selector[j] != '.') continue;
        std::string name;
        size_t k = j + 1;
        for (; k < selector.size(); ++k) {
          const char ch = selector[k];
          // The character after a backslash is taken literally, so `.focus\:ring-2:focus` gives
          // `focus:ring-2`: the escaped colon belongs to the name and the bare one ends it.
          if (ch == '\\' && k + 1 < selector.size()) {
            name += selector[++k];
          } else if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_') {
            name += ch;
          } else {
            break;
          }
        }
        if (!name.empty()) out.insert(name);
        // The loop's step then lands on the character that ended the name, so in `.a.b` the second
        // dot starts a name of its own.
        j = k - 1;
      }
    }
  }
  return out;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(BuiltinStylesheet, DefinesEveryClassTheThemeProduces) {
  const Theme& theme = builtin_theme();
  const std::set<std::string> defined = stylesheet_classes(*theme.css);
  // These three names hold an escaped colon, dot and slash. If the selector reader lost them, the
  // checks below would mean little, so the test stops here.
  ASSERT_TRUE(defined.count("md:grid-cols-3"));
  ASSERT_TRUE(defined.count("py-0.5"));
  ASSERT_TRUE(defined.count("-translate-x-1/2"));

  // Every class text of the rules and the contract.
  std::vector<std::string> produced;
  // A rule fills `base` or `add` but not both, as the Reads test checks, so taking the one with
  // text covers the rule.
  for (const Rule& rule : theme.rules)
    for (const std::string& w : words(rule.base.empty() ? rule.add : rule.base)) produced.push_back(w);
  for (const std::string& w : words(theme.contract.focus_visible)) produced.push_back(w);
  for (const std::string& w : words(theme.contract.disabled)) produced.push_back(w);

  // And Theme::classes itself over every tag and modifier combination that
  // reaches a rule: no modifiers, each rule's own `when` words, all words.
  std::set<std::string> tags{"th", "td", "stat-label", "stat-value", "stat-delta"};
  for (const auto& [tag, def] : codegen_registry().components) tags.insert(tag);
  std::vector<std::vector<std::string_view>> combos{{}};
  std::vector<std::string_view> all;
  for (const Rule& rule : theme.rules) {
    combos.emplace_back(rule.when.begin(), rule.when.end());
    all.insert(all.end(), rule.when.begin(), rule.when.end());
  }
  combos.push_back(all);
  for (const std::string& tag : tags)
    for (const auto& combo : combos)
      for (const std::string& w : words(theme.classes(tag, combo))) produced.push_back(w);

  // The page's main element and the backends' fixed markup.
  for (const char* w : {"mx-auto", "max-w-3xl", "p-6", "mt-2", "mt-4", "mt-8", "space-y-1",
                        "cursor-pointer", "border-l", "md:grid-cols-2", "md:grid-cols-4",
                        "dark:bg-slate-950", "max-w-lg", "max-w-full", "gap-1", "gap-2",
                        "gap-3", "gap-4", "gap-6", "max-w-6xl"})
    produced.push_back(w);

  // EXPECT rather than ASSERT, so one run names all the classes the stylesheet lacks.
  for (const std::string& w : produced) EXPECT_TRUE(defined.count(w)) << w;
}

TEST(BuiltinStylesheet, DecidedRows) {
  const std::string_view css = builtin_stylesheet();
  // Rows are searched for as exact text, spacing included, so reformatting the stylesheet breaks
  // this test. A doubled backslash here is a single one in the CSS.
  for (const char* row : {
           ".border { border-width: 1px; border-style: solid; }",
           ".space-y-1 > * + * { margin-top: 0.25rem; }",
           ".-translate-x-1\\/2.-translate-y-1\\/2 { transform: translate(-50%, -50%); }",
           ".md\\:grid-cols-2 { grid-template-columns: repeat(2, minmax(0, 1fr)); }",
           ".outline-none { outline: 2px solid transparent; outline-offset: 2px; }",
           ".focus\\:ring-2:focus { box-shadow: 0 0 0 2px var(--vell-ring, #0f172a); }",
           ".disabled\\:opacity-40:disabled { opacity: 0.4; }",
           ":root[data-theme=\"dark\"] { color-scheme: dark; }",
           ":root:not([data-theme=\"light\"]):not([data-theme=\"dark\"]) { color-scheme: dark; }",
       })
    EXPECT_NE(css.find(row), std::string_view::npos) << row;
  // A divider is "border-0 border-t": the side width must come later to win.
  EXPECT_LT(css.find(".border-0 {"), css.find(".border-t {"));
}

}  // namespace
}  // namespace vell
