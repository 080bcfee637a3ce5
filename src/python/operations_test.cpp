#include "python/operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "python/json.h"

namespace vell::python {
namespace {

const std::string level_tail =
    ": expected \"core\" (markup only — no state, data, actions or js) or \"app\" (the full vocabulary)";

TEST(ParseLevel, AppAndCore) {
  auto app = parse_level("app");
  ASSERT_TRUE(std::holds_alternative<const Registry*>(app));
  EXPECT_EQ(std::get<const Registry*>(app)->level, Level::App);
  EXPECT_EQ(std::get<const Registry*>(app)->components.size(), 49u);
  EXPECT_NE(std::get<const Registry*>(app)->get("modal"), nullptr);

  auto core = parse_level("core");
  ASSERT_TRUE(std::holds_alternative<const Registry*>(core));
  EXPECT_EQ(std::get<const Registry*>(core)->level, Level::Core);
  EXPECT_EQ(std::get<const Registry*>(core)->get("modal"), nullptr);
}

TEST(ParseLevel, RefusedValuesAreQuotedAsGiven) {
  struct Case {
    std::string level;
    std::string quoted;
  };
  const Case cases[] = {
      {"Core", "\"Core\""},
      {" app", "\" app\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("t\tn\nr\r\0", 7), "\"t\\tn\\nr\\r\\0\""},
  };
  for (const Case& c : cases) {
    auto result = parse_level(c.level);
    ASSERT_TRUE(std::holds_alternative<ValueError>(result)) << c.quoted;
    EXPECT_EQ(std::get<ValueError>(result).message, "unknown level " + c.quoted + level_tail);
  }
}

TEST(CheckJson, LexerDiagnostics) {
  Registry registry = Registry::builtin();
  EXPECT_EQ(check_json("page Home\n", registry).view(), "[]");
  EXPECT_EQ(check_json("page Home\ncard\n\tp Hi\n", registry).view(),
            "[{\"code\":\"VELL0001\",\"column\":1,\"end\":16,\"help\":\"VELL indentation is spaces only, 2 per level\","
            "\"line\":3,\"message\":\"tabs are not allowed for indentation\",\"severity\":\"error\",\"start\":15,"
            "\"suggestion\":\"  \"}]");
}

// The result as a tree of JSON values, written by the general writer.
std::string reference_compile_json(std::string_view source, std::string_view backend) {
  Compiled compiled = compile_source(source, CompileOptions{std::string(backend), Registry::builtin()});
  json::Array files;
  for (OutputFile& file : compiled.files) {
    json::Object object;
    object.set("contents", json::Value(std::move(file.contents)));
    object.set("path", json::Value(std::move(file.path)));
    files.emplace_back(std::move(object));
  }
  json::Object result;
  result.set("diagnostics", json::diagnostics_value(compiled.diagnostics));
  result.set("files", json::Value(std::move(files)));
  return json::to_string(json::Value(std::move(result)));
}

// Small results stay in the heap, long ones (past a megabyte) get a block
// of their own; both are the same bytes as the general writer's.
TEST(CompileJson, SameAsTheGeneralWriter) {
  std::string long_page = "page Long title=\"A \\ \u201cpage\u201d\"\nstate n=0\n";
  for (int i = 0; i < 6000; ++i) {
    long_page += "card \"Card " + std::to_string(i) + "\"\n  p Text with \"quotes\", \\ and \u2026 {n}\n";
  }
  const std::string cases[] = {
      "page Home\np Hi\n",
      "page Home\ncard\n\tp Hi\n",  // an error: no file
      "",
      long_page,
  };
  for (const std::string& source : cases) {
    for (std::string_view backend : {"html", "html-fragment", "react"}) {
      const Text text = compile_json(source, std::string(backend), Registry::builtin());
      EXPECT_EQ(text.view(), reference_compile_json(source, backend)) << backend << " " << source.size();
    }
  }
  EXPECT_GT(compile_json(long_page, "html", Registry::builtin()).view().size(), size_t{1} << 20);
}

TEST(Text, MovesKeepTheText) {
  Text big = Text::with_size(size_t{3} << 20);
  big.data()[0] = 'a';
  big.data()[(size_t{3} << 20) - 1] = 'z';
  Text moved = std::move(big);
  EXPECT_EQ(moved.view().size(), size_t{3} << 20);
  EXPECT_EQ(moved.view().front(), 'a');
  EXPECT_EQ(moved.view().back(), 'z');
  EXPECT_TRUE(big.view().empty());
  Text small = Text(std::string("abc"));
  small = std::move(moved);
  EXPECT_EQ(small.view().back(), 'z');
  EXPECT_EQ(Text::with_size(2).view().size(), 2u);
}

TEST(Text, RoomIsMappedOnlyWhenLargeAndShrinksToWhatWasWritten) {
  EXPECT_FALSE(Text::with_room(Text::mapped_bytes - 1));
  std::optional<Text> room = Text::with_room(size_t{64} << 20);
  ASSERT_TRUE(room);
  std::memcpy(room->data(), "abc", 3);
  room->shrink(3);
  EXPECT_EQ(room->view(), "abc");
  Text moved = std::move(*room);
  moved.shrink(10);  // never grows
  EXPECT_EQ(moved.view(), "abc");
}

// The pieces of a text, as piece_end cuts it.
std::vector<std::string_view> pieces_of(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (size_t at = 0; at < text.size();) {
    const size_t end = piece_end(text, at);
    EXPECT_GT(end, at);
    EXPECT_LE(end - at, piece_bytes);
    EXPECT_TRUE(end == text.size() || (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) << end;
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

TEST(PieceEnd, OtherCharactersStandInPiecesOfTheirOwn) {
  const std::string ascii(40000, 'a');
  EXPECT_EQ(pieces_of(ascii), (std::vector<std::string_view>{ascii.substr(0, piece_bytes),
                                                              ascii.substr(piece_bytes, piece_bytes),
                                                              ascii.substr(2 * piece_bytes)}));
  // A long ASCII run, a stretch of others with short runs between, a long
  // run, whose piece starts at the first aligned address in it.
  const std::string a(1000, 'a');
  const std::string b(300, 'b');
  const std::string others = "\xe2\x80\xa6 x \xc2\xa9";
  const std::string text = a + others + b + "\xe2\x80\x94";
  const uintptr_t run = reinterpret_cast<uintptr_t>(text.data()) + a.size() + others.size();
  const size_t lead = (alignof(size_t) - run % alignof(size_t)) % alignof(size_t);
  EXPECT_EQ(pieces_of(text), (std::vector<std::string_view>{a, others + b.substr(0, lead), b.substr(lead),
                                                              "\xe2\x80\x94"}));
  // The same where the others stand a few bytes apart all along: the run
  // after them is still found, at its first aligned address, whatever the
  // blocks it straddles, and runs on to the next of them.
  std::string chain;
  for (int i = 0; chain.size() < 3000; ++i) chain += " \xe2\x86\x92 r" + std::to_string(i);
  for (size_t shift = 0; shift < 16; ++shift) {
    const std::string dense_text = std::string(shift, '\xc3') + chain + b + chain;
    const std::string_view all(dense_text);
    // The run starts past the first chain's last arrow and ends before the
    // second chain's first.
    const size_t run = shift + chain.rfind('\x92') + 1;
    const uintptr_t run_at = reinterpret_cast<uintptr_t>(all.data()) + run;
    const size_t cut = run + (alignof(size_t) - run_at % alignof(size_t)) % alignof(size_t);
    const size_t next = shift + chain.size() + b.size() + 1;
    const std::vector<std::string_view> expected{all.substr(0, cut), all.substr(cut, next - cut), all.substr(next)};
    EXPECT_EQ(pieces_of(all), expected) << shift;
  }
  // An ASCII piece cut at the piece size ends where the next one starts
  // aligned, whatever the text's own alignment.
  const std::string shifted = "x" + ascii;
  const std::vector<std::string_view> cut = pieces_of(std::string_view(shifted).substr(1));
  ASSERT_GE(cut.size(), 2u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(cut[1].data()) % alignof(size_t), 0u);
  EXPECT_GT(cut[0].size(), piece_bytes - alignof(size_t));
  // A text of other characters throughout is cut at the piece size, at a
  // character's start, not into small pieces.
  std::string dense;
  while (dense.size() < 50000) dense += "\xe6\x97\xa5\xe6\x9c\xac <b>";
  const std::vector<std::string_view> pieces = pieces_of(dense);
  EXPECT_EQ(pieces.size(), 4u);
  EXPECT_GT(pieces[0].size(), piece_bytes - 4);
}

// What is let go is gone in whole pages, and the rest reads as written; a
// small text, in the heap, keeps everything.
TEST(Text, ReleasedPrefixLeavesTheRest) {
  const size_t size = size_t{7} << 20;
  Text big = Text::with_size(size);
  for (size_t i = 0; i < size; ++i) big.data()[i] = static_cast<char>('a' + i % 26);
  big.release_before(size_t{5} << 20 | 12345);
  const std::string_view rest = big.rest();
  ASSERT_LT(rest.size(), size - (size_t{3} << 20));  // at least three pages went
  ASSERT_GE(rest.size(), size - (size_t{5} << 20 | 12345));
  const size_t from = size - rest.size();
  for (size_t i = 0; i < rest.size(); i += 4093) {
    ASSERT_EQ(rest[i], static_cast<char>('a' + (from + i) % 26)) << i;
  }
  EXPECT_EQ(rest.back(), static_cast<char>('a' + (size - 1) % 26));
  big.release_before(size_t{2} << 20);  // earlier than before: nothing more
  EXPECT_EQ(big.rest().size(), rest.size());
  Text moved = std::move(big);
  EXPECT_EQ(moved.rest().size(), rest.size());
  Text small = Text(std::string("abc"));
  small.release_before(2);
  EXPECT_EQ(small.rest(), "abc");
}

// A long text kept in the heap (the findings of a page with an Error) lets
// its read pages go too, and what is not yet read stays as written.
TEST(Text, LongHeapTextLetsItsReadPagesGo) {
  const size_t size = size_t{7} << 20;
  std::string letters(size, ' ');
  for (size_t i = 0; i < size; ++i) letters[i] = static_cast<char>('a' + i % 26);
  Text heap{std::move(letters)};
  heap.release_before(size_t{5} << 20 | 12345);
  const std::string_view rest = heap.rest();
  ASSERT_LT(rest.size(), size - (size_t{4} << 20));
  ASSERT_GE(rest.size(), size - (size_t{5} << 20 | 12345));
  const size_t from = size - rest.size();
  for (size_t i = 0; i < rest.size(); i += 4093) {
    ASSERT_EQ(rest[i], static_cast<char>('a' + (from + i) % 26)) << i;
  }
  heap.release_before(size_t{1} << 20);  // earlier than before: nothing more
  EXPECT_EQ(heap.rest().size(), rest.size());
  Text moved = std::move(heap);
  EXPECT_EQ(moved.rest().size(), rest.size());
}

// A string read front to back gives back the whole pages read, which then
// read as zeros; what is not yet read stays as written, and a short string
// keeps everything.
TEST(ReleaseRead, HandsBackTheWholePagesRead) {
  const size_t size = size_t{6} << 20;
  std::string big(size, 'x');
  for (size_t i = 0; i < size; ++i) big[i] = static_cast<char>('a' + i % 26);
  const size_t read = size_t{3} << 20 | 777;
  const size_t released = release_read(big, 0, read);
#if defined(__linux__)
  EXPECT_EQ(big[size_t{2} << 20], '\0');
  EXPECT_LE(released, read);
  EXPECT_GT(released, read - 4096);
  // Less than a stretch more read: nothing more goes yet.
  EXPECT_EQ(release_read(big, released, read + 4096 * 3), released);
#endif
  for (size_t i = read; i < size; i += 4093) ASSERT_EQ(big[i], static_cast<char>('a' + i % 26)) << i;
  EXPECT_EQ(big[read - 1], static_cast<char>('a' + (read - 1) % 26));  // inside a page still in use
  EXPECT_EQ(big.back(), static_cast<char>('a' + (size - 1) % 26));
  std::string small(4096 * 4, 'y');
  EXPECT_EQ(release_read(small, 0, small.size()), 0u);
  EXPECT_EQ(small, std::string(4096 * 4, 'y'));
}

// What the interpreter refuses to decode is refused here too, and nothing
// else; a text that is refused has no pieces.
TEST(CutPieces, AgreesWithTheDecoder) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
      {"\xEF\xBF\xBD", true},                // U+FFFD itself
      {"\xC0\xAF", false},                   // overlong
      {"\xE0\x80\xAF", false},               // overlong
      {"\xED\xA0\x80", false},               // a surrogate
      {"\xF4\x90\x80\x80", false},           // past U+10FFFF
      {"\xF0\x9F\x98", false},               // cut short at the end
      {"a\xE2\x80" "b", false},              // cut short before ASCII
      {"\x80", false},                       // a lone continuation byte
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    const Pieces cut = cut_pieces(c.text);
    EXPECT_EQ(cut.utf8, c.valid) << testing::PrintToString(c.text);
    if (!c.valid) {
      EXPECT_TRUE(cut.ends.empty());
    }
  }
  // Past the fast scan's blocks, and a fault in a stretch after an ASCII piece.
  std::string longer(300, 'a');
  EXPECT_TRUE(cut_pieces(longer + "\xE2\x80\xA6" + longer).utf8);
  EXPECT_FALSE(cut_pieces(longer + "\xE2\x80" + longer).utf8);
  EXPECT_FALSE(cut_pieces(longer + "\xE2\x80\xA6 \xC3" + longer).utf8);
  // A character read well-formed just before does not vouch for a cut-short
  // one that starts the same.
  EXPECT_FALSE(cut_pieces(longer + "\xE2\x80\xA6 \xE2\x80" "b" + longer).utf8);
}

// The pieces are piece_end's, each marked ASCII exactly when it is; the
// widest class is the one of the text's widest character, found where the
// first character of that class starts.
TEST(CutPieces, MarksAsciiAndFindsTheWidestClass) {
  const std::string run(1000, 'a');
  struct Case {
    std::string text;
    char32_t widest;
    size_t at;
  };
  const Case cases[] = {
      {run + run, 0x7F, 0},
      {run + "\xC3\xA9" + run + "\xC3\xBF", 0xFF, 1000},
      {"\xE2\x80\x94" + run + "\xC3\xA9" + run + "\xE2\x80\xA6", 0xFFFF, 0},
      {run + "\xC3\xA9" + run + "\xE2\x80\xA6" + run + "\xF0\x9F\x98\x80" + run + "\xE2\x80\xA6", 0x10FFFF,
       3005},
      {run + "\xE2\x86\x92" + run + "\xEF\xBF\xBF", 0xFFFF, 1000},
  };
  for (const Case& c : cases) {
    const Pieces cut = cut_pieces(c.text);
    ASSERT_TRUE(cut.utf8);
    EXPECT_EQ(cut.widest, c.widest) << c.at;
    EXPECT_EQ(cut.widest_at, c.at) << c.at;
    const std::vector<std::string_view> expected = pieces_of(c.text);
    ASSERT_EQ(cut.ends.size(), expected.size());
    ASSERT_EQ(cut.ascii.size(), expected.size());
    for (size_t i = 0, at = 0; i < expected.size(); at = cut.ends[i++]) {
      EXPECT_EQ(cut.ends[i], at + expected[i].size());
      const bool ascii = std::all_of(expected[i].begin(), expected[i].end(),
                                     [](char b) { return static_cast<unsigned char>(b) < 0x80; });
      EXPECT_EQ(cut.ascii[i], ascii) << i;
    }
  }
}

// Every character where it stood, whichever of a block's bytes it starts
// at: a mark of byte order is a character like any other, and a character
// past U+FFFF is a pair.
TEST(ToUtf16, EveryCharacterAtEveryPlaceInABlock) {
  const std::string others = "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80\xEF\xBB\xBF" "b\xE2\x86\x92";
  const std::u16string units = u"\u00E9\u2026\U0001F600\uFEFFb\u2192";
  for (size_t lead = 0; lead < 40; ++lead) {
    const std::string text = std::string(lead, 'a') + others + std::string(lead % 19, 'c') + others;
    const std::u16string expected =
        std::u16string(lead, u'a') + units + std::u16string(lead % 19, u'c') + units;
    std::u16string out(text.size(), u'\0');
    out.resize(to_utf16(text, out.data()));
    EXPECT_EQ(out, expected) << lead;
  }
}

TEST(RegistryText, AllSliceDuplicatesAndUnknown) {
  std::string all = registry_text(std::nullopt);
  size_t lines = 0;
  for (char c : all) lines += c == '\n';
  EXPECT_EQ(lines, 49u);
  EXPECT_EQ(all.substr(0, all.find('\n') + 1), registry_text(std::vector<std::string>{"alert"}));

  EXPECT_EQ(registry_text(std::vector<std::string>{}), "");
  EXPECT_EQ(registry_text(std::vector<std::string>{"nope", "Btn"}), "");
  const std::string btn = "btn (Control) — Button. First positional is the label; `>` gives the action.\n";
  EXPECT_EQ(registry_text(std::vector<std::string>{"btn", "btn", "nope"}), btn + btn);
}

}  // namespace
}  // namespace vell::python
