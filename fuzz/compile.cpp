// Feeds arbitrary bytes through the compile driver to one backend, at level
// app or (for an input whose first byte is odd) core, and through the
// module's compile, whose result text must hold the same files and
// diagnostics. Some longer inputs are also compiled repeated past the
// parser's piece size, so that the run-by-run compile meets many runs.
//
// What every backend keeps: the output within its budget, findings within a
// fixed multiple of the source, exactly one file when nothing is an Error,
// spans inside the source, and well-formed UTF-8 out of well-formed UTF-8 in.
// What each keeps of its own, from its target's rules: an HTML page at core
// runs no script; JSON files parse; an mcp-ui resource wraps exactly the
// page or module the wrapped backend writes, and declares it executable
// whenever it is; a JavaScript module and a Svelte script block close every
// literal they open, and the script block closes only where it ends; a React
// line map points inside both files.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/walk.h"
#include "checks.h"
#include "codegen/budget.h"
#include "compiler/compile.h"
#include "expect.h"
#include "python/json.h"
#include "python/operations.h"
#include "syntax/small_stack_testing.h"

namespace {

constexpr std::string_view backend = VELL_FUZZ_BACKEND;

bool html_variant() { return backend.starts_with("html"); }

// Findings per source byte past which a page has multiplied what it says.
constexpr size_t findings_per_byte = 64;

// What a compile leaves once its document is gone: the document is let go
// on the small stack too, where a recursive destruction would show.
struct Result {
  std::vector<vell::OutputFile> files;
  vell::DiagnosticList diagnostics;
  uint64_t output_bytes = 0;
  bool has_js = false;  // a `js` block, whose code is the page's own
  std::string module_json;
};

Result compile_both(std::string_view source, const vell::Registry& registry) {
  vell::Compiled compiled = vell::compile_source(source, vell::CompileOptions{std::string(backend), registry});
  Result result{std::move(compiled.files), std::move(compiled.diagnostics), compiled.output_bytes, false, {}};
  vell::walk_preorder(compiled.document.nodes, [&](const vell::Node& node) { result.has_js |= node.tag == "js"; });
  const vell::python::Text text = vell::python::compile_json(source, backend, registry);
  result.module_json = std::string(text.view());
  return result;
}

// The module's result text, written again the plain way: the diagnostics'
// own writer, and each file's texts through the one JSON string writer.
std::string expected_module_json(const Result& result) {
  std::string out = "{\"diagnostics\":";
  vell::json::write_diagnostics(out, result.diagnostics);
  out += ",\"files\":[";
  for (size_t i = 0; i < result.files.size(); ++i) {
    if (i != 0) out += ',';
    out += "{\"contents\":";
    vell::json::write_string(out, result.files[i].contents);
    out += ",\"path\":";
    vell::json::write_string(out, result.files[i].path);
    out += '}';
  }
  out += "]}";
  return out;
}

uint64_t line_count(std::string_view text) { return vell::count_lines(text); }

// A Svelte file's script block ends at the first `</script` in any case,
// which must be its own closing line; the code before it closes what it
// opens unless a `js` block put the page's own code there.
void check_svelte(std::string_view file, bool has_js) {
  constexpr std::string_view open = "<script>\n";
  if (!file.starts_with(open)) return;  // a component without script
  const size_t close = vell::fuzz::find_ascii_ci(file, "</script");
  VELL_EXPECT(close != std::string_view::npos && file[close - 1] == '\n' &&
              file.substr(close, 11) == "</script>\n\n");
  if (!has_js) {
    const auto fault = vell::fuzz::js_lex_fault(file.substr(open.size(), close - open.size()));
    if (fault) std::fprintf(stderr, "script block: %s\n", fault->c_str());
    VELL_EXPECT(!fault);
  }
}

void check_module(std::string_view file, bool has_js) {
  if (has_js) return;
  const auto fault = vell::fuzz::js_lex_fault(file);
  if (fault) std::fprintf(stderr, "module: %s\n", fault->c_str());
  VELL_EXPECT(!fault);
}

void check_inert(std::string_view page, bool cdn_script) {
  const auto found = vell::fuzz::script_in_page(page, cdn_script);
  if (found) std::fprintf(stderr, "script in the page: %s\n", found->c_str());
  VELL_EXPECT(!found);
}

void check_line_map(const vell::OutputFile& file, std::string_view source) {
  if (!file.line_map) return;
  const uint64_t generated_lines = line_count(file.contents);
  const uint64_t source_lines = line_count(source);
  uint32_t previous = 0;
  for (const auto& [generated, line] : *file.line_map) {
    VELL_EXPECT(generated < generated_lines && line < source_lines);
    VELL_EXPECT(generated >= previous);
    previous = generated;
  }
}

// The mcp-ui resource against a compile of the same page by the backend it
// wraps.
void check_mcp_ui(const nlohmann::json& resource, std::string_view source, const vell::Registry& registry,
                  bool has_js) {
  VELL_EXPECT(resource.is_object() && resource.contains("text") && resource.at("text").is_string());
  const bool module = resource.value("mimeType", "") == "application/vnd.mcp-ui.remote-dom+javascript";
  const std::string& text = resource.at("text").get_ref<const std::string&>();
  const vell::BackendOutput wrapped = vell::compile_output(source, module ? "wc" : "html", registry);
  VELL_EXPECT(wrapped.files.size() == 1 && wrapped.files[0].contents == text);
  const bool executable = resource.at("_vell").at("executable").get<bool>();
  VELL_EXPECT(executable || !module);
  if (!executable) check_inert(text, false);
  if (module) check_module(text, has_js);
}

void check(const Result& result, std::string_view source, const vell::Registry& registry, bool core) {
  // Output within its budget (and the page's closing lines past the last
  // check), findings within a fixed multiple of the source.
  VELL_EXPECT(result.output_bytes <= vell::OutputBudget::for_source(source.size()).limit() + 64);
  VELL_EXPECT(result.diagnostics.size() <= findings_per_byte * (source.size() + 64));
  // A backend writes exactly one file, and only for a page without an Error.
  bool error = false;
  for (const vell::Diagnostic& d : result.diagnostics) error |= d.severity == vell::Severity::Error;
  VELL_EXPECT(result.files.size() == (error ? 0u : 1u));
  for (const vell::Diagnostic& d : result.diagnostics) {
    VELL_EXPECT(d.span.start <= d.span.end && d.span.end <= source.size());
    VELL_EXPECT(d.span.line >= 1 && d.span.column >= 1);  // both count from 1
  }
  // The module's result: the same diagnostics and files, byte for byte,
  // and from well-formed text a JSON text that parses.
  VELL_EXPECT(result.module_json == expected_module_json(result));
  const bool utf8 = vell::fuzz::valid_utf8(source);
  if (utf8) {
    for (const vell::OutputFile& file : result.files) VELL_EXPECT(vell::fuzz::valid_utf8(file.contents));
    for (const vell::Diagnostic& d : result.diagnostics) {
      VELL_EXPECT(vell::fuzz::valid_utf8(d.message) && vell::fuzz::valid_utf8(d.help ? d.help->view() : std::string_view()) &&
                  vell::fuzz::valid_utf8(d.suggestion ? d.suggestion->view() : std::string_view()));
    }
    VELL_EXPECT(!nlohmann::json::parse(result.module_json, nullptr, false).is_discarded());
  }
  if (result.files.empty()) return;
  const vell::OutputFile& file = result.files[0];

  if (html_variant() && core) check_inert(file.contents, backend == "html-cdn");
  if (backend == "svelte") check_svelte(file.contents, result.has_js);
  if (backend == "wc") check_module(file.contents, result.has_js);
  if (backend == "react") check_line_map(file, source);
  if (utf8 && (backend == "json" || backend == "a2ui" || backend == "mcp-ui")) {
    const nlohmann::json parsed = nlohmann::json::parse(file.contents, nullptr, false);
    VELL_EXPECT(!parsed.is_discarded() && parsed.is_object());
    if (backend == "mcp-ui") check_mcp_ui(parsed, source, registry, result.has_js);
  }
}

// Past the parser's 64 KiB pieces.
constexpr size_t repeated_bytes = 80 * 1024;
// Repeating costs some forty times a plain run, so only a longer input is
// repeated, and only one in 32 of those (by its last byte, so that the
// same input always takes the same way): otherwise the fuzzer would spend
// nearly all its time on copies of inputs the plain run already covers.
constexpr size_t repeat_from = 2 * 1024;
bool repeat(const uint8_t* data, size_t size) { return size >= repeat_from && data[size - 1] % 32 == 0; }

// The stack every compile must fit in (times the sanitizers' own factor).
constexpr size_t small_stack = 256 * 1024;

void compile_and_check(std::string_view source, const vell::Registry& registry, bool core) {
  Result result;
  // On a small stack: a recursion that grows with the input crashes here.
  vell::testing::on_small_stack(small_stack, [&] { result = compile_both(source, registry); });
  check(result, source, registry, core);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const bool core = size > 0 && data[0] % 2 == 1;
  const vell::Registry& registry = core ? vell::Registry::shared_core() : vell::Registry::shared_builtin();
  compile_and_check(source, registry, core);
  if (repeat(data, size)) {
    std::string repeated;
    while (repeated.size() < repeated_bytes) {
      repeated += source;
      repeated += '\n';
    }
    compile_and_check(repeated, registry, core);
  }
  return 0;
}
