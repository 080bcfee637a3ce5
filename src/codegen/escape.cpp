#include "codegen/escape.h"

#include <array>
#include <bit>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codegen/names.h"
#include "syntax/unicode.h"

namespace vell {
namespace {

// Writes `text` with each byte that `reference` maps to a non-empty text
// replaced by it. Every byte these writers replace is ASCII, so a UTF-8
// sequence is never split.
template <typename Reference>
void append_replaced(std::string& out, std::string_view text, Reference reference) {
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string_view entity = reference(text[i]);
    if (entity.empty()) continue;
    out.append(text, plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text, plain);
}

std::string_view html_reference(char c) {
  // Every byte that needs a reference is at most '>': letters, digits above
  // '9' and UTF-8 sequences pass with one comparison.
  if (static_cast<unsigned char>(c) > '>') return {};
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return {};
  }
}

// What HTML forbids in a page even as a character reference: the controls
// other than tab, LF, FF and CR (NUL included) and the noncharacters.
bool forbidden_in_html(char32_t cp) {
  if (cp < 0x20) return cp != '\t' && cp != '\n' && cp != '\f' && cp != '\r';
  if (cp >= 0x7F && cp <= 0x9F) return true;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return true;
  return (cp & 0xFFFE) == 0xFFFE;
}

std::string_view braces_reference(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '{': return "&#123;";
    case '}': return "&#125;";
    default: return {};
  }
}

bool starts_with_ascii_nocase(std::string_view text, size_t at, std::string_view lower) {
  if (text.size() - at < lower.size()) return false;
  for (size_t k = 0; k < lower.size(); ++k) {
    char c = text[at + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[k]) return false;
  }
  return true;
}

bool is_identifier_path(std::string_view text) {
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!is_identifier_name(part)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

template <typename Quote>
std::string returned(std::string_view text, size_t extra, Quote quote) {
  std::string out;
  out.reserve(text.size() + extra);
  quote(out, text);
  return out;
}

}  // namespace

std::string js_quote(std::string_view text) { return unicode::debug_quote(text); }

void append_js_quote(std::string& out, std::string_view text) {
  unicode::append_debug_quote(out, text);
}

void guard_script_text(std::string& out, size_t from) {
  // The tokenizer of a <script> element ends it at "</script" and changes
  // state at "<!--"; inside a literal "<\/" and "<\!" read as "</" and "<!".
  const size_t first = out.find('<', from);
  if (first == std::string::npos) return;
  std::string tail;
  tail.reserve(out.size() - first + 8);
  size_t plain = first;
  for (size_t lt = first; lt != std::string::npos; lt = out.find('<', lt + 1)) {
    if (starts_with_ascii_nocase(out, lt + 1, "/script") || out.compare(lt + 1, 3, "!--") == 0) {
      tail.append(out, plain, lt + 1 - plain);
      tail += '\\';
      plain = lt + 1;
    }
  }
  tail.append(out, plain);
  out.resize(first);
  out += tail;
}

std::string js_quote_in_script(std::string_view text) {
  return returned(text, 2, append_js_quote_in_script);
}

void append_js_quote_in_script(std::string& out, std::string_view text) {
  const size_t from = out.size();
  append_js_quote(out, text);
  guard_script_text(out, from);
}

std::string template_text(std::string_view text) {
  return returned(text, 0, append_template_text);
}

void append_template_text(std::string& out, std::string_view text) {
  // One pass gives the same result as escaping backslashes first: the
  // escapes added for backquotes and "${" are never doubled. A component's
  // whole markup goes through here, so the bytes that may need an escape
  // are found sixteen at a time.
  size_t plain = 0;
  const auto escape = [&](size_t at) {
    const char c = text[at];
    if (c == '$' && (at + 1 == text.size() || text[at + 1] != '{')) return;
    out.append(text, plain, at - plain);
    const char escaped[2] = {'\\', c == '\r' ? 'r' : c};
    out.append(escaped, 2);
    plain = at + 1;
  };
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i found = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(block, _mm_set1_epi8('`'))),
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('$')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(found)); mask != 0; mask &= mask - 1) {
      escape(i + static_cast<size_t>(std::countr_zero(mask)));
    }
  }
#endif
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == '`' || c == '$' || c == '\r') escape(i);
  }
  out.append(text, plain);
}

void append_url_template(std::string& out, std::string_view url, const PathLowering& lower) {
  // Literal runs are escaped whole: "$" and a "{…}" that stays literal may
  // only be judged together.
  std::string literal;
  size_t pos = 0;
  while (pos < url.size()) {
    const size_t open = url.find('{', pos);
    const size_t close = open == std::string_view::npos ? open : url.find('}', open + 1);
    if (close == std::string_view::npos) {
      literal += url.substr(pos);
      break;
    }
    literal += url.substr(pos, open - pos);
    const std::string_view path = url.substr(open + 1, close - open - 1);
    pos = close + 1;
    std::optional<std::string> code;
    if (is_identifier_path(path)) code = lower(path);
    if (!code) {
      literal += url.substr(open, close + 1 - open);
      continue;
    }
    append_template_text(out, literal);
    literal.clear();
    out += "${encodeURIComponent(String(";
    out += *code;
    out += "))}";
  }
  append_template_text(out, literal);
}

std::string url_template(std::string_view url, const PathLowering& lower) {
  std::string out;
  out.reserve(url.size() + 16);
  append_url_template(out, url, lower);
  return out;
}

