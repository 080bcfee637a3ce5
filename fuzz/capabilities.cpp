// Feeds arbitrary bytes to the capability manifest and its policy. Whatever
// a URL holds, the policy keeps its eight directives and every origin in it
// is a plain host source.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/analysis.h"
#include "compiler/compile.h"
#include "compiler/manifest.h"
#include "expect.h"

namespace {

// An origin passes only if every byte is a letter, a digit or one of `.`, `-`, `:` and `/`. That
// leaves out spaces, quotes, `;` and `,`, which could end a source or a directive. The empty
// string is turned away first, since all_of holds for an empty range.
bool plain_source(std::string_view origin) {
  if (origin.empty()) return false;
  return std::all_of(origin.begin(), origin.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':' || c == '/';
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const vell::Analysis analysis = vell::analyse(source, vell::Registry::shared_builtin());
  const vell::Manifest manifest = vell::build_manifest(analysis.document, vell::count_lines(source));
  for (const std::string& origin : manifest.network) VELL_EXPECT(origin == "self" || plain_source(origin));
  for (const std::string& origin : manifest.image_origins) VELL_EXPECT(plain_source(origin));
  for (const vell::ManifestRequest& request : manifest.requests) {
    // A request may have no origin; one that names an origin must find it in the network list,
    // which the policy is checked against below.
    VELL_EXPECT(request.origin.empty() ||
                std::find(manifest.network.begin(), manifest.network.end(), request.origin) != manifest.network.end());
  }
  VELL_EXPECT(std::is_sorted(manifest.network.begin(), manifest.network.end()));
  for (std::string_view backend : {"html", "html-cdn"}) {
    const std::string csp = vell::build_csp(manifest, backend);
    // Eight directives are separated by seven semicolons, with none after the last, so a URL that
    // smuggled in one more would make the count eight.
    VELL_EXPECT(std::count(csp.begin(), csp.end(), ';') == 7);
    // In a header a comma would split the value into two policies.
    VELL_EXPECT(csp.find(',') == std::string::npos);
  }
  return 0;
}
