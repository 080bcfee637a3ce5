#include "codegen/wc/text.h"

#include "codegen/escape.h"
#include "syntax/expr.h"
#include "syntax/unicode.h"

namespace vell::wc {

std::string lower_wc_text(std::string_view text, const ExprScope& scope) {
  const std::string_view t = unicode::trim(text);
  if (t.size() >= 2 && t.front() == '{' && t.back() == '}') {
    const std::string_view inner = t.substr(1, t.size() - 2);
    if (inner.find('{') == std::string_view::npos) return lower_expr(parse_expr(inner), scope);
  }
  if (text.find('{') != std::string_view::npos) {
    std::string out = "`";
    append_lower_template(out, text, scope);
    out += '`';
    return out;
  }
  return js_quote(text);
}

std::string state_as_local(std::string_view js) {
  constexpr std::string_view prefix = "this.#state.";
  std::string out;
  out.reserve(js.size());
  size_t pos = 0;
  while (true) {
    const size_t at = js.find(prefix, pos);
    if (at == std::string_view::npos) break;
    out.append(js.substr(pos, at - pos));
    out += "s.";
    pos = at + prefix.size();
  }
  out.append(js.substr(pos));
  return out;
}

}  // namespace vell::wc
