#include "compiler/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/analysis.h"
#include "compiler/compile.h"

namespace vell {
namespace {

Manifest manifest_of(std::string_view source) {
  return build_manifest(analyse_builtin(source).document, count_lines(source));
}

TEST(BuildCsp, DirectivesPerBackend) {
  Manifest core;
  const std::string head = "default-src 'none'; connect-src 'none'; ";
  const std::string tail = "; img-src 'self' data:; form-action 'none'; frame-ancestors 'none'; base-uri 'none'";
  EXPECT_EQ(build_csp(core, "html"), head + "script-src 'none'; style-src 'unsafe-inline'" + tail);
  EXPECT_EQ(build_csp(core, "mcp-ui"), head + "script-src 'none'; style-src 'unsafe-inline'" + tail);
  EXPECT_EQ(build_csp(core, "html-fragment"), head + "script-src 'none'; style-src 'self'" + tail);
  EXPECT_EQ(build_csp(core, "no such backend"), head + "script-src 'none'; style-src 'self'" + tail);
  // The CDN page runs the CDN's script, which writes an inline <style>;
  // 'none' would be ignored beside a source, so it is left out.
  EXPECT_EQ(build_csp(core, "html-cdn"),
            head + "script-src https://cdn.tailwindcss.com; style-src 'unsafe-inline'" + tail);
  EXPECT_EQ(build_csp(core, "HTML-CDN"), head + "script-src 'none'; style-src 'self'" + tail);

  Manifest app;
  app.level = "app";
  EXPECT_EQ(build_csp(app, "html-cdn"),
            head + "script-src 'self' https://cdn.tailwindcss.com; style-src 'unsafe-inline'" + tail);
  Manifest scripted;
  scripted.script = true;  // script alone, at whatever level, gets 'self'
  EXPECT_EQ(build_csp(scripted, "react"), head + "script-src 'self'; style-src 'self'" + tail);

  Manifest networked;
  networked.network = {"https://api.example", "self"};
  networked.image_origins = {"https://a.example", "img.example"};
  EXPECT_EQ(build_csp(networked, "wc"),
            "default-src 'none'; connect-src https://api.example 'self'; script-src 'none'; style-src 'self'; "
            "img-src 'self' data: https://a.example img.example; form-action 'none'; frame-ancestors 'none'; "
            "base-uri 'none'");
}

TEST(BuildManifest, ShareInSinglePrecision) {
  EXPECT_EQ(manifest_of("").escapes.share_of_lines, 0.0f);
  EXPECT_EQ(manifest_of("js\n  a()\nh1 A\np B\n").escapes.share_of_lines, 0.25f);
  // Divided as floats, not as doubles narrowed afterwards.
  const Manifest third = manifest_of("raw html\n  <b>x</b>\nh1 A");
  EXPECT_EQ(third.escapes.raw, 1u);
  EXPECT_EQ(third.escapes.share_of_lines, 1.0f / 3.0f);
  EXPECT_EQ(static_cast<double>(third.escapes.share_of_lines), 0.3333333432674408);
}

// A tree as deep as a long indented source: walked with a stack, the
// bottom is reached.
TEST(ManifestWalks, ReachTheBottomOfADeepTree) {
  std::vector<Node> nodes(1);
  Node* at = &nodes[0];
  at->tag = "card";
  for (int i = 0; i < 10000; ++i) {
    at->children = List<Node>::with_size(1);
    at = &at->children[0];
    at->tag = i % 2 == 0 ? Text("stack") : Text("card");
  }
  EXPECT_FALSE(has_action(nodes[0]));
  at->actions.push_back("n++");
  EXPECT_TRUE(has_action(nodes[0]));
  at->tag = "js";
  Manifest manifest;
  collect_tag_capabilities(nodes, manifest);
  EXPECT_TRUE(manifest.script);
  EXPECT_EQ(manifest.escapes.js, 1u);
  EXPECT_TRUE(manifest.components.empty());
}

}  // namespace
}  // namespace vell
