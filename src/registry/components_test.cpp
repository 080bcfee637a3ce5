// The embedded vocabulary against its published tables.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

#include "registry/lib.h"
#include "vell/assets.h"

namespace vell {
namespace {

// Splits by stream extraction, so a run of spaces counts as one separator and text holding no
// words gives an empty vector. "btn link text" becomes three words in the order written, and the
// vector comparisons below depend on that order.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One row as the vocabulary's table writes it. Flags: L requires_label,
// F focusable, S announces_state; R needs_runtime, N network.
struct Row {
  // Serves both as the lookup key for Registry::get and as the expected name. Tags must stay
  // distinct: equal sizes plus a hit for each row rule out extra entries only if no row repeats
  // another.
  const char* tag;
  Kind kind;
  Level level;
  // Split by words() and compared in order, so the names must stand as the entry lists them. The
  // allow, deny, require and positionals columns work the same way.
  const char* attrs;
  // Letters need spaces between them, as in "L F S": whole words are compared, so "LF" would count
  // as neither L nor F.
  const char* a11y;
  // Null means the entry has no role at all, which the test keeps apart from a role that is
  // present but empty.
  const char* role;
  const char* allow;
  // A "*" here is compared as an ordinary word; the table gives it no wildcard handling.
  const char* deny;
  const char* require;
  const char* positionals;
  const char* caps;
  const char* since;
  const char* doc;
};

// These fill the kind column and have nothing to do with the F and R inside the quoted flag
// strings. Control goes by K, since C already stands for Container.
constexpr Kind C = Kind::Container, T = Kind::Text, K = Kind::Control, F = Kind::Field,
               R = Kind::Repeater;
// A local variable named core or app hides these, as happens in CoreCopyDropsExactlyTheAppTags,
// where Level::Core has to be spelled out.
constexpr Level core = Level::Core, app = Level::App;

// Row order matters: FileLayout compares row i with the i-th entry of the JSON array and also
// addresses two entries by number. A new component therefore goes at the same position in both
// places, and the totals in the tests below change with it.
const Row rows[] = {
    {"card", C, core, "", "", nullptr, "", "", "", "title", "", "0.1",
     "Bordered surface grouping related content. Optional title as first positional."},
    {"row", C, core, "", "", nullptr, "", "", "", "", "", "0.1",
     "Horizontal layout. Use `center`/`between` to align instead of flex utilities."},
    {"col", C, core, "", "", nullptr, "", "", "", "", "", "0.1", "Vertical layout."},
    {"section", C, core, "", "", nullptr, "", "", "", "title", "", "0.1",
     "Page section. Takes an optional #anchor and a title positional."},
    {"nav", C, core, "", "", nullptr, "", "", "", "brand", "", "0.1",
     "Top navigation bar. First positional is the brand name."},
    {"hero", C, core, "", "", nullptr, "", "", "", "", "", "0.1",
     "Above-the-fold block: headline, subcopy, calls to action."},
    {"footer", C, core, "", "", nullptr, "", "", "", "copyright", "", "0.1",
     "Page footer. First positional is the copyright line."},
    {"form", C, core, "", "", nullptr, "", "", "", "", "", "0.1",
     "Submits on enter and on its primary button; its action runs on submit."},
    {"tier", C, core, "cta", "", nullptr, "", "", "", "name price blurb", "", "0.1",
     "Pricing tier. Positionals: name, price, blurb. Children are perk lines."},
    {"faq", C, core, "open", "", nullptr, "", "", "", "", "", "0.1",
     "Accordion. Each child line is `question | answer`."},
    {"tabs", C, core, "", "F S", "tablist", "", "", "", "state", "R", "0.1",
     "Segmented control bound to an enumerated state; options come from its domain."},
    {"h", T, core, "", "", nullptr, "", "", "", "", "", "0.1", "Section heading."},
    {"h1", T, core, "", "", nullptr, "", "", "", "", "", "0.1", "Page headline. One per page."},
    {"h2", T, core, "", "", nullptr, "", "", "", "", "", "0.1", "Subheading."},
    {"p", T, core, "", "", nullptr, "", "", "", "", "", "0.1", "Paragraph of prose."},
    {"text", T, core, "strike", "", nullptr, "", "", "", "", "", "0.1",
     "Inline text, usually a binding inside a repeater."},
    {"metric", T, core, "", "", nullptr, "", "", "", "", "", "0.1",
     "Large single number, for counters and KPI tiles."},
    {"head", T, core, "", "", nullptr, "", "", "", "", "", "0.1",
     "Page header line; may include a binding for a live count."},
    {"empty", T, core, "", "", nullptr, "", "", "", "", "", "0.1",
     "Empty-state message for the enclosing repeater."},
    {"btn", K, core, "busy type", "L F", nullptr, "", "", "", "label", "", "0.1",
     "Button. First positional is the label; `>` gives the action."},
    {"link", K, core, "", "L F", nullptr, "", "", "", "label", "", "0.1",
     "Navigational link to a /route or #anchor."},
    {"check", K, core, "", "L F S", nullptr, "", "", "", "label", "", "0.1",
     "Checkbox bound to a boolean; its action runs on change."},
    {"toggle", K, core, "", "L F S", "switch", "", "", "", "label", "", "0.1",
     "On/off switch bound to a boolean."},
    {"input", F, core, "placeholder kind min max", "L F", nullptr, "", "", "", "state", "", "0.1",
     "Text field bound to a state name given as the first positional."},
    {"select", F, core, "placeholder", "L F", nullptr, "option", "", "", "state", "", "0.1",
     "Dropdown bound to an enumerated state; options come from its domain or `option` children."},
    {"list", R, app, "where sort of", "", nullptr, "", "", "", "resource", "R N", "0.1",
     "Renders one child template per item of a resource. Loading, empty and error states are "
     "compiled in."},
    {"table", R, app, "where sort of", "", nullptr, "", "", "", "resource", "R N", "0.1",
     "Tabular repeater; children describe one row."},
    {"slot", C, core, "", "", nullptr, "", "", "", "", "", "0.1",
     "Inside a `def` body, the place a call's children are inserted. Meaningless elsewhere."},
    {"option", T, core, "", "", nullptr, "", "", "", "", "", "0.2",
     "One choice inside a `select`. The line remainder is the visible label."},
    {"note", T, core, "", "", nullptr, "", "", "", "", "", "0.2",
     "Secondary prose: a hint, a caption, or fine print."},
    {"badge", C, core, "", "", nullptr, "", "*", "", "label", "", "0.2",
     "Small inline status pill. First positional is the label; `danger`/`primary`/`quiet` set the "
     "tone."},
    {"divider", T, core, "", "", nullptr, "", "*", "", "", "", "0.2",
     "Horizontal rule separating groups. Takes no content."},
    {"avatar", T, core, "", "", nullptr, "", "", "", "", "", "0.2",
     "Round identity chip. The line remainder is the person's name, shown as initials."},
    {"img", T, core, "src alt", "L", nullptr, "", "", "", "", "", "0.2",
     "Image. `src` is the URL; `alt` is mandatory and describes it."},
    {"skeleton", T, core, "", "", nullptr, "", "", "", "", "", "0.2",
     "Placeholder block shown while content loads. Takes no content."},
    {"step", T, core, "done current", "", nullptr, "", "", "", "", "", "0.2",
     "One stage inside a `stepper`. The line remainder is its label."},
    {"alert", C, core, "", "", "alert", "", "", "", "title", "", "0.2",
     "Prominent message the reader must not miss. Use `danger` for errors."},
    {"grid", C, core, "", "", nullptr, "", "", "", "", "", "0.2",
     "Equal-width grid. `cols=3` sets the column count; it collapses on small screens."},
    {"sidebar", C, core, "", "", nullptr, "", "", "", "", "", "0.2",
     "Secondary column beside the main content."},
    {"toolbar", C, core, "", "", "toolbar", "", "", "", "", "", "0.2",
     "Row of controls acting on the content below it."},
    {"breadcrumb", C, core, "", "", nullptr, "link text", "", "", "", "", "0.2",
     "Trail of ancestor links. Children are `link`s, last one is the current page."},
    {"pagination", C, core, "", "", nullptr, "btn link text", "", "", "", "", "0.2",
     "Page navigation controls for a long list."},
    {"stepper", C, core, "", "", nullptr, "step", "", "step", "", "", "0.2",
     "Ordered progress through stages. Children are `step` lines."},
    {"menu", C, core, "", "", nullptr, "btn link divider text", "", "", "", "", "0.2",
     "Vertical list of actions or destinations."},
    {"stat", C, core, "delta", "", nullptr, "", "", "", "label value", "", "0.2",
     "KPI tile. Positionals: label then value; `delta` is the change to show beneath."},
    {"progress", K, core, "value max", "L", "progressbar", "", "", "", "label", "", "0.2",
     "Determinate progress bar. `value` and `max` are numbers or bindings."},
    {"modal", C, app, "", "", nullptr, "", "", "", "title", "R", "0.2",
     "Dialog over the page, shown while `if=` is true. First positional is its title."},
    {"drawer", C, app, "", "", nullptr, "", "", "", "title", "R", "0.2",
     "Panel sliding in from the edge, shown while `if=` is true. First positional is its title."},
    {"toast", C, app, "", "", nullptr, "", "", "", "title", "R", "0.2",
     "Transient notification, shown while `if=` is true. Announced politely."},
};

bool has_flag(const char* flags, const char* flag) {
  for (const std::string& w : words(flags)) {
    // The std::string on the left makes this a comparison of contents; two const char pointers
    // would compare addresses.
    if (w == flag) return true;
  }
  return false;
}

// Looks each row up in the built-in registry and compares field by field, so a change to an entry
// has to be made in the table as well.
TEST(Vocabulary, EveryEntryMatchesItsRow) {
  Registry registry = Registry::builtin();
  // Guards the table itself against a lost row. Together with the size check on the registry and
  // the lookups in the loop, it shows that the registry holds these 49 tags and no others.
  ASSERT_EQ(std::size(rows), 49u);
  EXPECT_EQ(registry.components.size(), 49u);
  EXPECT_EQ(registry.level, Level::App);
  for (const Row& row : rows) {
    // Adds the tag to any failure message raised in this pass of the loop, which would otherwise
    // not say which row was at fault.
    SCOPED_TRACE(row.tag);
    const ComponentDef* def = registry.get(row.tag);
    // Must be fatal, as the following lines dereference the pointer. It ends the whole test, so
    // rows after an unknown tag go unchecked.
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->name, row.tag);
    EXPECT_EQ(def->kind, row.kind);
    EXPECT_EQ(def->level, row.level);
    EXPECT_EQ(def->attrs, words(row.attrs));
    EXPECT_EQ(def->a11y.requires_label, has_flag(row.a11y, "L"));
    EXPECT_EQ(def->a11y.focusable, has_flag(row.a11y, "F"));
    EXPECT_EQ(def->a11y.announces_state, has_flag(row.a11y, "S"));
    // Turns the nullable column into an optional, so that a null pointer is never used to build a
    // string.
    EXPECT_EQ(def->a11y.role, row.role ? std::optional<std::string>(row.role) : std::nullopt);
    EXPECT_EQ(def->doc, row.doc);
    EXPECT_EQ(def->children.allow, words(row.allow));
    EXPECT_EQ(def->children.deny, words(row.deny));
    EXPECT_EQ(def->children.require, words(row.require));
    // Slots, storage, backends, element and import have no column in Row and are expected unset
    // throughout. A built-in entry that starts using one of them needs a new column here.
    EXPECT_TRUE(def->slots.empty());
    EXPECT_EQ(def->positionals, words(row.positionals));
    EXPECT_EQ(def->capabilities.needs_runtime, has_flag(row.caps, "R"));
    EXPECT_EQ(def->capabilities.network, has_flag(row.caps, "N"));
    EXPECT_FALSE(def->capabilities.storage);
    EXPECT_TRUE(def->capabilities.backends.empty());
    EXPECT_FALSE(def->element.has_value());
    EXPECT_FALSE(def->import.has_value());
    EXPECT_EQ(def->since, std::optional<std::string>(row.since));
  }
}

// Totals that can be checked by hand against the table: 25 + 15 + 5 + 2 + 2 and 28 + 21 both come
// to 49.
TEST(Vocabulary, KindAndVersionCounts) {
  Registry registry = Registry::builtin();
  std::map<Kind, int> kinds;
  std::map<std::string, int> since;
  for (const auto& [name, def] : registry.components) {
    ++kinds[def.kind];
    // An entry with no version is counted under a key of its own, which leaves one of the two
    // totals below short.
    ++since[def.since.value_or("")];
  }
  EXPECT_EQ(kinds[Kind::Container], 25);
  EXPECT_EQ(kinds[Kind::Text], 15);
  EXPECT_EQ(kinds[Kind::Control], 5);
  EXPECT_EQ(kinds[Kind::Field], 2);
  EXPECT_EQ(kinds[Kind::Repeater], 2);
  EXPECT_EQ(since["0.1"], 28);
  EXPECT_EQ(since["0.2"], 21);
}

// The file itself: key order at the top, entries in table order, the
// maintainers' notes where they belong, pretty-printed with a final newline.
TEST(Vocabulary, FileLayout) {
  std::string_view text = assets::components_json;
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // Four characters: the brace, the newline and two spaces, which pins the indent at two.
  EXPECT_EQ(text.substr(0, 4), "{\n  ");
  // The ordered type keeps keys as the text has them. Plain nlohmann::json sorts object keys, and
  // the check of the top-level order would then say nothing about the file.
  auto doc = nlohmann::ordered_json::parse(text);
  std::vector<std::string> top;
  for (const auto& item : doc.items()) top.push_back(item.key());
  EXPECT_EQ(top, (std::vector<std::string>{"$comment", "version", "components"}));
  EXPECT_TRUE(doc["$comment"].is_array());
  EXPECT_EQ(doc["version"], "0.2");
  const auto& components = doc["components"];
  // Fatal so that indexing by row number in the loop cannot run past the end of the array.
  ASSERT_EQ(components.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& entry = components[i];
    EXPECT_EQ(entry["name"], rows[i].tag) << i;
    for (const char* key : {"name", "kind", "doc", "since"}) {
      EXPECT_TRUE(entry.contains(key)) << rows[i].tag << " " << key;
    }
    // only differences from the defaults are written
    if (entry.contains("level")) {
      // Core is the default level, so a written level has to be "app"; spelling out "core" fails
      // here.
      EXPECT_EQ(entry["level"], "app") << rows[i].tag;
    }
    for (const char* key : {"attrs", "positionals", "slots"}) {
      if (entry.contains(key)) {
        // An empty list is what the reader assumes for an absent key, so writing one out would be
        // redundant.
        EXPECT_FALSE(entry[key].empty()) << rows[i].tag << " " << key;
      }
    }
    bool noted = entry.contains("$comment") || entry.contains("$note");
    // Checks both directions at once: these two entries must carry a note, and an entry with any
    // other tag must not. Wrapping the literals in std::string compares text instead of pointers.
    EXPECT_EQ(noted, rows[i].tag == std::string("option") || rows[i].tag == std::string("badge"))
        << rows[i].tag;
  }
  // Positions count from zero. The 28 rows marked "0.1" take 0 to 27, so "option" is 28, "note" is
  // 29 and "badge" is 30. Inserting a row earlier shifts both numbers.
  EXPECT_TRUE(components[28]["$comment"].is_string());
  EXPECT_TRUE(components[30]["$note"].is_array());
}

TEST(Vocabulary, CoreCopyDropsExactlyTheAppTags) {
  Registry app = Registry::builtin();
  Registry core = Registry::core();
  EXPECT_EQ(core.level, Level::Core);
  // 49 built-in entries less the five app-level ones. With the set comparison below, this also
  // shows that the core registry gains nothing the full one lacks.
  EXPECT_EQ(core.components.size(), 44u);
  std::set<std::string> dropped;
  for (const auto& [name, def] : app.components) {
    // Relies on get() giving null for a name the registry does not hold.
    if (!core.get(name)) dropped.insert(name);
  }
  // Comparing whole sets catches an app tag that was kept as well as a core tag that was dropped.
  EXPECT_EQ(dropped, (std::set<std::string>{"list", "table", "modal", "drawer", "toast"}));
  // "slot" has a core level in the table, so it must survive the reduction with its kind intact.
  const ComponentDef* slot = core.get("slot");
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->kind, Kind::Container);
}

