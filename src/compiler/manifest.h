// What a document will do once generated (requests and their origins,
// script, raw markup, runtime-bound tags, the level it needs) and the
// Content-Security-Policy that allows exactly that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/lib.h"

namespace vell {

struct ManifestRequest {
  std::string method;
  std::string url;     // as written, `{name}` placeholders included
  std::string origin;  // origin_of(url): "self", a plain origin, or "" when it cannot be placed
  std::string from;    // "tasks" or "tasks.add"
  bool mutating = false;
};

struct ManifestComponent {
  std::string tag;
  bool needs_runtime = false;
  bool network = false;
  bool storage = false;
};

struct ManifestEscapes {
  uint64_t js = 0;
  uint64_t raw = 0;
  float share_of_lines = 0;  // (js + raw) / lines, in single precision
};

struct Manifest {
  std::string page;
  std::string level = "core";       // the lowest level the document needs
  std::vector<std::string> network;  // distinct non-empty origins, ascending bytes
  std::vector<ManifestRequest> requests;
  bool script = false;
  bool raw_markup = false;
  bool storage = false;
  ManifestEscapes escapes;
  std::vector<ManifestComponent> components;  // first occurrence order

  // Read by the level rule and the policy, never reported on their own: a
  // tag that only the app vocabulary has, and the distinct origins of the
  // page's own absolute image sources, ascending.
  bool app_tag = false;
  std::vector<std::string> image_origins;
};

// `lines` counts the source as the caller received it.
Manifest build_manifest(const Document& document, uint64_t lines);

// Fills script, raw_markup, storage, the escape counts, components, app_tag
// and image_origins (as found, repeats kept) from the trees, looking every tag up in the
// builtin registry.
void collect_tag_capabilities(std::span<const Node> nodes, Manifest& manifest);

// The node or one below it has an action.
bool has_action(const Node& node);

// The policy for the manifest's document compiled with `backend` (any text).
std::string build_csp(const Manifest& manifest, std::string_view backend);

}  // namespace vell
