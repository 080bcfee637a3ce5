#include "compiler/fix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/analysis.h"

namespace vell {
namespace {

using Codes = std::vector<std::string>;

Diagnostic suggesting(std::string suggestion) {
  Diagnostic d = diag_static(Code::VELL0030, "m", Span{});
  d.suggestion = std::move(suggestion);
  return d;
}

TEST(IsMechanical, WhatQualifies) {
  EXPECT_FALSE(is_mechanical(diag_static(Code::VELL0030, "m", Span{})));
  EXPECT_TRUE(is_mechanical(suggesting("")));
  EXPECT_TRUE(is_mechanical(suggesting("btn")));
  EXPECT_TRUE(is_mechanical(suggesting("a\rb")));
  EXPECT_FALSE(is_mechanical(suggesting("btn aria=\"\u2026\"")));
  EXPECT_FALSE(is_mechanical(suggesting("a\nb")));
  EXPECT_TRUE(is_mechanical(suggesting("a...b")));  // three dots are not the ellipsis
}

TEST(ApplyEdits, OrderOverlapAndGuards) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Edit> edits;
    std::string want;
    Codes codes;
  };
  const Case cases[] = {
      {"from the end towards the start", "abc def",
       {{"X", 0, 1, "A"}, {"Y", 4, 5, "B"}}, "Xbc Yef", {"B", "A"}},
      {"two inserts at one offset: the later one lands in front", "ab",
       {{"1", 1, 1, "A"}, {"2", 1, 1, "B"}}, "a21b", {"A", "B"}},
      {"an edit may end where the last one starts", "abcd",
       {{"X", 2, 4, "A"}, {"Y", 0, 2, "B"}}, "YX", {"A", "B"}},
      {"an overlapping edit is skipped", "abcd",
       {{"X", 2, 4, "A"}, {"Y", 1, 3, "B"}}, "abX", {"A"}},
      {"joining what white space separates", "a b", {{"ab", 0, 3, "A"}}, "a b", {}},
      {"keeping a blank", "a b", {{"a  b", 0, 3, "A"}}, "a  b", {"A"}},
      {"deleting across a blank", "x y", {{"", 0, 3, "A"}}, "x y", {}},
      {"deleting a word", "xy z", {{"", 0, 2, "A"}}, " z", {"A"}},
      {"a non-breaking space is white space too", "a\u00a0b", {{"ab", 0, 4, "A"}}, "a\u00a0b", {}},
      {"past the end", "ab", {{"X", 1, 3, "A"}, {"Y", 3, 3, "B"}}, "ab", {}},
      {"start after end", "abc", {{"X", 2, 1, "A"}}, "abc", {}},
      {"the ends of the text are always boundaries", "ab", {{"<", 0, 0, "A"}, {">", 2, 2, "B"}}, "<ab>",
       {"B", "A"}},
      {"inside a character", "\u00e9t\u00e9", {{"e", 1, 2, "A"}, {"E", 0, 2, "B"}}, "Et\u00e9", {"B"}},
  };
  for (const Case& c : cases) {
    Codes codes;
    EXPECT_EQ(apply_edits(c.text, c.edits, codes), c.want) << c.name;
    EXPECT_EQ(codes, c.codes) << c.name;
  }
}

TEST(FixSource, NoRoundsNoSuggestionsNothingApplicable) {
  const std::string broken = "page A\nbuton Save\n";
  const FixResult none = fix_source(broken, 0);
  EXPECT_EQ(none.text, broken);
  EXPECT_TRUE(none.codes.empty());
  EXPECT_EQ(none.rounds, 0u);
  // Diagnostics without a suggestion, or only with one holding "…".
  for (const char* source : {"page A\nzzzzzzzz\n", "page A\nbtn\n"}) {
    const FixResult got = fix_source(source, 3);
    EXPECT_EQ(got.text, source);
    EXPECT_EQ(got.rounds, 0u) << source;
  }
}

TEST(FixSource, RoundsReanalyseAndListCodesFromTheEnd) {
  // One round mends the tag and the modifier, end first; the next finds nothing.
  const FixResult simple = fix_source("page A\nbuton Save\ncard primry\n", 3);
  EXPECT_EQ(simple.text, "page A\nbtn Save\ncard primary\n");
  EXPECT_EQ(simple.codes, (Codes{"VELL0031", "VELL0030"}));
  EXPECT_EQ(simple.rounds, 1u);
  // The surplus-words rewrite spans the line and overlaps the modifier's
  // edit: it waits for the next round, against the mended line.
  const FixResult overlap = fix_source("page A\ntier primry Pro 29 per month\n", 3);
  EXPECT_EQ(overlap.text, "page A\ntier primary \"Pro\" \"29\" \"per month\"\n");
  EXPECT_EQ(overlap.codes, (Codes{"VELL0031", "VELL0099"}));
  EXPECT_EQ(overlap.rounds, 2u);
  // With one round only the first step is taken.
  const FixResult one = fix_source("page A\ntier primry Pro 29 per month\n", 1);
  EXPECT_EQ(one.text, "page A\ntier primary Pro 29 per month\n");
  EXPECT_EQ(one.rounds, 1u);
}

