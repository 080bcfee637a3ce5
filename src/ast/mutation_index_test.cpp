#include "ast/mutation_index.h"
#include "ast/text_testing.h"

#include <gtest/gtest.h>

#include <string>

#include "ast/decl_index.h"

namespace vell {
namespace {

Mutation mutation(std::string name, std::string url) {
  Mutation m;
  m.name = std::move(name);
  m.method = "POST";
  m.url = std::move(url);
  return m;
}

Resource resource(std::string name, PagedList<Mutation> mutations) {
  Resource r;
  r.name = kept_text(name);
  r.ty = "T[]";
  r.url = "/api/r";
  r.mutations = std::move(mutations);
  return r;
}

TEST(MutationIndex, AnswersAsTheScanOfTheResourcesOwnListDoes) {
  Document d;
  d.resources = {resource("a", {mutation("add", "/a/1"), mutation("del", "/a/{id}"), mutation("add", "/a/2")}),
                 resource("b", {mutation("add", "/b")}),
                 resource("empty", {}),
                 // A second resource of the name keeps mutations of its own.
                 resource("a", {mutation("later", "/a/3")})};
  const DeclIndex index(d);
  const Resource& a = d.resources[0];
  const Resource& b = d.resources[1];
  struct Case {
    const Resource* resource;
    std::string_view name;
    const Mutation* want;
  };
  const Case cases[] = {
      {&a, "add", &a.mutations[0]},  // the first of a name declared twice
      {&a, "del", &a.mutations[1]},
      {&b, "add", &b.mutations[0]},  // the same name in another resource is its own
      {&a, "later", nullptr},        // only the resource asked of answers
      {&d.resources[3], "later", &d.resources[3].mutations[0]},
      {&d.resources[2], "add", nullptr},
      {&a, "Add", nullptr},
      {&a, "", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.mutation(*c.resource, c.name), c.want) << c.resource->name << "." << c.name;
  }
}

}  // namespace
}  // namespace vell
