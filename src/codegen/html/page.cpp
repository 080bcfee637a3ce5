// The page and fragment around the rendered nodes, and the warnings for what
// a page without script cannot keep alive: state, data and effects.
#include "codegen/html/page.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codegen/html/nodes.h"
#include "codegen/html/values.h"
#include "codegen/theme.h"
#include "syntax/unicode.h"

namespace vell {
namespace {

// Source bytes read before the markup written so far is taken as a guide
// to the size of the rest.
constexpr uint64_t projection_start = 64 * 1024;
// Room past the output budget for the node that crosses it.
constexpr size_t kBudgetSlack = 1 << 20;

constexpr std::string_view no_elements = "<!-- the document has no renderable elements -->";

template <typename List>
std::string backticked_names(const List& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += '`';
    out += item.name;
    out += '`';
  }
  return out;
}

void runtime_need_warnings(const Document& document, DiagnosticList& diagnostics) {
  if (!document.states.empty()) {
    report_gap(diagnostics, "html", document.states.front().span,
               "`state` needs a runtime — the `html` backend emits the initial value of " +
                   backticked_names(document.states) + " and nothing updates it");
  }
  if (!document.resources.empty()) {
    report_gap(diagnostics, "html", document.resources.front().span,
               "`data` needs a runtime — " + backticked_names(document.resources) +
                   " is not fetched, so its repeaters render their empty state");
  }
  if (!document.effects.empty()) {
    report_gap(diagnostics, "html", document.effects.front().span,
               std::to_string(document.effects.size()) +
                   " declared effect(s) need a runtime — nothing runs them, so the page renders "
                   "as it was on first paint");
  }
}

bool is_blank(std::string_view text) { return unicode::trim(text).empty(); }

bool is_space_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (next != end && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = next;
  }
  return lines;
}

void write_stylesheet(StylesheetMode mode, std::string& out) {
  switch (mode) {
    case StylesheetMode::Inline: {
      // The same for every page: indented once.
      static const std::string style = [] {
        std::string text = "    <style>\n";
        for (std::string_view line : split_lines(builtin_stylesheet())) {
          text += "      ";
          text += line;
          text += '\n';
        }
        text += "    </style>\n";
        return text;
      }();
      out += style;
      break;
    }
    case StylesheetMode::Cdn:
      out += "    <!-- Play CDN: a preview convenience, not a production artifact. -->\n";
      out += "    <script src=\"";
      out += play_cdn_address();
      out += "\"></script>\n";
      break;
    case StylesheetMode::Omit:
      break;
  }
}

// Enough room for a typical line per node, so the page grows without copies.
size_t estimated_markup(std::span<const Node> roots) {
  size_t nodes = 0;
  std::vector<std::span<const Node>> stack{roots};
  while (!stack.empty()) {
    const std::span<const Node> list = stack.back();
    stack.pop_back();
    nodes += list.size();
    for (const Node& node : list) {
      if (!node.children.empty()) stack.push_back(node.children);
    }
  }
  return nodes * 240;
}

}  // namespace

std::string_view play_cdn_address() { return "https://cdn.tailwindcss.com"; }

namespace {

// Calls `each(line, lead)` for every line of `text`, as split_lines cuts
// them, with the count of its leading blanks up to `most`.
template <typename Each>
void each_line(std::string_view text, const size_t& most, Each each) {
  static constexpr std::string_view blanks = "                                ";
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const void* found = std::memchr(at, '\n', static_cast<size_t>(end - at));
    const char* stop = found ? static_cast<const char*>(found) : end;
    size_t size = static_cast<size_t>(stop - at);
    if (found && size > 0 && stop[-1] == '\r') --size;
    const std::string_view line(at, size);
    const size_t limit = std::min(most, size);
    size_t lead = 0;
    // Nearly every line starts with the same run of spaces.
    if (limit <= blanks.size() && line.substr(0, limit) == blanks.substr(0, limit)) lead = limit;
    while (lead < limit && is_space_byte(at[lead])) ++lead;
    each(line, lead);
    at = found ? stop + 1 : end;
  }
}

}  // namespace

std::string dedent_lines(std::string markup) {
  // A fragment is written at the page's depth and then shifted left as a
  // whole, in place: two passes over the text, with no list of its lines.
  size_t common = SIZE_MAX;
  each_line(markup, common, [&](std::string_view line, size_t lead) {
    if (lead < common && !is_blank(line)) common = lead;
  });
  if (common == SIZE_MAX) common = 0;
  // Every line keeps a part of its own bytes, so each moves only left; the
  // last one may lack the line end it gains.
  char* to = markup.data();
  bool ended = true;
  each_line(markup, common, [&](std::string_view line, size_t lead) {
    // Only a blank line is shorter than the common indent.
    const std::string_view kept = lead >= common ? line.substr(common) : unicode::trim_start(line);
    std::memmove(to, kept.data(), kept.size());
    to += kept.size();
    ended = line.data() + line.size() < markup.data() + markup.size();
    if (ended) *to++ = '\n';
  });
  markup.resize(static_cast<size_t>(to - markup.data()));
  if (!ended) markup += '\n';
  return markup;
}

