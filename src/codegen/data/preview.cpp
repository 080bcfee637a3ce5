#include "codegen/data/preview.h"

#include "codegen/lib.h"

namespace vell {

BackendOutput Json::emit(const Document& document, OutputBudget& budget) const {
  const NameSet used = used_declarations(document);
  const std::string page = component_name(document);
  data::PrettyJson out;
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
      out.string_or_null(mutation.optimistic);
      out.end_object();
    }
    out.end_array();
    out.end_object();
  }
  out.end_array();

  if (!document.effects.empty()) {
    out.key("effects");
    out.begin_array();
    for (const Effect& effect : document.effects) {
      out.begin_object();
      out.key("on");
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

  BackendOutput output;
  output.files.push_back(OutputFile{page + ".ui.json", out.take(), std::nullopt});
  return output;
}

}  // namespace vell
