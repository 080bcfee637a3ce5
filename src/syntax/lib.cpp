#include "syntax/lib.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>

#include "syntax/unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vell {

namespace {

struct CodeInfo {
  std::string_view text;
  Severity severity;
};

// One row per member of Code, in its order; the texts are the only place the
// code numbers are written.
constexpr std::array<CodeInfo, code_count> code_table{{
    {"VELL0001", Severity::Error},   {"VELL0002", Severity::Error},
    {"VELL0003", Severity::Error},   {"VELL0004", Severity::Error},
    {"VELL0010", Severity::Warning}, {"VELL0011", Severity::Error},
    {"VELL0020", Severity::Error},   {"VELL0021", Severity::Error},
    {"VELL0022", Severity::Error},   {"VELL0023", Severity::Error},
    {"VELL0030", Severity::Error},   {"VELL0031", Severity::Warning},
    {"VELL0032", Severity::Warning}, {"VELL0033", Severity::Error},
    {"VELL0040", Severity::Error},   {"VELL0041", Severity::Warning},
    {"VELL0050", Severity::Error},   {"VELL0051", Severity::Error},
    {"VELL0061", Severity::Error},   {"VELL0062", Severity::Error},
    {"VELL0063", Severity::Error},   {"VELL0064", Severity::Error},
    {"VELL0065", Severity::Error},   {"VELL0070", Severity::Error},
    {"VELL0071", Severity::Error},   {"VELL0072", Severity::Warning},
    {"VELL0073", Severity::Warning}, {"VELL0074", Severity::Warning},
    {"VELL0075", Severity::Warning}, {"VELL0080", Severity::Error},
    {"VELL0081", Severity::Error},   {"VELL0082", Severity::Warning},
    {"VELL0083", Severity::Error},   {"VELL0084", Severity::Error},
    {"VELL0090", Severity::Note},    {"VELL0091", Severity::Error},
    {"VELL0092", Severity::Error},   {"VELL0093", Severity::Error},
    {"VELL0094", Severity::Error},   {"VELL0095", Severity::Error},
    {"VELL0096", Severity::Error},   {"VELL0097", Severity::Error},
    {"VELL0098", Severity::Error},   {"VELL0099", Severity::Error},
    {"VELL0100", Severity::Error},   {"VELL0101", Severity::Error},
    {"VELL0103", Severity::Error},   {"VELL0104", Severity::Error},
    {"VELL0102", Severity::Warning},
}};

static_assert(static_cast<size_t>(Code::VELL0102) + 1 == code_count);
static_assert(static_cast<size_t>(Code::VELL0092) == 36);

const CodeInfo& info(Code code) {
  const size_t index = static_cast<size_t>(code);
  // A value outside the enumeration can only come from a cast; keep it in bounds.
  return code_table[index < code_count ? index : 0];
}

}  // namespace

std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
  }
  return "error";
}

std::string_view code_text(Code code) { return info(code).text; }

Severity default_severity(Code code) { return info(code).severity; }

// A block's head, then its texts, each after the four bytes that say how
// far it stands from the head. The pool holds its current block with a
// count of kHeld; its texts are added to the count only when it leaves the
// block, so making a text costs no atomic step.
struct TextPool::Block {
  std::atomic<size_t> refs;
  size_t size;  // of the whole block, head included
};

namespace {

constexpr size_t kPoolBlockBytes = size_t{64} << 10;
// A longer text takes a block of its own, so that the room a block leaves
// unused stays small beside it.
constexpr size_t kPoolLongText = kPoolBlockBytes / 8;
constexpr size_t kHeld = size_t{1} << 40;
constexpr size_t kBack = sizeof(uint32_t);

}  // namespace

namespace {

char* put_back(char* at, const char* block_start) {
  const uint32_t back = static_cast<uint32_t>(at + kBack - block_start);
  std::memcpy(at, &back, kBack);
  return at + kBack;
}

}  // namespace

char* TextPool::take_alone(size_t size) {
  const size_t bytes = sizeof(Block) + kBack + size;
  char* block_start = pages::take(bytes);
  new (block_start) Block{1, bytes};
  return put_back(block_start + sizeof(Block), block_start);
}

