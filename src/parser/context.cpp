/*
 * Answers the parser's questions about tags and builds the diagnostics its stages share. Tag
 * lookups use the hashed index when the context has one and the registry otherwise, and attribute
 * checks go through the same lookup, so the two agree on what a tag is. The level check is the one
 * function here that records a finding itself; the other builders hand theirs back or change the
 * one given.
 */
#include "parser/context.h"

#include <string>

namespace vell {

namespace {

constexpr std::string_view registry_hint = "see the component registry for the available tags";

std::string app_level_message(std::string_view construct) {
  std::string message = "`";
  message += construct;
  message += "` is an app-level construct, and this document is being compiled at the core level";
  return message;
}

std::string app_level_help(std::string_view reason) {
  std::string help(reason);
  help += "; `vell explain VELL0091` describes the two levels";
  return help;
}

}  // namespace

const ComponentDef* tag_def(const ParseContext& context, std::string_view tag) {
  return context.tags != nullptr ? context.tags->get(tag) : context.registry->get(tag);
}

bool tag_allows_attr(const ParseContext& context, std::string_view tag, std::string_view attr) {
  return def_allows_attr(tag_def(context, tag), attr);
}

Span line_span(const Line& line) {
  // Content of 7 bytes starting at 40 under an indent of 2 gives the range 40 to 47 and column 3.
  return Span{line.start, line.start + line.text.size(), line.number,
              static_cast<uint32_t>(line.indent + 1)};
}

void require_app_level(ParseContext& context, std::string_view construct,
                       std::string_view reason, const Span& span) {
  // Reads the registry even when `tags` is set, so `registry` must not be null here.
  if (context.registry->level != Level::Core) return;
  Diagnostic diagnostic = diag_owned(Code::VELL0091, app_level_message(construct), span);
  diagnostic.help = app_level_help(reason);
  context.diagnostics.push_back(std::move(diagnostic));
}

Diagnostic parser_error(Code code, std::string_view message, const Span& span) {
  return diag_static(code, message, span);
}

void add_registry_hint(Diagnostic& diagnostic) {
  diagnostic.help = DiagnosticText::fixed(registry_hint);
}

std::string quoted(std::string_view before, std::string_view name, std::string_view after) {
  std::string text(before);
  text += name;
  text += after;
  return text;
}

DiagnosticText did_you_mean_help(std::string_view name, TextPool* texts) {
  return DiagnosticText::joined(texts, {"did you mean `", name, "`?"});
}

}  // namespace vell
