// The `json` backend: a preview model of the page (its name, the state and
// data it uses, its effects and its element tree) that a tool can render
// or inspect without running generated code.
#pragma once

#include <string_view>
#include <vector>

#include "codegen/backend.h"
#include "codegen/data/pretty.h"

namespace vell {

class Json final : public Backend {
 public:
  std::string_view name() const override { return "json"; }
  BackendOutput emit(const Document& document, OutputBudget& budget) const override;
  BackendOutput emit_as(const Document& document, OutputBudget& budget, ContentsForm form) const override;
};

namespace data {

// Writes the "nodes" array of the model for `roots`, stopping once `budget`
// is spent.
template <ContentsForm Form>
void write_preview_nodes(BasicPrettyJson<Form>& out, std::span<const Node> roots, OutputBudget& budget);

// Whether a tag is a `raw` or `js` block, which neither data backend carries.
bool is_block(std::string_view tag);

// Whether a tag's bare word names the state it binds (`tabs`, `select`,
// `input`).
bool binds_literal(std::string_view tag);

}  // namespace data
}  // namespace vell
