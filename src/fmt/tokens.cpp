#include "fmt/tokens.h"

#include <array>

#include "parser/directives.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

constexpr std::array<std::string_view, directive_count> directive_words = {
    "page", "type", "data", "state", "store", "on", "route", "auth", "def",
};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A string written bare must read back as one word holding the same text, and
// not as a route, a number, a modifier, a tag or a directive: so every
// character is one the lexer keeps inside a word, none is white space (the
// line's end would trim it) and none is a backslash.
bool can_be_bare(std::string_view text) {
  if (text.empty() || text[0] == '/' || is_ascii_digit(text[0])) return false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!is_word_byte(c) || c == '\\') return false;
    const unicode::Decoded d = unicode::decode(text, i);
    if (unicode::is_white_space(d.cp)) return false;
    i += d.len;
  }
  return !is_modifier(text) && Registry::shared_builtin().get(text) == nullptr &&
         !directive_rank(text);
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

void append_token(std::string& out, const Token& token, bool bare_ok, bool canonical) {
  switch (token.kind) {
    case TokenKind::Word:
    case TokenKind::Number:
    case TokenKind::Route:
      out += token.text;
      return;
    case TokenKind::Str:
      if (bare_ok && canonical && can_be_bare(token.text)) {
        out += token.text;
      } else {
        append_quoted(out, token.text);
      }
      return;
    case TokenKind::Binding:
      out.push_back('{');
      out += token.text;
      out.push_back('}');
      return;
    case TokenKind::Action:
      out.push_back('>');
      out += token.text;
      return;
    case TokenKind::Anchor:
      out.push_back('#');
      out += token.text;
      return;
    case TokenKind::Pipe: out.push_back('|'); return;
    case TokenKind::Equals: out.push_back('='); return;
    case TokenKind::Colon: out.push_back(':'); return;
    case TokenKind::Comma: out.push_back(','); return;
  }
}

// A colon, comma or equals sign: written without a space before it, except
// after a route, which runs on to the next space and would take it in.
bool is_punctuation(const Token& token) {
  return token.kind == TokenKind::Colon || token.kind == TokenKind::Comma || token.kind == TokenKind::Equals;
}

// The line's text from a token's start to its end, as written: the parser
// keeps content and prose this way, so nothing at its start is trimmed. A
// token's start is where the lexer began it, so the cut never splits a
// character the lexer read as one (malformed bytes included).
std::string_view text_from(const Line& line, const Token& token) {
  const uint64_t start = token.span.start;
  if (start < line.start || start - line.start > line.text.size()) return {};
  return unicode::trim_end(line.text.substr(static_cast<size_t>(start - line.start)));
}

}  // namespace

std::optional<unsigned> directive_rank(std::string_view word) {
  for (unsigned rank = 0; rank < directive_words.size(); ++rank) {
    if (directive_words[rank] == word) return rank;
  }
  return std::nullopt;
}

bool glue_makes_url(const Token& word, const Token& next) {
  return word.kind == TokenKind::Word && (word.text == "http" || word.text == "https") &&
         next.kind == TokenKind::Route && next.text.starts_with("//");
}

std::string print_token(const Token& token, bool bare_ok, bool canonical) {
  std::string out;
  append_token(out, token, bare_ok, canonical);
  return out;
}

void print_tokens(std::string& out, std::span<const Token> tokens, const Line& line, bool canonical) {
  const size_t begin = out.size();
  bool glue = false;
  bool before_equals = true;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (is_punctuation(token) && i > 0 && tokens[i - 1].kind == TokenKind::Route) out.push_back(' ');
    switch (token.kind) {
      case TokenKind::Colon:
        out.push_back(':');
        glue = true;
        continue;
      case TokenKind::Comma:
        out.push_back(',');
        glue = false;
        continue;
      case TokenKind::Equals:
        out.push_back('=');
        glue = true;
        before_equals = false;
        continue;
      case TokenKind::Action:
        if (out.size() > begin) out.push_back(' ');
        out.push_back('>');
        out += unicode::trim(token.text);
        return;
      case TokenKind::Pipe:
        out += " | ";
        if (i + 1 < tokens.size()) out += text_from(line, tokens[i + 1]);
        return;
      default:
        break;
    }
    const bool glued = glue && !(i >= 2 && tokens[i - 1].kind == TokenKind::Colon &&
                                 glue_makes_url(tokens[i - 2], token));
    if (out.size() > begin && !glued) out.push_back(' ');
    // A string right before `=` stays quoted: bare, it would become the name
    // of an attribute.
    const bool names_attr = i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Equals;
    append_token(out, token, before_equals && !names_attr, canonical);
    glue = false;
  }
}

void print_directive(std::string& out, std::string_view keyword, const Line& line, bool canonical) {
  const std::span<const Token> tokens = line.tokens;
  if (keyword == "state" || keyword == "store") {
    const size_t begin = out.size();
    bool tight = false;  // right after a `|`, `=` or `:`
    for (size_t i = 0; i < tokens.size(); ++i) {
      const Token& token = tokens[i];
      if (token.kind == TokenKind::Pipe || token.kind == TokenKind::Equals ||
          token.kind == TokenKind::Colon) {
        if (i > 0 && tokens[i - 1].kind == TokenKind::Route) out.push_back(' ');
        append_token(out, token, false, canonical);
        tight = true;
        continue;
      }
      const bool url = i >= 2 && tokens[i - 1].kind == TokenKind::Colon &&
                       glue_makes_url(tokens[i - 2], token);
      if (out.size() > begin && (!tight || url)) out.push_back(' ');
      append_token(out, token, false, canonical);
      tight = false;
    }
    return;
  }
  if (keyword == "type") {
    out += "type ";
    // The name as written: the parser reads a word, a number or a string there.
    if (tokens.size() >= 2 && (tokens[1].kind == TokenKind::Word || tokens[1].kind == TokenKind::Number ||
                               tokens[1].kind == TokenKind::Str)) {
      append_token(out, tokens[1], true, canonical);
    }
    out += " {";
    for (const Token& token : tokens) {
      if (token.kind != TokenKind::Binding) continue;
      bool first = true;
      for (std::string_view piece : field_list(token.text)) {
        if (!first) out += ", ";
        out += piece;
        first = false;
      }
      break;
    }
    out.push_back('}');
    return;
  }
  print_tokens(out, tokens, line, canonical);
}

void emit_line(std::string& out, const Line& line, size_t spaces, bool verbatim,
               std::optional<std::string_view> override, bool flagged, const TagIndex& tags,
               bool canonical) {
  out.append(spaces, ' ');
  const std::span<const Token> tokens = line.tokens;
  if (flagged || verbatim) {
    out += unicode::trim_end(line.text);
  } else if (override) {
    out += *override;
  } else if (tokens.empty() || tokens[0].kind != TokenKind::Word) {
    out += unicode::trim_end(line.text);
  } else if (const std::string_view word = tokens[0].text; directive_rank(word) && spaces == 0) {
    // Only at the margin is the word a directive: indented, it names an
    // element, or a mutation under `data`, whose tokens all count.
    print_directive(out, word, line, canonical);
  } else if (const ComponentDef* def = tags.get(word); def != nullptr && def->kind == Kind::Text) {
    // A text tag's remainder is the author's wording, spacing and quotes kept.
    out += word;
    const std::string_view remainder = tokens.size() > 1 ? text_from(line, tokens[1]) : std::string_view();
    if (!remainder.empty()) {
      out.push_back(' ');
      out += remainder;
    }
  } else {
    print_tokens(out, tokens, line, canonical);
  }
  out.push_back('\n');
}

}  // namespace vell