char* TextPool::take(size_t size) {
  constexpr size_t kHead = sizeof(Block);
  const size_t need = kBack + size;
  if (size > kPoolLongText) return take_alone(size);
  if (block_ == nullptr || static_cast<size_t>(end_ - at_) < need) {
    leave();
    // Mapped blocks once the blocks hold the mapped size: millions of texts
    // fill a few of them, in huge pages, rather than thousands of blocks
    // from the heap, which hands them back after each call.
    const size_t bytes = pages::next_chunk(kPoolBlockBytes, held_);
    char* block_start = pages::take(bytes);
    held_ += bytes;
    block_ = new (block_start) Block{kHeld, bytes};
    at_ = block_start + kHead;
    end_ = block_start + bytes;
  }
  char* at = at_;
  at_ += need;
  ++made_;
  return put_back(at, reinterpret_cast<char*>(block_));
}

void TextPool::leave() {
  if (block_ == nullptr) return;
  const size_t dropped = kHeld - made_;
  if (block_->refs.fetch_sub(dropped, std::memory_order_acq_rel) == dropped) free(block_);
  block_ = nullptr;
  at_ = end_ = nullptr;
  made_ = 0;
}

TextPool::Block* TextPool::block_of(const char* text) {
  uint32_t back;
  std::memcpy(&back, text - kBack, kBack);
  return reinterpret_cast<Block*>(const_cast<char*>(text) - back);
}

void TextPool::free(Block* block) {
  const size_t size = block->size;
  block->~Block();
  pages::give(reinterpret_cast<char*>(block), size);
}

void TextPool::hold(const char* text) { block_of(text)->refs.fetch_add(1, std::memory_order_relaxed); }

void TextPool::release(const char* text) {
  Block* block = block_of(text);
  if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free(block);
}

DiagnosticText DiagnosticText::joined(TextPool* pool, std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  return written(pool, size, [&](char* at) {
    for (const std::string_view part : parts) at += part.copy(at, part.size());
  });
}

DiagnosticText DiagnosticText::shared(std::span<const std::string_view> parts) {
  size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  DiagnosticText text;
  if (size == 0) return text;
  char* at = TextPool::take_alone(size);
  text.data_ = at;
  text.size_ = size | kPooled;
  for (const std::string_view part : parts) at += part.copy(at, part.size());
  return text;
}

void DiagnosticText::own(std::string_view text) {
  release();
  if (text.empty()) return;
  char* copy = new char[text.size()];
  text.copy(copy, text.size());
  data_ = copy;
  size_ = text.size() | kOwned;
}

DiagnosticText DiagnosticText::joined(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  DiagnosticText text;
  if (size == 0) return text;
  char* copy = new char[size];
  size_t at = 0;
  for (const std::string_view part : parts) at += part.copy(copy + at, part.size());
  text.data_ = copy;
  text.size_ = size | kOwned;
  return text;
}

std::ostream& operator<<(std::ostream& out, const DiagnosticText& text) { return out << text.view(); }

std::ostream& operator<<(std::ostream& out, const OptionalText& text) {
  return text ? out << text->view() : out << "nullopt";
}

Diagnostic diag_owned(Code code, std::string message, Span span) {
  return diag_static(code, message, span);
}

Diagnostic diag_static(Code code, std::string_view message, Span span) {
  return diag_text(code, DiagnosticText(message), span);
}

Diagnostic with_help(Diagnostic diagnostic, std::string_view help) {
  diagnostic.help = DiagnosticText(help);
  return diagnostic;
}

Diagnostic diag_fixed(Code code, std::string_view message, Span span) {
  return diag_text(code, DiagnosticText::fixed(message), span);
}

Diagnostic diag_text(Code code, DiagnosticText message, Span span) {
  return Diagnostic{std::move(message), {}, {}, span, Severity::Error, code};
}

Diagnostic with_fixed_help(Diagnostic diagnostic, std::string_view help) {
  diagnostic.help = DiagnosticText::fixed(help);
  return diagnostic;
}

Diagnostic syntax_error(int which, std::string_view message, Span span) {
  return diag_fixed(which == 2 ? Code::VELL0003 : Code::VELL0002, message, span);
}

