/*
 * Checks the builtin registry's one-time load, the independence of its copies, the fault raised
 * for broken embedded text, and the plain lookups. The concurrency test needs a process in which
 * nothing has touched the registry yet, so it forks and executes this binary again, with an
 * environment variable telling the child to run the real body. The other tests run in any order,
 * since they change only their own copies.
 */
#include "registry/lib.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace vell {
namespace {

// The threads must be the first users of the builtin registry, so the test
// re-runs itself alone in a fresh process of this program.
TEST(Builtin, ConcurrentFirstUsersShareOneLoad) {
  // Without this marker the child would fork again in turn, without end.
  if (std::getenv("VELL_REGISTRY_FRESH") == nullptr) {
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      setenv("VELL_REGISTRY_FRESH", "1", 1);
      // Replacing the process image matters: a plain fork would inherit statics that earlier tests
      // may already have initialised.
      execl("/proc/self/exe", "registry_tests",
            "--gtest_filter=Builtin.ConcurrentFirstUsersShareOneLoad", static_cast<char*>(nullptr));
      // Reached only when execl fails; 127 then fails the parent's exit status check, and _exit
      // skips the exit handlers inherited from the parent.
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return;
  }
  constexpr int threads = 16;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      ++ready;
      // Spin until all 16 threads are running, so that their first calls overlap.
      while (ready.load() < threads) {
      }
      Registry r = t % 2 == 0 ? Registry::builtin() : Registry::core();
      // Even threads take the full set of 49 tags, odd ones the 44 left once App-level tags are
      // dropped.
      size_t expected = t % 2 == 0 ? 49 : 44;
      const ComponentDef* btn = r.get("btn");
      if (r.components.size() != expected || btn == nullptr || btn->kind != Kind::Control) {
        ++wrong;
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Builtin, CopiesAreIndependent) {
  Registry a = Registry::builtin();
  // If builtin() handed out shared state, b would hold 48 entries and the edited card.
  a.components.erase("btn");
  a.components["card"].doc = "changed";
  Registry b = Registry::builtin();
  EXPECT_EQ(b.components.size(), 49u);
  EXPECT_NE(b.get("btn"), nullptr);
  EXPECT_NE(b.get("card")->doc, "changed");
}

TEST(Builtin, BrokenEmbeddedTextIsAnInternalFault) {
  try {
    // The entry lacks a doc, so the message must name that field and its line.
    builtin_from("{\"components\": [{\"name\": \"x\", \"kind\": \"text\"}]}");
    FAIL() << "no fault";
  } catch (const InternalFault& fault) {
    std::string what = fault.what();
    std::string prefix = "crates/vell-registry/components.json is checked by a test: ";
    EXPECT_EQ(what.substr(0, prefix.size()), prefix);
    EXPECT_NE(what.find("doc"), std::string::npos) << what;
    EXPECT_NE(what.find("line 1"), std::string::npos) << what;
  }
  Registry ok = builtin_from("{\"components\": []}");
  EXPECT_TRUE(ok.components.empty());
}

TEST(Lookup, GetAndKindAreByteExact) {
  Registry r = Registry::builtin();
  ASSERT_NE(r.get("btn"), nullptr);
  EXPECT_EQ(r.get("btn")->name, "btn");
  EXPECT_EQ(r.get("Btn"), nullptr);
  EXPECT_EQ(r.get(""), nullptr);
  EXPECT_EQ(r.kind_of("p"), Kind::Text);
  EXPECT_EQ(r.kind_of("paragraph"), std::nullopt);
  EXPECT_EQ(r.kind_of("list"), Kind::Repeater);
  // A tag in the full set but not in core, as here, is one whose level is App.
  EXPECT_EQ(Registry::core().kind_of("list"), std::nullopt);
  EXPECT_NE(r.get("modal"), nullptr);
  EXPECT_EQ(Registry::core().get("modal"), nullptr);
}

TEST(Lookup, Describe) {
  Registry r = Registry::builtin();
  EXPECT_EQ(r.describe({"btn", "nosuchtag", "h"}),
            "btn (Control) \u2014 Button. First positional is the label; `>` gives the action.\n"
            "h (Text) \u2014 Section heading.\n");
  EXPECT_EQ(r.describe({}), "");
  EXPECT_EQ(r.describe({"nosuchtag"}), "");
  EXPECT_EQ(r.describe({"col", "col"}),
            "col (Container) \u2014 Vertical layout.\ncol (Container) \u2014 Vertical layout.\n");
  EXPECT_EQ(Registry::core().describe({"modal", "p"}), "p (Text) \u2014 Paragraph of prose.\n");
}

TEST(Lookup, KindNames) {
  EXPECT_EQ(kind_name(Kind::Container), "Container");
  EXPECT_EQ(kind_name(Kind::Text), "Text");
  EXPECT_EQ(kind_name(Kind::Control), "Control");
  EXPECT_EQ(kind_name(Kind::Field), "Field");
  EXPECT_EQ(kind_name(Kind::Repeater), "Repeater");
}

TEST(Lookup, ComponentElement) {
  struct Case {
    std::optional<std::string> element;
    bool component;
  };
  // The first code point decides, not the first byte: c3 84 decodes to U+00C4, upper case, and c3
  // a4 to U+00E4, lower case.
  const Case cases[] = {
      {std::nullopt, false},
      {"div", false},
      {"", false},
      {"DataGrid", true},
      {"X", true},
      {"\xc3\x84rger", true},   // Ä: upper case beyond ASCII
      {"\xc3\xa4rger", false},  // ä
      {"9Lives", false},
      {"\xce\xa9mega", true},   // Ω
      {"\xff", false},          // malformed byte
  };
  for (const Case& c : cases) {
    ComponentDef def;
    def.element = c.element;
    EXPECT_EQ(is_component_element(def), c.component) << c.element.value_or("<absent>");
  }
}

}  // namespace
}  // namespace vell
