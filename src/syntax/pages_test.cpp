#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "syntax/faults_testing.h"
#include "syntax/lib.h"
#include "syntax/pages.h"

namespace vell {
namespace {

using testing::huge_pages_on_request;
using testing::minor_faults;

TEST(PagedList, KeepsItsItemsAcrossTheMappedSizeBothWays) {
  // Growing from the heap into a mapping and shrinking back moves every
  // item across, and each room goes back to where it came from.
  PagedList<uint64_t> list;
  const size_t count = 3 * pages::mapped_list_bytes / sizeof(uint64_t);
  for (size_t i = 0; i < count; ++i) list.push_back(i * 7);
  if (pages::mapped(list.capacity() * sizeof(uint64_t))) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list.data()) % pages::huge_page, 0u);
  }
  PagedList<uint64_t> copy = list;
  list.resize(10);
  list.shrink_to_fit();
  for (size_t i = 0; i < 10; ++i) ASSERT_EQ(list[i], i * 7);
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(copy[i], i * 7);
  copy.clear();
  copy.shrink_to_fit();
  EXPECT_EQ(copy.capacity(), 0u);
}

TEST(PagedList, ALongPieceIsLexedAgainWithoutFaultingItsListsIn) {
  if (!pages::mapped(pages::mapped_list_bytes) || !huge_pages_on_request()) {
    GTEST_SKIP() << "lists stay in the heap here";
  }
  // One data directive whose mutations make a single piece of 200,000
  // lines: its token and line lists are tens of megabytes, which the heap
  // hands back after each call, so each call faulted them in by small page.
  std::string source = "page P\ndata r:T[] GET /api/r\n";
  for (int i = 0; i < 200'000; ++i) source += "  m" + std::to_string(i) + " POST /api/r\n";
  { LexResult first = lex(source); }
  const long before = minor_faults();
  LexResult again = lex(source);
  const long faults = minor_faults() - before;
  ASSERT_EQ(again.lines.size(), 200'002u);
  // In small pages the lists alone are over 9,000 faults.
  EXPECT_LT(faults, 2'000) << "lines " << again.lines.capacity() << ", tokens " << again.tokens.capacity();
}

}  // namespace
}  // namespace vell