namespace {

constexpr std::string_view tab_message = "tabs are not allowed for indentation";
constexpr std::string_view tab_help = "VELL indentation is spaces only, 2 per level";
constexpr std::string_view tab_suggestion = "  ";
constexpr std::string_view unterminated_string_message = "unterminated string literal";
constexpr std::string_view unterminated_string_help = "add a closing `\"`";
constexpr std::string_view unterminated_group_message = "unterminated `{` group";
constexpr std::string_view unterminated_group_help = "add a closing `}`";

// The message for each byte, made once: a stray character is a single byte
// (every byte of a multi-byte character is a word byte), and each finding
// borrows its own, so a hostile line of a million stray bytes makes no text
// per finding.
constexpr std::string_view kUnexpectedHead = "unexpected character `";
constexpr size_t kUnexpectedSize = kUnexpectedHead.size() + 2;
constexpr std::array<std::array<char, kUnexpectedSize>, 256> unexpected_messages = [] {
  std::array<std::array<char, kUnexpectedSize>, 256> table{};
  for (size_t byte = 0; byte < table.size(); ++byte) {
    std::array<char, kUnexpectedSize>& text = table[byte];
    for (size_t i = 0; i < kUnexpectedHead.size(); ++i) text[i] = kUnexpectedHead[i];
    text[kUnexpectedHead.size()] = static_cast<char>(byte);
    text[kUnexpectedHead.size() + 1] = '`';
  }
  return table;
}();

std::string_view unexpected_character_message(unsigned char byte) {
  return {unexpected_messages[byte].data(), kUnexpectedSize};
}

// Bytes that end a word (and an anchor): the punctuation that starts other
// tokens, the space, and every control byte.
constexpr std::array<bool, 256> delimiters = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[b] = true;
  t[0x7F] = true;
  for (unsigned char b : std::string_view(" \"#,:=>{|}")) t[b] = true;
  return t;
}();

bool is_delimiter(char c) { return delimiters[static_cast<unsigned char>(c)]; }

}  // namespace

