// The writers through which every document text reaches generated code or
// markup, one per output context. A document may come from an untrusted
// agent, so no backend escapes on its own: it picks the writer of the place
// it writes into. Each writer has a returning form and an `append_` form that
// writes onto the end of `out` (the one to use inside loops).
//
//   context                                   writer
//   JavaScript string literal                 js_quote
//   ... inside an HTML <script> element       js_quote_in_script
//   JavaScript template literal, text part    template_text
//   ... a URL with "{path}" placeholders      url_template
//   HTML text                                 html_text
//   HTML double-quoted attribute value        html_attr
//   ... holding a URL (href, src)             url_attr
//   JSX text / Svelte text                    jsx_text / svelte_text
//   JSX / Svelte attribute from document text jsx_attr / svelte_attr
//   after "//" in generated code              line_comment
//   between "<!-- " and " -->"                html_comment
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vell {

// The double-quoted literal with backslash escapes ("a\"b\n"): the form that
// every script backend writes a text value in. Line and paragraph
// separators, controls, format characters and combining marks are escaped.
std::string js_quote(std::string_view text);
void append_js_quote(std::string& out, std::string_view text);

// js_quote for a literal that stands inside an HTML <script> element (a
// Svelte script block, an inline page script): never holds "</script" (in
// any case) or "<!--", which would end the element or change how the HTML
// tokenizer reads the rest of it; "<" is followed by "\" there instead.
std::string js_quote_in_script(std::string_view text);
void append_js_quote_in_script(std::string& out, std::string_view text);

// Makes `out` from byte `from` on safe inside a <script> element the way
// js_quote_in_script does. Only for text that is all inside JavaScript
// string or template literals (where "\/" and "\!" mean "/" and "!").
void guard_script_text(std::string& out, size_t from);

// Text for the literal part of a template literal (between backquotes):
// backslash, backquote and "${" are escaped, in that order, and a carriage
// return is written "\r" so that the value keeps it (a template literal
// reads a raw CR or CR LF as LF).
std::string template_text(std::string_view text);
void append_template_text(std::string& out, std::string_view text);

// A URL with "{…}" placeholders written as the text between backquotes of a
// template literal. A placeholder is code only when its inner text is an
// identifier path (identifier names joined by "."): it becomes
// "${encodeURIComponent(String(⟨lower(path)⟩))}", so a value can never add a
// path segment, query or fragment. Every other character, a placeholder
// that is no path and an unclosed "{" with all after it included, is literal
// template text. `lower` turns the path into the expression that reads it,
// or gives none to leave the placeholder literal (a name it does not know).
using PathLowering = std::function<std::optional<std::string>(std::string_view path)>;
std::string url_template(std::string_view url, const PathLowering& lower);
void append_url_template(std::string& out, std::string_view url, const PathLowering& lower);
// The same with `prefix` written before the path ("item." reads a row field).
std::string url_template(std::string_view url, std::string_view prefix);

// HTML text: & < > " ' as character references; every control other than
// tab, LF, FF and CR (NUL included) and every noncharacter, which a page may
// not hold even as a reference, becomes U+FFFD.
std::string html_text(std::string_view text);
void append_html_text(std::string& out, std::string_view text);

// A double-quoted HTML attribute value, quotes included. An attribute value
// is HTML: backslash escapes would be read as text, so `C:\dir` or a
// combining accent reaches the page as written.
std::string html_attr(std::string_view value);
void append_html_attr(std::string& out, std::string_view value);

// A URL (href, src) as a double-quoted HTML attribute value: the characters
// a URL cannot hold (space, " < > \ ^ ` { | }, and the C0 controls and DEL)
// percent-encoded, then written as html_attr writes it.
std::string url_attr(std::string_view url);
void append_url_attr(std::string& out, std::string_view url);

// JSX and Svelte text positions, where "{" starts code and "<" markup:
// & < > { } as character references.
std::string jsx_text(std::string_view text);
void append_jsx_text(std::string& out, std::string_view text);
std::string svelte_text(std::string_view text);
void append_svelte_text(std::string& out, std::string_view text);

// An attribute whose value is document text, for JSX or Svelte:
// name={"⟨js_quote of value⟩"}. Plain double quotes are never used there:
// neither language reads backslash escapes between them. `name` must
// already be an accepted attribute name in the target's spelling.
std::string jsx_attr(std::string_view name, std::string_view value);
void append_jsx_attr(std::string& out, std::string_view name, std::string_view value);
std::string svelte_attr(std::string_view name, std::string_view value);
void append_svelte_attr(std::string& out, std::string_view name, std::string_view value);

// The text of a "//" comment, which ends at a line terminator: LF, CR,
// U+2028 and U+2029 each become one blank.
std::string line_comment(std::string_view text);
void append_line_comment(std::string& out, std::string_view text);

// The text of an HTML comment written between "<!-- " and " -->": it never
// holds "--" (a blank goes between two hyphens), so it can neither end the
// comment nor hold "<!--" or "--!>".
std::string html_comment(std::string_view text);
void append_html_comment(std::string& out, std::string_view text);

}  // namespace vell
