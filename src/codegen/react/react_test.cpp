/*
 * Parses small page sources and compares what the React emitter makes of them: the generated text,
 * the import table and the order of diagnostics. The component tests hand one extended registry to
 * both the parser and the emitter, so the two agree on which tags name components. The last test
 * uses the builtin vocabulary and looks only at the diagnostics, not at the generated text.
 */
#include "codegen/react/react.h"

#include <gtest/gtest.h>

#include "parser/lib.h"

namespace vell::react {
namespace {

// A vocabulary whose entries name components, which the builtin one never does.
Registry with_components() {
  Registry registry = Registry::builtin();
  ComponentDef chart;
  chart.name = "chart";
  chart.kind = Kind::Container;
  chart.attrs = {"series"};
  chart.a11y.requires_label = true;
  chart.element = "Chart";
  chart.import = "@acme/charts";
  registry.components["chart"] = chart;
  ComponentDef picker;
  picker.name = "picker";
  picker.kind = Kind::Field;
  picker.element = "Picker";
  picker.import = "@acme/ui";
  registry.components["picker"] = picker;
  // Copying chart keeps its module, so `@acme/charts` ends up with two names. The copied label
  // flag has to be cleared below, because a gauge shows its text as children instead of as
  // `aria-label`.
  ComponentDef gauge = chart;
  gauge.name = "gauge";
  gauge.kind = Kind::Control;
  gauge.a11y.requires_label = false;
  gauge.element = "Gauge";
  registry.components["gauge"] = gauge;
  return registry;
}

TEST(ReactComponents, RegistryComponentsAreImportedAndRendered) {
  const Registry registry = with_components();
  // The first chart's `>size=m` has to come out as `setSize("m")` inside `onSelect`. In the nested
  // chart the explicit `aria=` wins and the text "Inner" is not rendered.
  const std::string source =
      "page C\n"
      "state size=s|m\n"
      "chart \"Sales\" series={size} onclick=\"x()\" >size=m\n"
      "picker size\n"
      "  option s\n"
      "  option m\n"
      "gauge \"Speed {size}\"\n"
      "chart \"Inner\" aria=\"Inner chart\"\n"
      "  gauge \"A\"\n";
  const Document document = parse(source, registry).document;
  OutputBudget budget;
  const BackendOutput out = emit_component(document, budget, registry);
  ASSERT_EQ(out.files.size(), 1u);
  // The whole file is compared, so blank lines and import order count too: `react` first, then the
  // modules in byte order, `@acme/charts` before `@acme/ui`.
  EXPECT_EQ(out.files[0].contents,
            "import { useState } from \"react\";\n\n"
            "import { Chart, Gauge } from \"@acme/charts\";\n\n"
            "import { Picker } from \"@acme/ui\";\n\n"
            "export default function C() {\n"
            "  const [size, setSize] = useState<\"s\" | \"m\">(\"s\");\n\n"
            "  return (\n"
            "    <>\n"
            "      <Chart series={size} aria-label=\"Sales\" onSelect={() => { setSize(\"m\"); }} />\n"
            "      <Picker value={size} onChange={setSize} options={[\"s\", \"m\"]} />\n"
            "      <Gauge>Speed {size}</Gauge>\n"
            "      <Chart aria-label={\"Inner chart\"}>\n"
            "        <Gauge>A</Gauge>\n"
            "      </Chart>\n"
            "    </>\n"
            "  );\n"
            "}\n");
}

TEST(ReactComponents, ImportsOncePerNameInByteOrder) {
  const Registry registry = with_components();
  const Document document =
      parse("page C\ngauge \"a\"\nchart \"b\"\n  gauge \"c\"\n", registry).document;
  const auto imports = component_imports(document.nodes, registry);
  // The page has no picker, so its module is absent. The gauge occurs twice, once nested in the
  // chart, and is listed once.
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports.at("@acme/charts"), (std::set<std::string>{"Chart", "Gauge"}));
}

// Gaps come in the order the file is built: the state hooks, then the
// markup (a repeater's rows before its empty state, a table's column check
// last), then the effects.
TEST(ReactWarnings, FollowTheOrderOfTheFile) {
  const Document document = parse(
      "page W\n"
      "type Row {id, name}\n"
      "data rows: Row[] GET /api/rows\n"
      "on mount >e()\n"
      "table rows\n"
      "  btn A >t1()\n"
      "  empty\n"
      "    btn B >t2()\n"
      "list rows\n"
      "  btn C >l1()\n"
      "  empty\n"
      "    btn D >l2()\n"
      "state a={b}\n"
      "state b=1\n"
      "text {a}\n",
      Registry::builtin()).document;
  OutputBudget budget;
  const BackendOutput out = emit_component(document, budget, Registry::builtin());
  std::vector<std::pair<uint32_t, std::string>> got;
  for (const Diagnostic& d : out.diagnostics) got.emplace_back(d.span.line, d.message);
  // Stops the test here on a wrong count, since the loop below indexes up to `got[6]`.
  ASSERT_EQ(got.size(), 7u);
  // Only the line of the state's gap is fixed, not its wording.
  EXPECT_EQ(got[0].first, 13u);
  const std::pair<uint32_t, std::string_view> rest[] = {
      {6, "does not yet lower action `t1()`"},
      {8, "does not yet lower action `t2()`"},
      {5, "`cols=`"},
      {10, "does not yet lower action `l1()`"},
      {12, "does not yet lower action `l2()`"},
      {4, "does not yet lower action `e()`"},
  };
  for (size_t i = 0; i < std::size(rest); ++i) {
    EXPECT_EQ(got[i + 1].first, rest[i].first) << got[i + 1].second;
    EXPECT_NE(got[i + 1].second.find(rest[i].second), std::string::npos) << got[i + 1].second;
  }
}

}  // namespace
}  // namespace vell::react