std::string url_template(std::string_view url, std::string_view prefix) {
  return url_template(url, [prefix](std::string_view path) -> std::optional<std::string> {
    // Without a prefix the root stands alone, so it must be a variable name.
    if (prefix.empty() && !is_identifier(path.substr(0, path.find('.')))) return std::nullopt;
    std::string code(prefix);
    code += path;
    return code;
  });
}

std::string html_text(std::string_view text) {
  return returned(text, text.size() / 8, append_html_text);
}

namespace {

// The bytes HTML text always holds as they are: no reference, no control
// and no lead byte of a character HTML forbids (see append_html_text).
constexpr auto html_plain = [] {
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 0x7F; ++c) plain[c] = true;
  for (unsigned c = 0x80; c < 0xF0; ++c) plain[c] = true;
  for (char c : {'&', '<', '>', '"', '\''}) plain[static_cast<unsigned char>(c)] = false;
  plain[0xC2] = false;
  plain[0xEF] = false;
  return plain;
}();

// The length of the run of such bytes `text` starts with from `i`.
size_t html_plain_end(std::string_view text, size_t i) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const auto is = [&block](char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1f)), block);
    const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(block, _mm_set1_epi8(static_cast<char>(0xF0))), block);
    const __m128i found = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(controls, high), _mm_or_si128(is('&'), is('<'))),
        _mm_or_si128(_mm_or_si128(_mm_or_si128(is('>'), is('"')), _mm_or_si128(is('\''), is('\x7f'))),
                     _mm_or_si128(is(static_cast<char>(0xC2)), is(static_cast<char>(0xEF)))));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found)); mask != 0) {
      return i + static_cast<size_t>(std::countr_zero(mask));
    }
  }
#endif
  while (i < text.size() && html_plain[bytes[i]]) ++i;
  return i;
}

}  // namespace

void append_html_text(std::string& out, std::string_view text) {
  constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD
  size_t plain = 0;
  size_t i = 0;
  while (i < text.size()) {
    // Nearly every byte is written as it is; only the others are looked at.
    i = html_plain_end(text, i);
    if (i == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = 1;
    std::string_view written;
    if (c >= 0x80) {
      // A C1 control starts with 0xC2 and a noncharacter with 0xEF or 0xF0
      // to 0xF4; no other lead byte (and no continuation byte) can begin a
      // character HTML forbids.
      if (c == 0xC2 || c == 0xEF || c >= 0xF0) {
        const unicode::Decoded d = unicode::decode(text, i);
        len = d.len;
        if (forbidden_in_html(d.cp)) written = replacement;
      }
    } else if (c < 0x20 || c == 0x7F) {
      if (forbidden_in_html(c)) written = replacement;
    } else {
      written = html_reference(static_cast<char>(c));
    }
    if (!written.empty()) {
      out.append(text, plain, i - plain);
      out += written;
      plain = i + len;
    }
    i += len;
  }
  out.append(text, plain);
}

std::string html_attr(std::string_view value) { return returned(value, 2, append_html_attr); }

void append_html_attr(std::string& out, std::string_view value) {
  out += '"';
  append_html_text(out, value);
  out += '"';
}

std::string url_attr(std::string_view url) { return returned(url, 2, append_url_attr); }

void append_url_attr(std::string& out, std::string_view url) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  size_t plain = 0;
  for (size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    const bool held = c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' &&
                      c != '^' && c != '`' && c != '{' && c != '|' && c != '}';
    if (held || c >= 0x80) continue;
    encoded.append(url, plain, i - plain);
    encoded += '%';
    encoded += hex[c >> 4];
    encoded += hex[c & 0xF];
    plain = i + 1;
  }
  if (plain == 0) {
    append_html_attr(out, url);
    return;
  }
  encoded.append(url, plain);
  append_html_attr(out, encoded);
}

std::string jsx_text(std::string_view text) { return returned(text, 0, append_jsx_text); }

void append_jsx_text(std::string& out, std::string_view text) {
  append_replaced(out, text, braces_reference);
}

std::string svelte_text(std::string_view text) { return jsx_text(text); }
void append_svelte_text(std::string& out, std::string_view text) { append_jsx_text(out, text); }

void append_jsx_attr(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += "={";
  append_js_quote(out, value);
  out += '}';
}

std::string jsx_attr(std::string_view name, std::string_view value) {
  std::string out;
  out.reserve(name.size() + value.size() + 6);
  append_jsx_attr(out, name, value);
  return out;
}

std::string svelte_attr(std::string_view name, std::string_view value) {
  return jsx_attr(name, value);
}
void append_svelte_attr(std::string& out, std::string_view name, std::string_view value) {
  append_jsx_attr(out, name, value);
}

std::string line_comment(std::string_view text) { return returned(text, 0, append_line_comment); }

void append_line_comment(std::string& out, std::string_view text) {
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t len = 0;
    if (text[i] == '\n' || text[i] == '\r') {
      len = 1;
    } else if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      len = 3;  // U+2028, U+2029
    } else {
      continue;
    }
    out.append(text, plain, i - plain);
    out += ' ';
    i += len - 1;
    plain = i + 1;
  }
  out.append(text, plain);
}

std::string html_comment(std::string_view text) { return returned(text, 0, append_html_comment); }

void append_html_comment(std::string& out, std::string_view text) {
  bool after_hyphen = false;
  for (const char c : text) {
    if (c == '-' && after_hyphen) out += ' ';
    out += c;
    after_hyphen = c == '-';
  }
}

}  // namespace vell
