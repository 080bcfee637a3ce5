// The allowlist check of `raw` markup. The markup is parsed the way a
// browser parses it (inside a div), so mixed case, stray quotes and broken
// tags are read exactly as they would run; anything the table does not name,
// and anything the parser calls an error, makes the block unsafe.
#include "codegen/raw_markup.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <memory>

#include "codegen/lib.h"

namespace vell {
namespace {

// Matched by tag together with the HTML namespace in element_hazard. A tag missing here, such as
// script, style, iframe or form, makes the whole block fail.
constexpr std::array static_elements = {
    GUMBO_TAG_P,     GUMBO_TAG_H1,       GUMBO_TAG_H2,         GUMBO_TAG_H3,    GUMBO_TAG_H4,
    GUMBO_TAG_H5,    GUMBO_TAG_H6,       GUMBO_TAG_UL,         GUMBO_TAG_OL,    GUMBO_TAG_LI,
    GUMBO_TAG_DL,    GUMBO_TAG_DT,       GUMBO_TAG_DD,         GUMBO_TAG_TABLE, GUMBO_TAG_CAPTION,
    GUMBO_TAG_THEAD, GUMBO_TAG_TBODY,    GUMBO_TAG_TFOOT,      GUMBO_TAG_TR,    GUMBO_TAG_TH,
    GUMBO_TAG_TD,    GUMBO_TAG_A,        GUMBO_TAG_IMG,        GUMBO_TAG_SPAN,  GUMBO_TAG_DIV,
    GUMBO_TAG_B,     GUMBO_TAG_I,        GUMBO_TAG_EM,         GUMBO_TAG_STRONG, GUMBO_TAG_CODE,
    GUMBO_TAG_PRE,   GUMBO_TAG_BR,       GUMBO_TAG_HR,         GUMBO_TAG_SMALL, GUMBO_TAG_SUP,
    GUMBO_TAG_SUB,   GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_FIGURE,   GUMBO_TAG_FIGCAPTION,
};

// Exact, lower-case names. Event handlers such as onclick and the style attribute are absent, so
// they are refused.
constexpr std::array<std::string_view, 13> static_attributes = {
    "class", "id", "title", "alt", "href", "src", "width", "height",
    "colspan", "rowspan", "lang", "dir", "role",
};

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// The parser lower-cases names, so JSX's spelling of `class` arrives as
// "classname".
bool static_attribute(std::string_view name, RawTarget target) {
  if (std::find(static_attributes.begin(), static_attributes.end(), name) != static_attributes.end())
    return true;
  if (target == RawTarget::Script && name == "classname") return true;
  for (std::string_view prefix : {std::string_view("aria-"), std::string_view("data-")}) {
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

// Gives a description of the problem, or nothing when the address has no scheme or an accepted
// one. An image's src may also hold a data:image/ URL; the same address in a link's href is
// refused.
std::optional<std::string> address_hazard(std::string_view attribute, std::string_view value,
                                          bool image) {
  std::string cleaned;
  const std::string scheme = address_scheme(value, cleaned);
  if (scheme.empty() || scheme == "http:" || scheme == "https:" || scheme == "mailto:") return {};
  if (image && attribute == "src" && cleaned.starts_with("data:image/")) return {};
  return "the address scheme `" + scheme + "` in `" + std::string(attribute) + "`";
}

// An unknown tag has no normalized name, so the name is cut from the source text: a tag written
// My-Tag gives my-tag. original_tag points into the parsed markup, which must still exist; the cut
// works on a copy of the piece.
std::string element_name(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  return lowered(std::string_view(piece.data, piece.length));
}

std::optional<std::string> element_hazard(const GumboElement& element, RawTarget target) {
  // An svg element can carry a tag that is also in the list, such as "a", so the namespace is
  // tested as well.
  const bool listed = element.tag_namespace == GUMBO_NAMESPACE_HTML &&
                      std::find(static_elements.begin(), static_elements.end(), element.tag) !=
                          static_elements.end();
  if (!listed) return "the element `<" + element_name(element) + ">`";
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    const std::string_view name = attribute->name;
    if (!static_attribute(name, target)) {
      return "the attribute `" + std::string(name) + "` on `<" + element_name(element) + ">`";
    }
    if (name == "href" || name == "src") {
      if (auto found = address_hazard(name, attribute->value, element.tag == GUMBO_TAG_IMG)) {
        return found;
      }
    }
  }
  return {};
}

// Frees the parse tree on each return path; the hazards returned are strings of their own and
// outlive it.
struct OutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

}  // namespace

// Browsers ignore blanks around an address and tabs and line ends inside it, so these go first: a
// value of JAVA, a tab and SCRIPT:x leaves javascript:x in cleaned and returns javascript: with
// its colon.
std::string address_scheme(std::string_view value, std::string& cleaned) {
  const auto control_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!value.empty() && control_or_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && control_or_space(value.back())) value.remove_suffix(1);
  cleaned.clear();
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += ascii_lower(c);
  }
  if (cleaned.empty() || !ascii_alpha(cleaned.front())) return {};
  size_t end = 1;
  // The scan stops at the first character a scheme cannot hold, and only a colon there makes a
  // scheme: img/a:b stops at the slash and a.png runs to the end, so both give an empty string.
  while (end < cleaned.size()) {
    const char c = cleaned[end];
    if (!ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') break;
    ++end;
  }
  if (end == cleaned.size() || cleaned[end] != ':') return {};
  return cleaned.substr(0, end + 1);
}


// Returns the first problem found, or nothing. The cheap checks on the plain text run before the
// parser, and the tree walk runs before the error test, so a named element is reported in
// preference to a general parse error.
std::optional<std::string> raw_markup_hazard(const List<Text>& lines, RawTarget target) {
  std::string markup;
  size_t size = 0;
  for (std::string_view line : lines) size += line.size() + 1;
  markup.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) markup += '\n';
    markup += lines[i];
  }
  if (static_cast<size_t>(std::count(markup.begin(), markup.end(), '<')) > raw_markup_tag_limit) {
    return "more than " + std::to_string(raw_markup_tag_limit) + " `<` characters, too many to check";
  }
  if (target == RawTarget::Script) {
    // A brace is refused wherever it stands, in text or inside an attribute value, since the
    // search runs before the parsing.
    const size_t brace = markup.find_first_of("{}");
    if (brace != std::string::npos) {
      return std::string("the character `") + markup[brace] + "`, which opens or closes code there";
    }
  }
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  // Whether there is an error is all that is asked; each recorded error
  // copies the stack of open elements.
  options.max_errors = 1;
  const std::unique_ptr<GumboOutput, OutputDeleter> output(
      gumbo_parse_with_options(&options, markup.data(), markup.size()));
  // Document order, with an explicit stack: the markup nests without bound.
  std::vector<const GumboNode*> pending;
  // Parsing a fragment hangs its nodes under a root html element. The walk starts at that root's
  // children, because the root's own tag is not in static_elements.
  const GumboVector& top = output->root->v.element.children;
  // Pushed last to first, so the first child is popped first. Testing i-- > 0 lets the unsigned
  // counter stop at zero.
  for (unsigned i = top.length; i-- > 0;) pending.push_back(static_cast<const GumboNode*>(top.data[i]));
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE: break;
      case GUMBO_NODE_COMMENT: return "a comment";
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& element = node->v.element;
        if (auto found = element_hazard(element, target)) return found;
        // Children go on top of the remaining siblings, which keeps the walk, and so the first
        // hazard reported, in document order.
        for (unsigned i = element.children.length; i-- > 0;) {
          pending.push_back(static_cast<const GumboNode*>(element.children.data[i]));
        }
        break;
      }
      default: return "markup that is neither text nor an element";
    }
  }
  if (output->errors.length > 0) return "markup the HTML parser reports an error for";
  return {};
}