// A def body's line is reported at the body, once for all its copies. A
// copy whose line took a call's argument for a parameter is not rebuilt:
// the rewrite would write the argument over `{a}` and change the def for
// every call. A line with no parameter in it is rewritten, once.
TEST(FixSource, ADefBodyLineIsRewrittenOnlyAsWritten) {
  const std::string with_param = "page P\ndef w a\n  btn Go {a} foo\nw x1\nw {a}\n";
  const FixResult kept = fix_source(with_param, 3);
  EXPECT_EQ(kept.text, with_param);
  EXPECT_TRUE(kept.codes.empty());
  const FixResult mended = fix_source("page P\ndef w\n  btn Go foo\nw\nw\n", 3);
  EXPECT_EQ(mended.text, "page P\ndef w\n  btn \"Go foo\"\nw\nw\n");
  EXPECT_EQ(mended.codes, (Codes{"VELL0099"}));
}

TEST(FixSource, ARoundWhoseEditsAreAllSkippedStillCounts) {
  // The unknown tag starts with a stray continuation byte, so its span
  // starts inside a character and the edit cannot go in.
  const std::string source = "page A\n\x80" "btn Save\n";
  bool suggested = false;
  for (const Diagnostic& d : analyse_builtin(source).diagnostics) suggested = suggested || is_mechanical(d);
  ASSERT_TRUE(suggested);
  const FixResult got = fix_source(source, 3);
  EXPECT_EQ(got.text, source);
  EXPECT_TRUE(got.codes.empty());
  EXPECT_EQ(got.rounds, 1u);
}

TEST(FixSource, TabsBecomeSpaces) {
  const FixResult got = fix_source("page A\ncard\n\tbtn Save\n", 3);
  EXPECT_EQ(got.text, "page A\ncard\n  btn Save\n");
  EXPECT_EQ(got.codes, Codes{"VELL0001"});
}

}  // namespace
}  // namespace vell

namespace vell {
namespace {

uint64_t errors_of(const std::string& text) {
  uint64_t n = 0;
  for (const Diagnostic& d : analyse_builtin(text).diagnostics) n += d.severity == Severity::Error;
  return n;
}

const std::string kFencedReply = "Here you go:\n```vell\npage A\nbuton Save\n```\nHope this helps!";

TEST(RepairSource, AFencedReplyIsRepairedFromItsBody) {
  const RepairResult got = repair_source(kFencedReply, 3);
  EXPECT_EQ(got.text, "page A\n\nbtn Save\n");
  EXPECT_EQ(got.applied, Codes{"VELL0030"});
  EXPECT_EQ(got.rounds, 1u);
  EXPECT_TRUE(got.fenced);
  EXPECT_EQ(got.rules_dropped, 0u);
  EXPECT_EQ(got.tail_lines_dropped, 0u);
  EXPECT_TRUE(got.reformatted);
  EXPECT_EQ(got.errors_before, errors_of(kFencedReply));
  EXPECT_EQ(got.errors_after, 0u);
  EXPECT_EQ(got.diagnostics.size(), analyse_builtin(got.text).diagnostics.size());
  // Without rounds the sanitize and format steps still run.
  const RepairResult unfixed = repair_source(kFencedReply, 0);
  EXPECT_EQ(unfixed.text, "page A\n\nbuton Save\n");
  EXPECT_TRUE(unfixed.applied.empty());
  EXPECT_EQ(unfixed.rounds, 0u);
  EXPECT_TRUE(unfixed.fenced);
  EXPECT_EQ(unfixed.errors_after, 1u);
}

TEST(RepairSource, AFormattedCleanPageComesBackAsItWas) {
  const std::string page = "page A\n\ncard\n  btn Save\n";
  const RepairResult got = repair_source(page, 3);
  EXPECT_EQ(got.text, page);
  EXPECT_FALSE(got.reformatted);
  EXPECT_FALSE(got.fenced);
  EXPECT_TRUE(got.applied.empty());
  EXPECT_EQ(got.errors_before, 0u);
  EXPECT_EQ(got.errors_after, 0u);
}

TEST(RepairSource, AFixThatRaisesTheCountIsUndoneWhole) {
  // `badge` takes no children: mending the tag reveals two child errors.
  const std::string page = "badg New\n  text a\n  text b\n";
  ASSERT_EQ(errors_of("badge New\n  text a\n  text b\n"), 2u);
  const RepairResult got = repair_source(page, 3);
  EXPECT_EQ(got.text, page);
  EXPECT_TRUE(got.applied.empty());
  EXPECT_EQ(got.rounds, 0u);
  EXPECT_EQ(got.errors_before, 1u);
  EXPECT_EQ(got.errors_after, 1u);
}

// The fence's body alone reads states declared outside it, so sanitizing
// raises the count and is discarded. The budget stays the source's own: the
// fix below it would raise the count to the sanitized text's and must not
// be kept.
TEST(RepairSource, ADiscardedSanitizeLeavesTheBudgetAtTheSourcesCount) {
  const std::string page =
      "page A\nstate count=0\n```\np {count}\np {count}\np {count}\np {count}\n```\n"
      "badg New\n  text a\n  text b\n";
  const RepairResult got = repair_source(page, 3);
  EXPECT_EQ(got.errors_before, 3u);
  EXPECT_EQ(got.errors_after, 3u);
  EXPECT_FALSE(got.fenced);
  EXPECT_EQ(got.rules_dropped, 0u);
  EXPECT_EQ(got.tail_lines_dropped, 0u);
  EXPECT_TRUE(got.applied.empty());
  EXPECT_EQ(got.rounds, 0u);
  // The formatting alone is kept: one blank line before the first element.
  EXPECT_EQ(got.text,
            "page A\nstate count=0\n\n```\np {count}\np {count}\np {count}\np {count}\n```\n"
            "badg New\n  text a\n  text b\n");
  EXPECT_TRUE(got.reformatted);
}

}  // namespace
}  // namespace vell
