// The capability manifest of a document and its Content-Security-Policy.
#include "compiler/manifest.h"

#include <algorithm>
#include <utility>

#include "codegen/html/page.h"
#include "codegen/lib.h"
#include "ast/walk.h"
#include "registry/lib.h"

namespace vell {

namespace {

bool is_mutating(std::string_view method) { return !method.empty() && method != "GET" && method != "HEAD"; }

// The origin of an image the page itself shows, when it is another host's:
// a source bound to state is only known at run time, and the page's own
// origin and data: addresses are allowed anyway.
void add_image_origin(const Node& node, Manifest& manifest) {
  const Value* src = find_attr(node, "src");
  if (src == nullptr || (src->kind != Value::Kind::Str && src->kind != Value::Kind::Word)) return;
  std::string origin = origin_of(src->text);
  if (origin.empty() || origin == "self") return;
  manifest.image_origins.push_back(std::move(origin));
}

void join_sources(std::string& out, std::string_view directive, const std::vector<std::string>& sources) {
  out += directive;
  for (const std::string& source : sources) {
    out += ' ';
    out += source;
  }
}

}  // namespace

bool has_action(const Node& node) {
  bool found = false;
  std::vector<const Node*> stack{&node};
  while (!stack.empty() && !found) {
    const Node* current = stack.back();
    stack.pop_back();
    found = !current->actions.empty();
    for (const Node& child : current->children) stack.push_back(&child);
  }
  return found;
}

void collect_tag_capabilities(std::span<const Node> nodes, Manifest& manifest) {
  const Registry& registry = Registry::shared_builtin();
  walk_preorder(nodes, [&](const Node& node) {
    if (tag_is(node, "js")) {
      manifest.script = true;
      ++manifest.escapes.js;
      return;
    }
    if (tag_is(node, "raw")) {
      manifest.raw_markup = true;
      ++manifest.escapes.raw;
      return;
    }
    if (tag_is(node, "img")) add_image_origin(node, manifest);
    const ComponentDef* def = registry.get(node.tag);
    if (def == nullptr) return;
    if (def->level == Level::App) manifest.app_tag = true;
    const Capabilities& caps = def->capabilities;
    if (!caps.needs_runtime && !caps.network && !caps.storage) return;
    if (caps.storage) manifest.storage = true;
    const bool listed = std::any_of(manifest.components.begin(), manifest.components.end(),
                                    [&](const ManifestComponent& c) { return c.tag == node.tag; });
    if (!listed) manifest.components.push_back({std::string(node.tag), caps.needs_runtime, caps.network, caps.storage});
  });
}

Manifest build_manifest(const Document& document, uint64_t lines) {
  Manifest manifest;
  manifest.page = document.page ? document.page->name : "Page";

  for (const Resource& resource : document.resources) {
    manifest.requests.push_back({std::string(resource.method.empty() ? std::string_view("GET") : resource.method.view()),
                                 std::string(resource.url), origin_of(resource.url), std::string(resource.name),
                                 false});
    for (const Mutation& mutation : resource.mutations) {
      manifest.requests.push_back({mutation.method, mutation.url, origin_of(mutation.url),
                                   resource.name + "." + mutation.name, is_mutating(mutation.method)});
    }
  }
  for (const ManifestRequest& request : manifest.requests) {
    if (!request.origin.empty()) manifest.network.push_back(request.origin);
  }
  sort_distinct(manifest.network);

  collect_tag_capabilities(document.nodes, manifest);
  sort_distinct(manifest.image_origins);

  // An app-level tag is outside the core vocabulary, so a document that
  // uses one needs "app" even without state or actions.
  const bool app = !document.states.empty() || !document.resources.empty() || !document.effects.empty() ||
                   manifest.script || manifest.app_tag ||
                   std::any_of(document.nodes.begin(), document.nodes.end(), has_action);
  if (app) manifest.level = "app";

  if (lines != 0) {
    manifest.escapes.share_of_lines =
        static_cast<float>(manifest.escapes.js + manifest.escapes.raw) / static_cast<float>(lines);
  }
  return manifest;
}

std::string build_csp(const Manifest& manifest, std::string_view backend) {
  // html-cdn pages load the stylesheet generator from the CDN, and that
  // script writes the styles it generates into an inline <style>: the
  // policy must allow both, or the page it describes arrives unstyled.
  const bool cdn = backend == "html-cdn";
  const bool inline_styles = backend == "html" || backend == "mcp-ui" || cdn;

  std::string csp = "default-src 'none'; ";
  if (manifest.network.empty()) {
    csp += "connect-src 'none'";
  } else {
    csp += "connect-src";
    for (const std::string& origin : manifest.network) {
      csp += ' ';
      csp += origin == "self" ? std::string_view("'self'") : std::string_view(origin);
    }
  }
  // 'none' stands alone: beside another source a browser ignores it.
  const bool own_script = manifest.level != "core" || manifest.script;
  csp += "; script-src";
  if (own_script) csp += " 'self'";
  if (cdn) {
    csp += ' ';
    csp += origin_of(play_cdn_address());
  } else if (!own_script) {
    csp += " 'none'";
  }
  csp += inline_styles ? "; style-src 'unsafe-inline'; " : "; style-src 'self'; ";
  join_sources(csp, "img-src 'self' data:", manifest.image_origins);
  csp += "; form-action 'none'; frame-ancestors 'none'; base-uri 'none'";
  return csp;
}

}  // namespace vell