bool is_word_byte(char c) { return !is_delimiter(c); }

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A route runs to the next ASCII space-like byte; vertical tab is not one of them.
bool ends_route(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

uint32_t saturate32(uint64_t v) {
  return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                  : static_cast<uint32_t>(v);
}

// Scans the content of one line into tokens. Every branch consumes at least one
// byte and never looks back, so a line is scanned in one pass.
class LineScanner {
 public:
  LineScanner(std::string_view content, size_t start, size_t width, uint32_t number,
              PagedList<Token>& tokens, DiagnosticList& diagnostics,
              std::deque<std::string>& decoded, bool flags_only)
      : content_(content), start_(start), width_(width),
        columns_fit_(uint64_t{width} + content.size() < std::numeric_limits<uint32_t>::max()),
        number_(number), flags_only_(flags_only),
        tokens_(tokens), diagnostics_(diagnostics), decoded_(decoded) {}

  void run() {
    const size_t n = content_.size();
    size_t i = 0;
    while (i < n) {
      const char c = content_[i];
      switch (c) {
        case ' ': ++i; break;
        case '"': i = string_literal(i); break;
        case '#': i = anchor(i); break;
        case ',': i = punctuation(i, TokenKind::Comma); break;
        case ':': i = punctuation(i, TokenKind::Colon); break;
        case '=': i = punctuation(i, TokenKind::Equals); break;
        case '|': i = punctuation(i, TokenKind::Pipe); break;
        case '/': i = route(i); break;
        case '>': i = action(i); break;
        case '{': i = binding(i); break;
        case 'h': {
          const std::string_view rest = content_.substr(i);
          i = rest.starts_with("https://") || rest.starts_with("http://") ? route(i) : word(i, i);
          break;
        }
        default: i = is_digit(c) ? number(i) : word(i, i); break;
      }
    }
  }

 private:
  Span span(size_t from, size_t to) const {
    // Every column of an ordinary line fits; only a line of gigabytes needs the clamp.
    const uint32_t column = columns_fit_ ? static_cast<uint32_t>(width_ + from + 1)
                                         : saturate32(uint64_t{width_} + from + 1);
    return Span{start_ + from, start_ + to, number_, column};
  }

  [[gnu::always_inline]] void push(TokenKind kind, std::string_view text, size_t from, size_t to) {
    tokens_.push_back(Token{kind, text, span(from, to)});
  }

  size_t punctuation(size_t i, TokenKind kind) {
    push(kind, {}, i, i + 1);
    return i + 1;
  }

  // Four bytes a step while four are left: words are most of a line, and
  // the bound is then checked once a step instead of once a byte.
  size_t run_of_word_chars(size_t j) const {
    const size_t n = content_.size();
    const char* const p = content_.data();
    for (; j + 4 <= n; j += 4) {
      if (is_delimiter(p[j])) return j;
      if (is_delimiter(p[j + 1])) return j + 1;
      if (is_delimiter(p[j + 2])) return j + 2;
      if (is_delimiter(p[j + 3])) return j + 3;
    }
    while (j < n && !is_delimiter(p[j])) ++j;
    return j;
  }

  // `from` is where the word starts; `j` is how far it is already known to run.
  // Nearly every line is words: the rare finding is kept out of line, so
  // that this stays a leaf the scan inlines.
  size_t word(size_t from, size_t j) {
    const size_t end = run_of_word_chars(j);
    if (end == from) return unexpected_character(from);
    push(TokenKind::Word, content_.substr(from, end - from), from, end);
    return end;
  }

  // Only a single-byte delimiter can start no token here (every byte of a
  // multi-byte character is a word byte), so the character is one byte.
  [[gnu::noinline]] size_t unexpected_character(size_t from) {
    if (flags_only_ && stray_reported_) return from + 1;
    stray_reported_ = true;
    const unsigned char byte = static_cast<unsigned char>(content_[from]);
    diagnostics_.push_back(diag_fixed(Code::VELL0004, unexpected_character_message(byte), span(from, from + 1)));
    return from + 1;
  }

  size_t number(size_t i) {
    size_t j = i;
    while (j < content_.size() && (is_digit(content_[j]) || content_[j] == '.')) ++j;
    if (j < content_.size() && !is_delimiter(content_[j])) return word(i, j);
    push(TokenKind::Number, content_.substr(i, j - i), i, j);
    return j;
  }

  size_t anchor(size_t i) {
    const size_t end = run_of_word_chars(i + 1);
    push(TokenKind::Anchor, content_.substr(i + 1, end - i - 1), i, end);
    return end;
  }

  size_t route(size_t i) {
    size_t j = i;
    while (j < content_.size() && !ends_route(content_[j])) ++j;
    push(TokenKind::Route, content_.substr(i, j - i), i, j);
    return j;
  }

  size_t action(size_t i) {
    const size_t n = content_.size();
    push(TokenKind::Action, unicode::trim(content_.substr(i + 1)), i, n);
    return n;
  }

  // `\\` and `\"` stand for the byte after the backslash; a literal without
  // them is its source bytes, so only the rare escaped one is copied.
  size_t string_literal(size_t i) {
    const size_t n = content_.size();
    bool escaped = false;
    size_t j = i + 1;
    while ((j = next_of(j, '"', '\\', '\\')) < n && content_[j] != '"') {
      // A backslash.
      if (j + 1 < n && (content_[j + 1] == '\\' || content_[j + 1] == '"')) {
        escaped = true;
        j += 2;
      } else {
        ++j;
      }
    }
    std::string_view text = content_.substr(i + 1, j - i - 1);
    if (escaped) text = decode_escapes(text);
    if (j < n) {
      push(TokenKind::Str, text, i, j + 1);
      return j + 1;
    }
    diagnostics_.push_back(
        with_fixed_help(syntax_error(1, unterminated_string_message, span(i, n)), unterminated_string_help));
    push(TokenKind::Str, text, i, n);
    return n;
  }

  std::string_view decode_escapes(std::string_view raw) {
    std::string& text = decoded_.emplace_back();
    text.reserve(raw.size());
    for (size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] == '\\' && k + 1 < raw.size() && (raw[k + 1] == '\\' || raw[k + 1] == '"')) ++k;
      text.push_back(raw[k]);
    }
    return text;
  }

  // The first of the bytes a, b and c at or after j, or the content's end:
  // strings and bindings are mostly plain text, and these are all their
  // scans look at.
  size_t next_of(size_t j, char a, char b, char c) const {
    const size_t n = content_.size();
    const char* const p = content_.data();
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(a);
    const __m128i second = _mm_set1_epi8(b);
    const __m128i third = _mm_set1_epi8(c);
    for (; j + 16 <= n; j += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
      const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(bytes, first),
                                         _mm_or_si128(_mm_cmpeq_epi8(bytes, second), _mm_cmpeq_epi8(bytes, third)));
      if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(marks)); mask != 0) {
        return j + static_cast<size_t>(std::countr_zero(mask));
      }
    }
