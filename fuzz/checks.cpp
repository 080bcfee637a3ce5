/*
 * Checks generated text by reading it again, independently of the code that wrote it. The UTF-8
 * test and the substring search work on bare bytes. The page check parses the HTML with Gumbo and
 * walks the tree, judging one element at a time by tag and attributes. The JavaScript check is a
 * single pass that keeps a stack of open constructs and one flag for how to read the next slash.
 * These two return a description of a fault, or nullopt when they find none.
 */
#include "checks.h"

#include <gumbo.h>

#include <array>
#include <vector>

#include "codegen/html/page.h"
#include "codegen/raw_markup.h"

namespace vell::fuzz {

// Classifies each lead byte to get the sequence length and the range allowed for the second byte,
// then steps over the whole sequence. Stray continuation bytes and the leads C0, C1 and F5 to FF
// fall through to false.
bool valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      // E0 80 80 would spell a code point that fits in fewer bytes, so after E0 the second byte
      // starts at A0; F0 is narrowed to 90 for the same reason.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      // F4 8F BF BF is U+10FFFF, the last code point.
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The length test comes first, so a sequence cut off by the end of the text is refused before
    // its missing bytes are read.
    if (i + len > n || s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

size_t find_ascii_ci(std::string_view text, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  // Adding the needle's size to `i`, rather than subtracting it from the text's size, keeps a
  // needle longer than the text from wrapping around.
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

namespace {

constexpr std::array<std::string_view, 9> address_attributes = {
    "href", "src", "action", "formaction", "xlink:href", "data", "poster", "background", "ping"};

constexpr std::array<GumboTag, 6> framing_elements = {GUMBO_TAG_IFRAME, GUMBO_TAG_FRAME, GUMBO_TAG_FRAMESET,
                                                      GUMBO_TAG_OBJECT, GUMBO_TAG_EMBED, GUMBO_TAG_BASE};

const GumboAttribute* attribute(const GumboElement& element, std::string_view name) {
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    if (name == a->name) return a;
  }
  return nullptr;
}

// Tests the tag first, then each attribute, and returns the first reason found. With `cdn_script`
// a script element is let through only if its src equals play_cdn_address() exactly, and its
// attributes are still checked.
std::optional<std::string> element_runs_script(const GumboElement& element, bool cdn_script) {
  const char* tag = gumbo_normalized_tagname(element.tag);
  if (element.tag == GUMBO_TAG_SCRIPT) {
    const GumboAttribute* src = attribute(element, "src");
    if (!cdn_script || src == nullptr || std::string_view(src->value) != play_cdn_address())
      return std::string("a script element");
  }
  for (GumboTag framing : framing_elements) {
    if (element.tag == framing) return "the element <" + std::string(tag) + ">";
  }
  if (element.tag == GUMBO_TAG_META && attribute(element, "http-equiv") != nullptr)
    return std::string("a meta http-equiv");
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    const std::string_view name = a->name;
    if (name.size() >= 2 && name.substr(0, 2) == "on") return "the event attribute " + std::string(name);
    if (name == "srcdoc") return std::string("srcdoc");
    for (std::string_view address : address_attributes) {
      if (name != address) continue;
      std::string cleaned;
      const std::string scheme = address_scheme(a->value, cleaned);
      // The scheme is compared with its colon; an empty one passes.
      if (scheme.empty() || scheme == "http:" || scheme == "https:" || scheme == "mailto:") continue;
      // An image's source runs no script, whatever its scheme (an empty
      // image is written as `data:,`).
      if (element.tag == GUMBO_TAG_IMG && name == "src") continue;
      return "the address " + cleaned + " in " + std::string(name);
    }
  }
  return std::nullopt;
}

}  // namespace

// Walks the tree with its own stack, so deep nesting costs no recursion here. Children are popped
// last first, so the fault reported need not be the first in the page.
std::optional<std::string> script_in_page(std::string_view page, bool cdn_script) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  std::optional<std::string> found;
  std::vector<const GumboNode*> stack{output->root};
  while (!stack.empty() && !found) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    found = element_runs_script(node->v.element, cdn_script);
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) stack.push_back(static_cast<const GumboNode*>(children.data[i]));
  }
  // `found` owns its string, so the tree can be freed before it is returned.
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return found;
}

