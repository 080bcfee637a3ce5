// Feeds arbitrary bytes to the formatter. Both printed forms must print
// unchanged once more, and for a source the lexer finds nothing in,
// formatting must change no meaning: the same findings (the sibling
// indentation warning aside, which formatting mends) and the same page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "expect.h"
#include "fmt/print.h"

namespace {

std::vector<std::string> findings(const vell::DiagnosticList& diagnostics) {
  std::vector<std::string> out;
  for (const vell::Diagnostic& d : diagnostics) {
    if (d.code_id == vell::Code::VELL0010) continue;
    out.push_back(std::string(d.code()) + " " + d.message.str());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const vell::Printed formatted = vell::print_source(source, false);
  VELL_EXPECT(vell::print_source(formatted.text, false).text == formatted.text);
  const vell::Printed canonical = vell::print_source(source, true);
  VELL_EXPECT(vell::print_source(canonical.text, true).text == canonical.text);
  VELL_EXPECT(formatted.changed == (formatted.text != source));
  if (!formatted.diagnostics.empty()) return 0;

  const vell::Registry& registry = vell::Registry::shared_builtin();
  const vell::Compiled before = vell::compile_source(source, vell::CompileOptions{"html", registry});
  const vell::Compiled after = vell::compile_source(formatted.text, vell::CompileOptions{"html", registry});
  VELL_EXPECT(findings(before.diagnostics) == findings(after.diagnostics));
  VELL_EXPECT(before.files.size() == after.files.size());
  for (size_t i = 0; i < before.files.size() && i < after.files.size(); ++i) {
    VELL_EXPECT(before.files[i].contents == after.files[i].contents);
  }
  return 0;
}