TEST(Vocabulary, ListingLines) {
  Registry registry = Registry::builtin();
  // A listing line is the name, the kind in parentheses with a capital, a dash, the doc text and
  // one newline. The JSON spells the same kind in lower case.
  EXPECT_EQ(registry.describe({"toast"}),
            "toast (Container) \u2014 Transient notification, shown while `if=` is true. "
            "Announced politely.\n");
  EXPECT_EQ(registry.describe({"h1"}), "h1 (Text) \u2014 Page headline. One per page.\n");
  EXPECT_EQ(registry.describe({"btn"}),
            "btn (Control) \u2014 Button. First positional is the label; `>` gives the action.\n");
}

TEST(Vocabulary, ByteOrderOfNames) {
  std::vector<std::string> names;
  // The components member is named directly on the returned object, so the loop keeps that object
  // alive even if it is a temporary. Reaching the map through a function call on it would not
  // extend its lifetime this way.
  for (const auto& [name, def] : Registry::builtin().components) names.push_back(name);
  // Digits sort before letters, hence "h", "h1", "h2", "head", and a prefix comes before the
  // longer word, as "step" does before "stepper". This is the registry's iteration order, not the
  // order of the table, which starts with "card".
  EXPECT_EQ(names, words("alert avatar badge breadcrumb btn card check col divider drawer empty "
                         "faq footer form grid h h1 h2 head hero img input link list menu metric "
                         "modal nav note option p pagination progress row section select sidebar "
                         "skeleton slot stat step stepper table tabs text tier toast toggle "
                         "toolbar"));
}

}  // namespace
}  // namespace vell
