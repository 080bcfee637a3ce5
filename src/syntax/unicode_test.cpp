/*
 * Pins down the behaviour of the Unicode helpers with small literal inputs, working up from
 * decoding and encoding single characters, through property and category lookups, to case mapping,
 * trimming and quoting. Non-ASCII input is mostly spelled as raw UTF-8 bytes, so the expected
 * lengths and offsets can be checked by hand. Malformed or out-of-range input recurs throughout,
 * because the helpers must give a defined answer for it rather than fail. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "syntax/unicode.h"

namespace vell::unicode {
namespace {

TEST(Decode, ValidAndMalformed) {
  EXPECT_EQ(decode("a", 0).cp, U'a');
  // Characters of 2, 3 and 4 bytes, starting at offsets 0, 2 and 5; the decodes below must use
  // exactly these offsets, since decode expects the start of a character.
  const std::string s = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  EXPECT_EQ(decode(s, 0).cp, U'\u00e9');
  EXPECT_EQ(decode(s, 0).len, 2u);
  EXPECT_EQ(decode(s, 2).cp, U'\u20ac');
  EXPECT_EQ(decode(s, 5).cp, U'\U0001F600');
  EXPECT_EQ(decode(s, 5).len, 4u);
  // Overlong, surrogate, beyond U+10FFFF, stray continuation, truncated.
  for (std::string bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80", "\xe2\x82", "\xff"}) {
    const Decoded d = decode(bad, 0);
    EXPECT_EQ(d.cp, 0xFFFDu) << bad;
    EXPECT_GE(d.len, 1u);
    // A truncated sequence must not report more bytes than exist, or a loop advancing by len would
    // step past the end.
    EXPECT_LE(d.len, bad.size());
  }
  // E2 announces two more bytes and 82 is an acceptable first one, so both are consumed before the
  // input runs out; the pair then counts as one character below.
  EXPECT_EQ(decode("\xe2\x82", 0).len, 2u);
  EXPECT_EQ(char_count(s), 3u);
  EXPECT_EQ(char_count("\xe2\x82"), 1u);
}

TEST(Utf8, AppendRoundTrips) {
  for (char32_t cp : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600', U'\U0010FFFF'}) {
    std::string out;
    append_utf8(out, cp);
    EXPECT_EQ(decode(out, 0).cp, cp);
    EXPECT_EQ(decode(out, 0).len, out.size());
  }
  std::string bad;
  // A surrogate has no UTF-8 form, so U+FFFD (EF BF BD) is appended in its place.
  append_utf8(bad, 0xD800);
  EXPECT_EQ(bad, "\xef\xbf\xbd");
}

TEST(Utf8, CharBoundaries) {
  const std::string s = "a\xc3\xa9";
  EXPECT_TRUE(is_char_boundary(s, 0));
  EXPECT_TRUE(is_char_boundary(s, 1));
  // Offset 2 falls on the continuation byte A9. Offset 3 equals the size and counts as a boundary,
  // while 4 is past the end and yields false.
  EXPECT_FALSE(is_char_boundary(s, 2));
  EXPECT_TRUE(is_char_boundary(s, 3));
  EXPECT_FALSE(is_char_boundary(s, 4));
}

TEST(Properties, AsciiAndBeyond) {
  EXPECT_TRUE(is_white_space(U'\v'));
  EXPECT_TRUE(is_white_space(0x85));
  EXPECT_TRUE(is_white_space(0x3000));
  EXPECT_FALSE(is_white_space(0x200B));  // zero-width space is not White_Space
  EXPECT_FALSE(is_white_space(U'x'));
  EXPECT_TRUE(is_alphabetic(U'\u00e9'));
  EXPECT_TRUE(is_alphabetic(U'\u4e2d'));
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_TRUE(is_numeric(U'\u0663'));  // Arabic-Indic three, Nd
  EXPECT_TRUE(is_numeric(U'\u2163'));  // Roman numeral four, Nl
  EXPECT_TRUE(is_numeric(U'\u00bd'));  // one half, No
  EXPECT_TRUE(is_alphanumeric(U'7'));
  EXPECT_FALSE(is_alphanumeric(U'-'));
  EXPECT_TRUE(is_uppercase(U'\u00c9'));
  EXPECT_TRUE(is_lowercase(U'\u00df'));
  EXPECT_FALSE(is_uppercase(U'a'));
  EXPECT_TRUE(is_grapheme_extend(0x301));
  EXPECT_TRUE(is_grapheme_extend(0xFE0F));
  EXPECT_FALSE(is_grapheme_extend(0x200D));  // the joiner is Cf, not an extender
  EXPECT_FALSE(is_grapheme_extend(U'a'));
  EXPECT_TRUE(is_id_start(U'\u00e9'));
  EXPECT_FALSE(is_id_start(U'1'));
  EXPECT_TRUE(is_id_continue(U'_'));
  // Values above U+10FFFF have no properties; 0xFFFFFFFF would also turn negative as ICU's signed
  // 32-bit code point type.
  EXPECT_FALSE(is_white_space(0x110000));
  EXPECT_FALSE(is_alphabetic(0xFFFFFFFF));
}

TEST(Properties, Categories) {
  EXPECT_EQ(category(U'\0'), Category::Cc);
  EXPECT_EQ(category(0x7F), Category::Cc);
  EXPECT_EQ(category(0x85), Category::Cc);
  EXPECT_EQ(category(0xAD), Category::Cf);
  EXPECT_EQ(category(0xE000), Category::Co);
  // U+0378 is unassigned, and the out-of-range value at the end reports the same category.
  EXPECT_EQ(category(0x378), Category::Cn);
  EXPECT_EQ(category(0x2028), Category::Zl);
  EXPECT_EQ(category(0x2029), Category::Zp);
  EXPECT_EQ(category(U' '), Category::Zs);
  EXPECT_EQ(category(0xA0), Category::Zs);
  EXPECT_EQ(category(U'a'), Category::Other);
  EXPECT_EQ(category(0x110000), Category::Cn);
}

TEST(UpperCase, FullMapping) {
  EXPECT_EQ(to_upper_full(U'a'), "A");
  EXPECT_EQ(to_upper_full(U'1'), "1");
  EXPECT_EQ(to_upper_full(U'\u00df'), "SS");
  EXPECT_EQ(to_upper_full(U'\u00e9'), "\xc3\x89");
  EXPECT_EQ(to_upper_full(0xFB03), "FFI");                  // ligature ffi
  // No single upper-case character exists, so the result is three: U+0399, U+0308 and U+0301.
  EXPECT_EQ(to_upper_full(0x390), "\xce\x99\xcc\x88\xcc\x81");  // iota with dialytika and tonos
  EXPECT_EQ(to_upper_full(U'\u4e2d'), "\xe4\xb8\xad");
}

TEST(Trim, UnicodeWhiteSpace) {
  EXPECT_EQ(trim(" \t\xc2\xa0x y\xe3\x80\x80\n"), "x y");
  EXPECT_EQ(trim_start("\xe2\x80\xa8x "), "x ");
  EXPECT_EQ(trim_end(" x\xc2\x85\x0b"), " x");
  // U+200B is not White_Space, so trimming leaves it in place.
  EXPECT_EQ(trim("\xe2\x80\x8bx"), "\xe2\x80\x8bx");
  EXPECT_EQ(trim("   "), "");
  // Malformed tails are content, never read past.
  EXPECT_EQ(trim_end("x\x80\x80 "), "x\x80\x80");
  // A lone A0 byte is malformed UTF-8, not U+00A0, so it must not be trimmed as a no-break space.
  EXPECT_EQ(trim_end("\xa0"), "\xa0");
  EXPECT_EQ(trim_end("\xc2"), "\xc2");
}

TEST(DebugQuote, Escapes) {
  EXPECT_EQ(debug_quote(""), "\"\"");
  EXPECT_EQ(debug_quote("say \"hi\" it's"), R"("say \"hi\" it's")");
  EXPECT_EQ(debug_quote("C:\\dir"), R"("C:\\dir")");
  // The explicit length keeps the NUL, which would otherwise end the string.
  EXPECT_EQ(debug_quote(std::string("\t\r\n\0", 4)), R"("\t\r\n\0")");
  // A NUL before a digit must not turn into an octal escape in a JavaScript literal.
  EXPECT_EQ(debug_quote(std::string("a\0" "1", 3)), R"("a\u{0}1")");
  EXPECT_EQ(debug_quote("\x01\x1f\x7f"), R"("\u{1}\u{1f}\u{7f}")");
  // The literal is split because a hex escape would otherwise absorb the following b as another
  // digit.
  EXPECT_EQ(debug_quote("a\xc2\xa0" "b"), R"("a\u{a0}b")");
  EXPECT_EQ(debug_quote("\xc2\xad"), R"("\u{ad}")");
  // A combining mark is escaped even after a base letter, so it stays visible in the output.
  EXPECT_EQ(debug_quote("e\xcc\x81"), R"("e\u{301}")");
  EXPECT_EQ(debug_quote("\xe2\x80\xa8\xe2\x80\xa9\xe3\x80\x80"), R"("\u{2028}\u{2029}\u{3000}")");
  // Private-use U+E000 and unassigned U+0378 are escaped too.
  EXPECT_EQ(debug_quote("\xee\x80\x80\xcd\xb8"), R"("\u{e000}\u{378}")");
  EXPECT_EQ(debug_quote("\xf3\xa0\x80\x81"), R"("\u{e0001}")");
  EXPECT_EQ(debug_quote("caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"),
            "\"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80\"");
  // An emoji sequence keeps its pictographs but shows its joiner and selector.
  EXPECT_EQ(debug_quote("\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x94\xa5"),
            "\"\xe2\x9d\xa4\\u{fe0f}\\u{200d}\xf0\x9f\x94\xa5\"");
  // Malformed bytes come out as the replacement character, so the result is valid UTF-8.
  EXPECT_EQ(debug_quote("a\xff" "b"), "\"a\xef\xbf\xbd" "b\"");
}

}  // namespace
}  // namespace vell::unicode