#endif
    while (j < n && p[j] != a && p[j] != b && p[j] != c) ++j;
    return j;
  }

  size_t binding(size_t i) {
    const size_t n = content_.size();
    size_t depth = 0;
    bool quoted = false;
    for (size_t j = i; (j = next_of(j, '"', '{', '}')) < n; ++j) {
      const char c = content_[j];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && c == '{') {
        ++depth;
      } else if (!quoted && c == '}' && --depth == 0) {
        push(TokenKind::Binding, unicode::trim(content_.substr(i + 1, j - i - 1)), i, j + 1);
        return j + 1;
      }
    }
    diagnostics_.push_back(
        with_fixed_help(syntax_error(2, unterminated_group_message, span(i, n)), unterminated_group_help));
    push(TokenKind::Binding, unicode::trim(content_.substr(i + 1)), i, n);
    return n;
  }

  std::string_view content_;
  size_t start_;
  size_t width_;
  bool columns_fit_;  // whether width_ + i + 1 fits a column for every i of the content
  uint32_t number_;
  bool flags_only_;  // LexResult::line_flags_only
  bool stray_reported_ = false;
  PagedList<Token>& tokens_;
  DiagnosticList& diagnostics_;
  std::deque<std::string>& decoded_;
};

// How many line feeds `text` holds, counted 16 bytes at a time: the lexer
// sizes its line list from it before it scans, and a memchr call per line
// cost more than the count itself.
size_t count_line_feeds(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  size_t found = 0;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    // Each lane counts down by one per line feed; 255 blocks at most
    // before the lanes are summed, so that none wraps.
    __m128i lanes = _mm_setzero_si128();
    for (int blocks = 0; blocks < 255 && end - p >= 16; ++blocks, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, feed));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    found += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; p < end; ++p) found += *p == '\n';
  return found;
}

// How many spaces `text` starts with, eight at a time where eight are left:
// nested lines start with runs of them.
size_t leading_spaces(std::string_view text) {
  size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t spaces = 0x2020202020202020ULL;
    for (; k + 8 <= text.size(); k += 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + k, sizeof word);
      if (const uint64_t other = word ^ spaces; other != 0) {
        return k + static_cast<size_t>(std::countr_zero(other)) / 8;
      }
    }
  }
  while (k < text.size() && text[k] == ' ') ++k;
  return k;
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

bool opens_block(std::span<const Token> tokens) {
  return !tokens.empty() && tokens[0].kind == TokenKind::Word &&
         (tokens[0].text == "raw" || tokens[0].text == "js");
}

bool opens_block(std::string_view content) {
  PagedList<Token> tokens;
  DiagnosticList diagnostics;
  std::deque<std::string> decoded;
  LineScanner(content, 0, 0, 0, tokens, diagnostics, decoded, true).run();
  return opens_block(tokens);
}

LexResult lex(std::string_view source) {
  LexResult result;
  lex_range(source, 0, source.size(), 1, result);
  return result;
}

uint32_t lex_range(std::string_view source, size_t from, size_t to, uint32_t number,
                   LexResult& result) {
  LexState state;
  state.number = number;
  lex_range(source, from, to, state, result);
  return state.number;
}

