#include "python/operations.h"

#include "codegen/lib.h"
#include "codegen/theme.h"
#include "compiler/analysis.h"
#include "compiler/compile.h"
#include "python/json.h"
#include "vell/assets.h"
#include "syntax/lib.h"
#include "syntax/unicode.h"

namespace vell::python {

std::variant<Registry, ValueError> parse_level(std::string_view level) {
  if (level == "app") return Registry::builtin();
  if (level == "core") return Registry::core();
  return ValueError{"unknown level " + unicode::debug_quote(level) +
                    ": expected \"core\" (markup only — no state, data, actions or js) or \"app\" (the full "
                    "vocabulary)"};
}

std::string check_json(std::string_view source, const Registry& registry) {
  return json::diagnostics_json(analyse(source, registry).diagnostics);
}

std::optional<ValueError> check_backend(std::string_view backend) {
  if (lookup_backend(backend)) return std::nullopt;
  return ValueError{"unknown backend " + unicode::debug_quote(backend) +
                    ": expected one of react, json, html, html-cdn, html-bare, html-fragment, svelte, wc, "
                    "a2ui, mcp-ui"};
}

std::string compile_json(std::string_view source, std::string backend, Registry registry) {
  Compiled compiled = compile_source(source, CompileOptions{std::move(backend), std::move(registry)});
  json::Array files;
  files.reserve(compiled.files.size());
  for (OutputFile& file : compiled.files) {
    json::Object object;
    object.set("contents", json::Value(std::move(file.contents)));
    object.set("path", json::Value(std::move(file.path)));
    files.emplace_back(std::move(object));
  }
  json::Object result;
  result.set("diagnostics", json::diagnostics_value(compiled.diagnostics));
  result.set("files", json::Value(std::move(files)));
  return json::to_string(json::Value(std::move(result)));
}

std::variant<std::string, ValueError> stylesheet_text() {
  const Theme& theme = builtin_theme();
  if (!theme.css) return ValueError{"theme `" + theme.name + "` ships no stylesheet"};
  return *theme.css;
}

std::string_view spec_text() { return assets::language_md; }

std::string registry_text(const std::optional<std::vector<std::string>>& tags) {
  Registry registry = Registry::builtin();
  if (tags) return registry.describe(*tags);
  std::vector<std::string> all;
  all.reserve(registry.components.size());
  for (const auto& entry : registry.components) all.push_back(entry.first);
  return registry.describe(all);
}

}  // namespace vell::python
