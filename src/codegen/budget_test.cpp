/*
 * Checks how the limit is derived, that a spent budget stays spent, and how the error reads.
 */
#include "codegen/budget.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vell {
namespace {

TEST(OutputBudget, SixtyFourBytesPerSourceByteAndSixteenMebibytes) {
  EXPECT_EQ(OutputBudget::for_source(0).limit(), uint64_t{16} << 20);
  EXPECT_EQ(OutputBudget::for_source(1000).limit(), 64000u + (uint64_t{16} << 20));
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  // Half the range times 64 would overflow, so the limit saturates.
  EXPECT_EQ(OutputBudget::for_source(most / 2).limit(), most);
  EXPECT_EQ(OutputBudget().limit(), most);
}

TEST(OutputBudget, OnceSpentStaysSpent) {
  OutputBudget budget(10);
  // Exactly the limit still fits; one byte more spends the budget.
  EXPECT_TRUE(budget.fits(10));
  EXPECT_FALSE(budget.exceeded());
  EXPECT_FALSE(budget.fits(11));
  // Even zero bytes are refused now, because the flag is never reset.
  EXPECT_FALSE(budget.fits(0));
  EXPECT_TRUE(budget.exceeded());
}

TEST(OutputBudget, Message) {
  const Diagnostic d = output_too_large("html", 123, Span{0, 6, 1, 1});
  EXPECT_EQ(d.code(), "VELL0030");
  EXPECT_EQ(d.severity, Severity::Error);
  EXPECT_EQ(d.message, "`html` backend: the output would exceed 123 bytes");
  EXPECT_FALSE(d.help);
  EXPECT_EQ(d.span, (Span{0, 6, 1, 1}));
}

}  // namespace
}  // namespace vell