namespace {

// The page head goes out when the writer is made, each run's markup as it
// comes, and the blank-page note and the page end at the finish.
class HtmlWriter final : public TreeWriter {
 public:
  // `source_bytes`: the length of the source the trees come from (0 when
  // every tree comes in one run).
  HtmlWriter(const Html& html, const Document& document, size_t source_bytes, OutputBudget& budget)
      : fragment_(html.fragment), source_bytes_(source_bytes), context_{document, output_.diagnostics} {
    context_.budget = &budget;
    const std::string stem = component_name(document);
    runtime_need_warnings(document, output_.diagnostics);
    file_.path = stem + ".html";
    if (fragment_) return;

    std::string& out = file_.contents;
    std::string title = stem;
    std::string lang = "en";
    const Page* page = document.page ? &*document.page : nullptr;
    if (page != nullptr) {
      title = page->title.value_or(page->name);
      if (page->lang) lang = *page->lang;
    }
    const std::string_view stylesheet =
        html.stylesheet_mode == StylesheetMode::Inline ? builtin_stylesheet() : std::string_view();
    out.reserve(1024 + stylesheet.size() + stylesheet.size() / 4);

    out += "<!doctype html>\n<html lang=";
    append_html_attr(out, lang);
    if (page != nullptr && page->dir) {
      out += " dir=";
      append_html_attr(out, *page->dir);
    }
    out += ">\n  <head>\n    <meta charset=\"utf-8\" />\n";
    out += "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n";
    out += "    <title>";
    append_html_text(out, title);
    out += "</title>\n";
    if (page != nullptr && page->description) {
      out += "    <meta name=\"description\" content=";
      append_html_attr(out, *page->description);
      out += " />\n";
    }
    write_stylesheet(html.stylesheet_mode, out);
    out += "  </head>\n  <body>\n    <main class=\"mx-auto max-w-3xl p-6\">\n";
    markup_start_ = out.size();
  }

  void trees(std::span<const Node> run) override {
    std::string& out = fragment_ ? markup_ : file_.contents;
    if (run.empty() || !context_.fits(out.size())) return;
    if (context_.budget != nullptr &&
        !context_.fits(out.size() + least_html_bytes(context_.document, run, 3, option_bytes_))) {
      return;
    }
    const size_t wanted = out.size() + estimated_markup(run);
    if (wanted > out.capacity()) {
      // At least half again, so that many runs cost no more copying than
      // one; once enough of the source is read to go by, room for the rest
      // of the page at the markup per source byte so far.
      size_t room = std::max(wanted, out.capacity() + out.capacity() / 2);
      const uint64_t read = std::min<uint64_t>(run.back().span.end, source_bytes_);
      if (read >= projection_start) {
        const double projected = static_cast<double>(wanted) / static_cast<double>(read) *
                                 static_cast<double>(source_bytes_) * 1.125;
        const double most = static_cast<double>(wanted) + 64.0 * static_cast<double>(source_bytes_ - read);
        room = std::max(room, static_cast<size_t>(std::min(projected, most)));
      }
      // Never room past the budget, which the writing stops at: a page the
      // budget cuts short would otherwise hold twice its limit.
      if (context_.budget != nullptr && context_.budget->limit() < room) {
        room = static_cast<size_t>(context_.budget->limit()) + kBudgetSlack;
      }
      out.reserve(room);
    }
    for (const Node& node : run) {
      if (!context_.fits(out.size())) return;
      append_html_node(context_, node, 3, out);
    }
  }

  BackendOutput finish() override {
    std::string& out = file_.contents;
    if (!context_.fits(out.size() + markup_.size())) {
      // Spent: the caller throws the output away, so nothing more is made of it.
      out.clear();
      markup_.clear();
    } else if (fragment_) {
      if (is_blank(markup_)) {
        out = no_elements;
        out += '\n';
      } else {
        out = dedent_lines(std::move(markup_));
      }
    } else {
      if (is_blank(std::string_view(out).substr(markup_start_))) {
        out.resize(markup_start_);
        out += "      ";
        out += no_elements;
        out += '\n';
      }
      out += "    </main>\n  </body>\n</html>\n";
    }
    output_.files.push_back(std::move(file_));
    return std::move(output_);
  }

 private:
  const bool fragment_;
  const size_t source_bytes_;
  BackendOutput output_;
  HtmlContext context_;
  OutputFile file_;
  std::string markup_;  // a fragment's markup before it is dedented
  OptionBytes option_bytes_;
  size_t markup_start_ = 0;
};

}  // namespace

std::unique_ptr<TreeWriter> Html::writer(const Document& document, size_t source_bytes,
                                         OutputBudget& budget) const {
  return std::make_unique<HtmlWriter>(*this, document, source_bytes, budget);
}

BackendOutput Html::emit(const Document& document, OutputBudget& budget) const {
  HtmlWriter writer(*this, document, 0, budget);
  writer.trees(document.nodes);
  return writer.finish();
}

}  // namespace vell