void lex_range(std::string_view source, size_t from, size_t to, LexState& state, LexResult& result) {
  uint32_t number = state.number;
  const std::string_view range = source.substr(0, to);
  // Allocation dominates lexing; growing the line list by doubling from empty
  // costs about as much as the scan itself, so size it from the line count.
  // The cap keeps a source of nothing but line feeds from reserving many
  // times its own size for lines that are all blank. It allows a line to
  // eight bytes: nested markup runs about one to twelve, and a list grown
  // past its room is copied whole, touching as many fresh pages again.
  const size_t physical_lines = 1 + count_line_feeds(range.substr(from));
  result.lines.reserve(result.lines.size() + std::min(physical_lines, (to - from) / 8 + 16));
  // The lines point into the token list only once it has stopped growing;
  // until then each line's tokens are kept as where they start and how many
  // there are. Lines from an earlier call are pointed again too, as the list
  // may move.
  PagedList<Token>& tokens = result.tokens;
  PagedList<std::pair<size_t, size_t>>& line_tokens = result.token_ranges;
  line_tokens.clear();
  line_tokens.reserve(result.lines.capacity());
  for (const Line& line : result.lines) {
    const size_t first = line.tokens.empty() ? 0 : static_cast<size_t>(line.tokens.data() - tokens.data());
    line_tokens.emplace_back(first, line.tokens.size());
  }
  // Markup runs about one token to seven bytes, a line of holes one to
  // three (`{s}`) and a line of one-letter words one to two; growing a long
  // page's list by doubling copied it several times over, and a list grown
  // past its room leaves that room in the heap beside the larger one, where
  // the next call may not reuse it. Room not written to costs no memory.
  tokens.reserve(tokens.size() + (to - from) / 2 + 16);
  bool block_open = state.block_open;
  size_t block_width = state.block_width;
  size_t line_start = from;
  // The first line counts itself, as every line does.
  if (number > 0) --number;
  while (true) {
    const size_t newline = range.find('\n', line_start);
    const size_t piece_end = newline == std::string_view::npos ? range.size() : newline;
    std::string_view piece = range.substr(line_start, piece_end - line_start);
    if (number < std::numeric_limits<uint32_t>::max()) ++number;
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    // Editors and model replies often start a file with a byte-order mark;
    // it is not part of the first tag. Offsets still count its bytes.
    size_t content_from = line_start;
    if (line_start == 0 && piece.starts_with(byte_order_mark)) {
      piece.remove_prefix(byte_order_mark.size());
      content_from = byte_order_mark.size();
    }

    size_t k = leading_spaces(piece);
    size_t width = k;
    bool tabs = false;
    while (k < piece.size() && (piece[k] == ' ' || piece[k] == '\t')) {
      const bool tab = piece[k] == '\t';
      tabs = tabs || tab;
      width += tab ? 2 : 1;
      ++k;
    }
    const std::string_view content = unicode::trim_end(piece.substr(k));
    const size_t start = content_from + k;

    const bool block_line = block_open && width > block_width;
    if (!block_line && !content.empty()) block_open = false;
    const bool dropped = content.empty() || (!block_line && content.starts_with("//"));
    if (!dropped) {
      Line& line = result.lines.emplace_back();
      line_tokens.emplace_back(tokens.size(), 0);
      line.text = content;
      line.indent = width;
      line.line_start = line_start;
      line.start = start;
      line.number = number;
      line.block = block_line;
      if (!block_line && tabs && !result.line_flags_only) {
        for (size_t m = 0; m < k; ++m) {
          if (piece[m] != '\t') continue;
          Diagnostic d = with_fixed_help(
              diag_fixed(Code::VELL0001, tab_message,
                          Span{content_from + m, content_from + m + 1, number, saturate32(m + 1)}),
              tab_help);
          d.suggestion = DiagnosticText::fixed(tab_suggestion);
          result.diagnostics.push_back(std::move(d));
        }
      }
      if (!block_line) {
        const size_t first = tokens.size();
        LineScanner(content, start, width, number, tokens, result.diagnostics, result.decoded,
                    result.line_flags_only)
            .run();
        line_tokens.back().second = tokens.size() - first;
        if (opens_block(std::span<const Token>(tokens).subspan(first))) {
          block_open = true;
          block_width = width;
        }
      }
    }

    // A range that ends at a line start stops there; the source's end
    // always closes its last line, even an empty one.
    if (newline == std::string_view::npos || (newline + 1 == to && to < source.size())) {
      if (newline != std::string_view::npos && number < std::numeric_limits<uint32_t>::max()) {
        ++number;
      }
      break;
    }
    line_start = newline + 1;
  }
  for (size_t i = 0; i < result.lines.size(); ++i) {
    const auto [first, count] = line_tokens[i];
    result.lines[i].tokens = std::span<const Token>(tokens).subspan(first, count);
  }
  state = LexState{number, block_open, block_width};
}

bool is_margin_line(std::string_view line) {
  if (line.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(line[0]);
  return first > 0x20 && first < 0x7F && !line.starts_with("//");
}

size_t line_feeds(std::string_view text) { return count_line_feeds(text); }

size_t lex_line_end(std::string_view source, size_t from, size_t at_least) {
  if (from >= source.size() || at_least >= source.size() - from) return source.size();
  const size_t newline = source.find('\n', from + std::max<size_t>(at_least, 1) - 1);
  return newline == std::string_view::npos ? source.size() : newline + 1;
}

size_t lex_piece_end(std::string_view source, size_t from, size_t at_least) {
  if (from >= source.size() || at_least >= source.size() - from) return source.size();
  size_t at = from + std::max<size_t>(at_least, 1);
  while (at < source.size()) {
    const size_t newline = source.find('\n', at - 1);
    if (newline == std::string_view::npos || newline + 1 >= source.size()) break;
    if (is_margin_line(source.substr(newline + 1))) return newline + 1;
    at = newline + 2;
  }
  return source.size();
}

}  // namespace vell
