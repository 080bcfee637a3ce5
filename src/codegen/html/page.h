// The static HTML backend: a styled page ("html", "html-cdn", "html-bare") or
// a bare markup fragment ("html-fragment") that runs no script.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ast/lib.h"
#include "codegen/lib.h"

namespace vell {

class Html final : public Backend {
 public:
  Html(bool fragment, StylesheetMode stylesheet_mode)
      : fragment(fragment), stylesheet_mode(stylesheet_mode) {}

  std::string_view name() const override { return "html"; }
  BackendOutput emit(const Document& document, OutputBudget& budget) const override;
  std::unique_ptr<TreeWriter> writer(const Document& document, size_t source_bytes,
                                     OutputBudget& budget) const override;

  bool fragment = false;
  StylesheetMode stylesheet_mode = StylesheetMode::Inline;
};

// The markup moved to the left edge by its common indent, "\n" after every line.
std::string dedent_lines(std::string markup);

// The address of the Tailwind Play CDN script that "html-cdn" pages load.
std::string_view play_cdn_address();

}  // namespace vell