// Restricts only documents at level core; at other levels the source is not examined. A false
// result comes with a reported gap, a true one adds no note. Unlike the address check for markup,
// mailto: is not accepted here.
bool image_source_writable(const Document& document, const Node& node, std::string_view src,
                           std::string_view backend, DiagnosticList& notes) {
  if (document.level != Level::Core) return true;
  std::string cleaned;
  const std::string scheme = address_scheme(src, cleaned);
  if (scheme.empty() || scheme == "http:" || scheme == "https:" ||
      cleaned.starts_with("data:image/")) {
    return true;
  }
  report_gap(notes, backend, node.span,
             "the `img` source with the scheme `" + scheme +
                 "` is not written: at level core an image loads only from `http:`, `https:`, a "
                 "relative address or a `data:image/` URL");
  return false;
}

// The answer depends on the target: at level core, markup with a brace in its text is left out for
// RawTarget::Script but can pass for another target.
bool raw_block_writable(const Document& document, const Node& node, std::string_view backend,
                        RawTarget target, DiagnosticList& notes) {
  if (document.level != Level::Core) return true;
  const std::optional<std::string> found = raw_markup_hazard(node.lines, target);
  if (!found) return true;
  report_gap(notes, backend, node.span,
             "a `raw` block at level `core` is left out because it holds " + *found);
  return false;
}

}  // namespace vell
