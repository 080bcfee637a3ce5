/*
 * Writes the preview model in a single pass: page name, state, resources, effects, then the
 * element tree, which is handed to `write_preview_nodes` with the same writer. Both entry points
 * meet in `emit_as`, which picks the writer for the plain or the escaped form, so the two forms
 * cannot differ in content. Only the element tree is held against the budget here.
 */
#include "codegen/data/preview.h"

#include "codegen/lib.h"

namespace vell {

BackendOutput Json::emit(const Document& document, OutputBudget& budget) const {
  return emit_as(document, budget, ContentsForm::Plain);
}

namespace {

template <ContentsForm Form>
std::string preview_file(const Document& document, const std::string& page, OutputBudget& budget) {
  // States and resources that are not in this set are left out of the model; effects are not
  // filtered.
  const NameSet used = used_declarations(document);
  data::BasicPrettyJson<Form> out;
  out.begin_object();
  out.key("page");
  out.string(page);

  out.key("state");
  out.begin_array();
  for (const State& state : document.states) {
    if (!used.contains(state.name)) continue;
    out.begin_object();
    out.key("name");
    out.string(state.name);
    out.key("init");
    out.value(state.init);
    out.key("domain");
    out.strings(state.domain);
    out.end_object();
  }
  out.end_array();

  out.key("resources");
  out.begin_array();
  for (const Resource& resource : document.resources) {
    if (!used.contains(resource.name)) continue;
    out.begin_object();
    out.key("name");
    out.string(resource.name);
    out.key("ty");
    out.string(resource.ty);
    out.key("method");
    out.string(resource.method);
    out.key("url");
    out.string(resource.url);
    out.key("mutations");
    out.begin_array();
    for (const Mutation& mutation : resource.mutations) {
      out.begin_object();
      out.key("name");
      out.string(mutation.name);
      out.key("method");
      out.string(mutation.method);
      out.key("url");
      out.string(mutation.url);
      out.key("body");
      out.strings(mutation.body);
      out.key("optimistic");
      // A mutation without an optimistic setting still gets the member, as null, so every mutation
      // has the same shape.
      out.string_or_null(mutation.optimistic);
      out.end_object();
    }
    out.end_array();
    out.end_object();
  }
  out.end_array();

  // Unlike `state` and `resources`, which are written as `[]` when nothing is left in them, this
  // member is absent when the page has no effects.
  if (!document.effects.empty()) {
    out.key("effects");
    out.begin_array();
    for (const Effect& effect : document.effects) {
      out.begin_object();
      out.key("on");
      // An effect that names no trigger runs on mount, and is written with that word.
      out.string(effect.on ? std::string_view(*effect.on) : std::string_view("mount"));
      out.key("actions");
      out.strings(effect.actions);
      out.end_object();
    }
    out.end_array();
  }

  out.key("nodes");
  data::write_preview_nodes(out, document.nodes, budget);
  out.end_object();
  return out.take();
}

}  // namespace

BackendOutput Json::emit_as(const Document& document, OutputBudget& budget, ContentsForm form) const {
  const std::string page = component_name(document);
  std::string contents = form == ContentsForm::JsonEscaped
                             ? preview_file<ContentsForm::JsonEscaped>(document, page, budget)
                             : preview_file<ContentsForm::Plain>(document, page, budget);
  BackendOutput output;
  // The file records the form of its contents, so that whoever carries it further knows whether
  // the text is already escaped.
  output.files.push_back(OutputFile{page + ".ui.json", std::move(contents), std::nullopt, form});
  return output;
}

}  // namespace vell
