#include <gtest/gtest.h>

#include "registry/lib.h"
#include "registry/tag_index.h"

namespace vell {
namespace {

TEST(EditDistance, CountsCharactersWithAdjacentTransposition) {
  struct Case {
    const char* a;
    const char* b;
    size_t distance;
  };
  const Case cases[] = {
      {"", "abc", 3},
      {"abc", "", 3},
      {"", "", 0},
      {"ab", "ba", 1},
      {"ca", "abc", 3},  // a transposed pair is not edited again
      {"kitten", "sitting", 3},
      {"\xc3\xa9", "e", 1},                 // é: one character, two bytes
      {"\xc3\xa9" "a", "a\xc3\xa9", 1},     // transposition across a multibyte character
      {"\xe2\x80\x94", "\xe2\x80\x93", 1},  // em dash vs en dash share two of three bytes
      {"crad", "card", 1},
      {"buton", "btn", 2},
      {"same", "same", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
  }
}

struct TagCase {
  const char* word;
  const char* app;   // nullptr: nothing
  const char* core;
};

TEST(SuggestTag, AliasesThenNearestName) {
  Registry app = Registry::builtin();
  Registry core = Registry::core();
  const TagCase cases[] = {
      {"crad", "card", "card"},
      {"buton", "btn", "btn"},
      {"button", "btn", "btn"},
      {"div", "col", "col"},
      {"h3", "h2", "h2"},
      {"hr", "divider", "divider"},
      {"ul", "menu", "menu"},
      {"label", "text", "text"},
      {"dialog", "modal", nullptr},  // at core the alias falls through and nothing is near
      {"tabel", "table", "tabs"},
      {"p1", "h1", "h1"},  // ties go to the first name in byte order
      {"h7", "h", "h"},
      {"toasts", "toast", nullptr},
      {"DIV", nullptr, nullptr},
      {"card", "card", "card"},
      {"modal", "modal", nullptr},
      {"", "h", "h"},
      // the bound counts bytes, the distance characters
      {"n\xc3\xa4v\xc3\xa9", "nav", "nav"},  // 4 characters, 6 bytes: bound 2, distance 2
      {"n\xc3\xa4v", "nav", "nav"},          // 3 characters, 4 bytes: bound 1, distance 1
      {"c\xc3\xa4", nullptr, nullptr},       // 3 bytes: bound 1, "col" and "card" are 2 away
      {"navbar", "nav", "nav"},
      {"spinner", "skeleton", "skeleton"},
  };
  for (const TagCase& c : cases) {
    auto at_app = app.suggest_tag(c.word);
    auto at_core = core.suggest_tag(c.word);
    EXPECT_EQ(at_app, c.app ? std::optional<std::string>(c.app) : std::nullopt) << c.word;
    EXPECT_EQ(at_core, c.core ? std::optional<std::string>(c.core) : std::nullopt) << c.word;
  }
}

TEST(SuggestTag, EmptyRegistrySuggestsNothing) {
  Registry empty;
  for (const char* word : {"div", "card", "", "button"}) {
    EXPECT_EQ(empty.suggest_tag(word), std::nullopt) << word;
  }
}

TEST(SuggestTag, AliasWhoseTargetIsMissingFallsThrough) {
  Registry r;
  r.components["cot"].name = "cot";
  r.components["dix"].name = "dix";
  // "div" aliases "col", absent here: the nearest name decides
  EXPECT_EQ(r.suggest_tag("div"), "dix");
}

// The cut-offs that skip most names must never change the pick: against
// every near miss of every tag, the plain rule over the full distance.
TEST(SuggestTag, CutOffsKeepThePlainPick) {
  Registry app = Registry::builtin();
  auto plain = [&](std::string_view word) -> std::optional<std::string> {
    const size_t bound = word.size() < 5 ? 1 : 2;
    const std::string* best = nullptr;
    size_t best_distance = 0;
    for (const auto& [name, def] : app.components) {
      const size_t d = edit_distance(word, name);
      if (d <= bound && (best == nullptr || d < best_distance)) {
        best = &name;
        best_distance = d;
      }
    }
    return best ? std::optional<std::string>(*best) : std::nullopt;
  };
  std::vector<std::string> words;
  for (const auto& entry : app.components) {
    const std::string& name = entry.first;
    for (size_t i = 0; i < name.size(); ++i) {
      std::string w = name;
      w.erase(i, 1);
      words.push_back(w);
      w = name;
      w[i] = 'q';
      words.push_back(w);
      w = name;
      w.insert(i, "\xc3\xa9");
      words.push_back(w);
      if (i + 1 < name.size()) {
        w = name;
        std::swap(w[i], w[i + 1]);
        words.push_back(w);
        w.insert(0, "zz");
        words.push_back(w);
      }
    }
    words.push_back(name + name);
  }
  const NearTags near(app);
  for (const std::string& word : words) {
    if (html_hint(word)) continue;  // aliases answer before any distance
    EXPECT_EQ(app.suggest_tag(word), plain(word)) << word;
    EXPECT_EQ(near.suggest(word), plain(word)) << word;
  }
}

// The search by length offers names out of byte order: a tie must still go
// to the first in byte order, names of several-byte characters must fall in
// the length of their characters, and aliases, empty registries and long
// words answer as the registry does.
TEST(NearTags, AnswersAsTheRegistryDoes) {
  Registry own;
  for (const char* name : {"abcde", "bcd", "bcdf", "caf\xc3\xa9", "\xc3\xa9t\xc3\xa9", "col", "x"}) {
    own.components[name].name = name;
  }
  const std::vector<std::string> words = {
      "bcde",            // "abcde", "bcd" and "bcdf" all one away: the first in byte order
      "cafe", "caf",     // one away from a name of five bytes and four characters
      "ete", "\xc3\xa9t", "\xc3\xa9t\xc3\xa9s",
      "div",             // an alias whose target is held
      "span",            // an alias whose target is not
      "", "y", "xx", "xyz", "abcdefg", std::string(100, 'b'), "bcd\xc3\xa9" + std::string(70, 'e'),
  };
  const Registry empty;
  for (const Registry* registry : {static_cast<const Registry*>(&own), &empty}) {
    const NearTags near(*registry);
    for (const std::string& word : words) EXPECT_EQ(near.suggest(word), registry->suggest_tag(word)) << word;
  }
  EXPECT_EQ(NearTags(own).suggest("bcde"), "abcde");
  EXPECT_EQ(NearTags(own).suggest("cafe"), "caf\xc3\xa9");
  EXPECT_EQ(NearTags(own).suggest("div"), "col");
}

// One index asked again and again: words of the same letters in another
// order or length, the same word twice, and more sets of letters than the
// index keeps, all answer as the registry does.
TEST(NearTags, AnswersAlikeWhenAskedAgain) {
  const Registry& app = Registry::builtin();
  const NearTags near(app);
  std::vector<std::string> words = {"r1", "r2", "1r", "r11", "r12", "r21", "rwo", "wor", "roww", "carrd", "dcar"};
  const std::string letters = "abcdeghilnorstw";
  for (size_t set = 1; set < 6000; ++set) {
    std::string word;
    for (size_t i = 0; i < letters.size(); ++i) {
      if (set >> i & 1) word += letters[i];
    }
    words.push_back(word);
  }
  for (int round = 0; round < 2; ++round) {
    for (const std::string& word : words) EXPECT_EQ(near.suggest(word), app.suggest_tag(word)) << word;
  }
}

TEST(SuggestTag, LongWordStaysCheap) {
  Registry app = Registry::builtin();
  std::string word(1 << 20, 'x');
  EXPECT_EQ(app.suggest_tag(word), std::nullopt);
  EXPECT_EQ(suggest_modifier(word), std::nullopt);
}

TEST(HtmlAliases, EveryRowGivesItsTargetAndHint) {
  struct Row {
    const char* name;
    const char* target;
    const char* hint;
  };
  const char* headings = "headings are `h1` for the page and `h2`/`h` for sections";
  const char* emphasis =
      "emphasis is presentation, which the theme owns \u2014 `text` plus a modifier";
  const char* spinner =
      "a resource's loading state is generated \u2014 declare the `data` and the `empty` message "
      "rather than a spinner";
  const Row rows[] = {
      {"div", "col",
       "VELL has no generic box: `col` stacks vertically, `row` horizontally, `card` is a "
       "bordered surface, `grid` takes `cols=`"},
      {"span", "text", "`text` is the inline text tag"},
      {"main", "section", "`section` is the page-section container"},
      {"article", "card", "`card` is the bordered content surface"},
      {"aside", "sidebar", "`sidebar` is the secondary column"},
      {"header", "hero", "`hero` is the above-the-fold block; `nav` is the navigation bar"},
      {"button", "btn",
       "`btn` takes its label as the first positional and its behaviour after `>`"},
      {"a", "link", "`link` takes a `/route` or `#anchor` positional"},
      {"anchor", "link", "`link` takes a `/route` or `#anchor` positional"},
      {"textarea", "input", "`input` covers every text field; `kind=` selects the type"},
      {"checkbox", "check", "`check` binds a boolean"},
      {"switch", "toggle", "`toggle` binds a boolean"},
      {"label", "text",
       "a control's accessible name is its label positional or `aria=`, never a separate "
       "element \u2014 that is what makes the name impossible to omit"},
      {"h3", "h2",
       "headings are `h1` for the page and `h2`/`h` for sections; deeper levels are a sign the "
       "page wants splitting"},
      {"h4", "h2", headings},
      {"h5", "h2", headings},
      {"h6", "h2", headings},
      {"strong", "text", emphasis},
      {"em", "text", emphasis},
      {"b", "text", emphasis},
      {"i", "text", emphasis},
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
      {"td", "text", "a `table`'s children are one row's cells"},
      {"th", "text", "a `table` builds its own header from the row template"},
      {"thead", "text", "a `table` builds its own header from the row template"},
      {"tbody", "text", "a `table`'s children are one row's cells"},
      {"dialog", "modal", "`modal` is shown while its `if=` is true"},
      {"details", "faq", "`faq` lowers to `<details>`; each child line is `question | answer`"},
      {"summary", "faq", "`faq` lowers to `<details>`; each child line is `question | answer`"},
      {"nav-bar", "nav", "`nav` is the navigation bar"},
      {"navbar", "nav", "`nav` is the navigation bar"},
      {"spinner", "skeleton", spinner},
      {"loader", "skeleton", spinner},
  };
  ASSERT_EQ(std::size(rows), 39u);
  Registry app = Registry::builtin();
  for (const Row& row : rows) {
    EXPECT_EQ(html_hint(row.name), std::optional<std::string_view>(row.hint)) << row.name;
    EXPECT_EQ(app.suggest_tag(row.name), row.target) << row.name;
  }
  EXPECT_EQ(html_hint("input"), std::nullopt);
  EXPECT_EQ(html_hint(""), std::nullopt);
  EXPECT_EQ(html_hint("DIV"), std::nullopt);
}

TEST(Modifiers, Vocabulary) {
  for (const char* word :
       {"primary", "secondary", "outline", "ghost", "quiet", "danger", "featured", "xs", "sm",
        "md", "lg", "xl", "center", "start", "end", "between", "wrap", "tight", "loose", "full",
        "disabled", "loading", "readonly", "required"}) {
    EXPECT_TRUE(is_modifier(word)) << word;
    EXPECT_EQ(suggest_modifier(word), std::nullopt) << word;  // distance 0 is no suggestion
  }
  for (const char* word : {"Primary", "small", "", "primary ", "busy"}) {
    EXPECT_FALSE(is_modifier(word)) << word;
  }
}

TEST(Modifiers, Suggestion) {
  struct Case {
    const char* word;
    const char* suggestion;
  };
  const Case cases[] = {
      {"primry", "primary"},
      {"Primary", "primary"},
      {"ghots", "ghost"},
      {"centre", "center"},
      {"dangr", "danger"},
      {"smal", nullptr},  // `sm` is 2 away
      {"lag", nullptr},   // fewer than 4 characters
      {"", nullptr},
      {"wrapp", "wrap"},
      {"ful\xc3\xa9", "full"},         // four characters: é substitutes l
      {"\xc3\xa9nd", nullptr},         // three characters, although four bytes
      {"readonyl", "readonly"},
      {"loding", "loading"},
      {"tigth", "tight"},
      {"quite", "quiet"},
      {"lose", "loose"},
      {"stat", "start"},
  };
  for (const Case& c : cases) {
    auto got = suggest_modifier(c.word);
    EXPECT_EQ(got, c.suggestion ? std::optional<std::string_view>(c.suggestion) : std::nullopt)
        << c.word;
  }
}

TEST(Attributes, UniversalThenTheTagsOwn) {
  Registry app = Registry::builtin();
  Registry empty;
  for (const char* attr : {"w", "id", "if", "gap", "aria", "cols", "title", "hidden", "loading",
                           "disabled", "readonly", "required"}) {
    EXPECT_TRUE(app.allows_attr("card", attr)) << attr;
    EXPECT_TRUE(app.allows_attr("nosuchtag", attr)) << attr;
    EXPECT_TRUE(empty.allows_attr("btn", attr)) << attr;
  }
  struct Case {
    const char* tag;
    const char* attr;
    bool allowed;
  };
  const Case cases[] = {
      {"btn", "busy", true},      {"card", "busy", false},  {"nosuchtag", "busy", false},
      {"btn", "Busy", false},     {"btn", "type", true},    {"input", "placeholder", true},
      {"img", "alt", true},       {"img", "src", true},     {"p", "src", false},
      {"list", "of", true},       {"Btn", "busy", false},   {"btn", "", false},
      {"text", "strike", true},   {"stat", "delta", true},  {"btn", "ID", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.allows_attr(c.tag, c.attr), c.allowed) << c.tag << " " << c.attr;
  }
  EXPECT_FALSE(empty.allows_attr("btn", "busy"));
  EXPECT_FALSE(Registry::core().allows_attr("list", "of"));
}

}  // namespace
}  // namespace vell