namespace {

// Bytes from 0x80 up count as word bytes, which keeps a non-ASCII identifier in one piece.
bool word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

// Words after which a `/` starts a regular expression, not a division.
bool operator_word(std::string_view word) {
  for (std::string_view w : {"return", "typeof", "case", "in", "of", "void", "delete", "new", "await", "yield",
                             "throw", "else", "do", "instanceof"}) {
    if (word == w) return true;
  }
  return false;
}

// A line terminator at `i`: its length in bytes, or 0.
size_t line_terminator(std::string_view code, size_t i) {
  if (code[i] == '\n' || code[i] == '\r') return 1;
  if (code.substr(i, 3) == "\xE2\x80\xA8" || code.substr(i, 3) == "\xE2\x80\xA9") return 3;
  return 0;
}

std::string at(std::string_view what, size_t offset) { return std::string(what) + " at byte " + std::to_string(offset); }

}  // namespace

// Each turn of the loop consumes one token or one byte of template text. `regex_may_start` carries
// what the previous token allows, and `open` pairs each expected closer with the offset of its
// opener for the message.
std::optional<std::string> js_lex_fault(std::string_view code) {
  // What closes each open construct: ')', ']', '}' for brackets, '`' while
  // inside a template literal's text, '$' for a template literal's hole.
  std::vector<std::pair<char, size_t>> open;
  bool regex_may_start = true;
  const size_t n = code.size();
  size_t i = 0;
  while (i < n) {
    const char c = code[i];
    // Template text is handled before anything else, because quotes, slashes and brackets in it
    // are plain text.
    if (!open.empty() && open.back().first == '`') {
      if (c == '\\') {
        i += 2;
      } else if (c == '`') {
        open.pop_back();
        ++i;
        regex_may_start = false;
      } else if (c == '$' && i + 1 < n && code[i + 1] == '{') {
        // The hole goes on top of its template: in `a${b}c` the `}` pops only '$', and reading
        // resumes as template text at c.
        open.emplace_back('$', i);
        i += 2;
        regex_may_start = true;
      } else {
        ++i;
      }
      continue;
    }
    if (c == '/' && i + 1 < n && code[i + 1] == '/') {
      while (i < n && line_terminator(code, i) == 0) ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && code[i + 1] == '*') {
      const size_t end = code.find("*/", i + 2);
      if (end == std::string_view::npos) return at("an unclosed block comment", i);
      i = end + 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      const size_t start = i++;
      while (true) {
        // Only the one-byte terminators end a string; U+2028 and U+2029 have length 3 here and are
        // allowed inside it.
        if (i >= n || line_terminator(code, i) == 1) return at("an unclosed string", start);
        if (code[i] == '\\') {
          // Skipping two bytes can step past the end; the `i >= n` test then reports the string as
          // unclosed.
          i += 2;
        } else if (code[i] == c) {
          ++i;
          break;
        } else {
          ++i;
        }
      }
      regex_may_start = false;
      continue;
    }
    if (c == '`') {
      open.emplace_back('`', i++);
      continue;
    }
    if (c == '/' && regex_may_start) {
      const size_t start = i++;
      bool in_class = false;
      while (true) {
        if (i >= n || line_terminator(code, i) != 0) return at("an unclosed regular expression", start);
        if (code[i] == '\\') {
          i += 2;
          continue;
        }
        if (code[i] == '[') in_class = true;
        if (code[i] == ']') in_class = false;
        // A slash inside a class does not end the expression: `/[/]/` closes at its last slash.
        if (code[i] == '/' && !in_class) break;
        ++i;
      }
      ++i;
      while (i < n && word_byte(static_cast<unsigned char>(code[i]))) ++i;
      regex_may_start = false;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      open.emplace_back(c == '(' ? ')' : c == '[' ? ']' : '}', i++);
      regex_may_start = true;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      if (open.empty()) return at(std::string("a stray ") + c, i);
      const char expected = open.back().first == '$' ? '}' : open.back().first;
      if (c != expected) return at(std::string("a ") + c + " closing what " + expected + " should", i);
      open.pop_back();
      ++i;
      // After `)` or `]` a slash divides, as in `(a) / b`; after `}` it is read as starting an
      // expression.
      regex_may_start = c == '}';
      continue;
    }
    if (word_byte(static_cast<unsigned char>(c))) {
      const size_t start = i;
      while (i < n && word_byte(static_cast<unsigned char>(code[i]))) ++i;
      // `return /x/` holds a regular expression, while `total / 2` is a division.
      regex_may_start = operator_word(code.substr(start, i - start));
      continue;
    }
    // Whitespace keeps the flag as it was; any other byte that reaches here is punctuation, after
    // which an operand may follow.
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') regex_may_start = true;
    ++i;
  }
  // Reports the innermost construct still open, at the offset where it began.
  if (!open.empty()) {
    const char closer = open.back().first;
    return at(closer == '`' ? "an unclosed template literal" : std::string("an unclosed bracket"), open.back().second);
  }
  return std::nullopt;
}

}  // namespace vell::fuzz
