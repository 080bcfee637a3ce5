// The process-wide builtin vocabulary, its copies and the plain lookups.
#include "registry/lib.h"

#include "syntax/unicode.h"
#include "vell/assets.h"

namespace vell {
namespace {

// Parses the embedded component text once into a function-local static and answers tag lookups
// from registries built on it, handed out by reference or as copies the caller may change. A
// reading error becomes an InternalFault in builtin_from, so callers of the builtin set get a
// loaded registry or an exception. The core set is filtered from that same static, and kind_of and
// describe both go through get.
Registry builtin_once() { return builtin_from(assets::components_json); }

// Parsed on first use; the static's initialisation makes concurrent first
// callers wait for the one load.
const Registry& builtin_registry() {
  // If the load throws, the static stays uninitialised and the next call tries again.
  static const Registry registry = builtin_once();
  return registry;
}

}  // namespace

Registry builtin_from(std::string_view text) {
  auto loaded = from_json(text);
  if (auto* error = std::get_if<RegistryError>(&loaded)) {
    throw InternalFault("crates/vell-registry/components.json is checked by a test: " +
                        error->message);
  }
  return std::get<Registry>(std::move(loaded));
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Container: return "Container";
    case Kind::Text: return "Text";
    case Kind::Control: return "Control";
    case Kind::Field: return "Field";
    case Kind::Repeater: return "Repeater";
  }
  return "Container";
}

Registry Registry::builtin() { return builtin_registry(); }

Registry Registry::core() {
  Registry copy;
  copy.level = Level::Core;
  for (const auto& [name, def] : builtin_registry().components) {
    // The source map is walked in key order, so end() is the right hint for each insertion.
    if (def.level != Level::App) copy.components.emplace_hint(copy.components.end(), name, def);
  }
  return copy;
}

const Registry& Registry::shared_builtin() { return builtin_registry(); }

const Registry& Registry::shared_core() {
  static const Registry registry = core();
  return registry;
}

const ComponentDef* Registry::get(std::string_view tag) const {
  // std::less<> on the map lets find take the string_view without building a string.
  auto it = components.find(tag);
  return it == components.end() ? nullptr : &it->second;
}

std::optional<Kind> Registry::kind_of(std::string_view tag) const {
  const ComponentDef* def = get(tag);
  if (def == nullptr) return std::nullopt;
  return def->kind;
}

std::string Registry::describe(const std::vector<std::string>& tags) const {
  std::string out;
  for (const std::string& tag : tags) {
    const ComponentDef* def = get(tag);
    // Unknown tags add no line, while a tag given twice is described twice.
    if (def == nullptr) continue;
    out += def->name;
    out += " (";
    out += kind_name(def->kind);
    out += ") \u2014 ";
    out += def->doc;
    out += '\n';
  }
  return out;
}

bool is_component_element(const ComponentDef& def) {
  if (!def.element || def.element->empty()) return false;
  return unicode::is_uppercase(unicode::decode(*def.element, 0).cp);
}

}  // namespace vell
