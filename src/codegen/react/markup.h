// Small writers of JSX pieces that the node, element and repeater renderers share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "codegen/expr.h"
#include "codegen/react/context.h"

namespace vell::react {

// className="…" for a class text (theme classes and checked layout suffixes).
std::string class_attr(std::string_view classes);

// class_attr(builtin_classes(tag, modifier_words(node))), made once per
// combination in the context's cache.
std::string_view tag_class_attr(ReactContext& context, std::string_view tag, const Node& node);

// An attribute whose value is a text: name="value" when the value is
// printable ASCII without quotes, "&", "\\", braces, angle brackets or a
// backquote (where JSX reads exactly what is written), else the attribute
// writer's name={"…"}.
std::string text_attr(std::string_view name, std::string_view value);
void append_text_attr(std::string& out, std::string_view name, std::string_view value);

// JSX text with each "{…}" hole lowered to a JSX expression; the text
// between holes is written as JSX text.
std::string jsx_lower_text(std::string_view text, const ExprScope& scope);

// One text per positional that carries text: a literal as jsx_lower_text,
// a binding as "{js}".
std::vector<std::string> jsx_text_parts(ReactContext& context, const Node& node,
                                        const ExprScope& scope);

// An attribute from the document: `name={…}` from a string (a template
// literal when it has holes), a word, a number or a binding; the name alone
// for a flag.
std::string jsx_value_attr(std::string_view name, const Value& value, const ExprScope& scope);

// jsx_lower_text for the text of a positional, whose holes the analysis does
// not check: when a hole names nothing the file declares (no state, resource
// or row field), the whole text is written as text, with a gap warning at
// the node, instead of code that would throw as the page renders.
std::string literal_jsx_text(ReactContext& context, const Node& node, std::string_view text,
                             const ExprScope& scope);

// jsx_lower_text and literal_jsx_text, each text lowered once per scope in
// an emit: `text` must be a view of the document's own text. The result is
// valid until the next call.
const std::string& kept_jsx_text(ReactContext& context, std::string_view text, const ExprScope& scope);
const std::string& kept_literal_jsx_text(ReactContext& context, const Node& node, std::string_view text,
                                         const ExprScope& scope);
// jsx_lower_text of "{binding}", kept by the binding's text the same way.
const std::string& kept_binding_jsx_text(ReactContext& context, std::string_view binding,
                                         const ExprScope& scope);

// Queues each node, in order, at `level`.
void push_nodes(ReactContext& context, std::span<const Node> nodes, size_t level,
                const ExprScope& scope);

}  // namespace vell::react
