// The closed tag vocabulary, loaded from components.json.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "syntax/lib.h"

namespace vell {

enum class Kind : uint8_t { Container, Text, Control, Field, Repeater };

std::string_view kind_name(Kind kind);  // "Container" ... "Repeater"

struct A11y {
  bool requires_label = false;
  std::optional<std::string> role;
  bool focusable = false;
  bool announces_state = false;
};

struct Children {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::vector<std::string> require;
};

struct Capabilities {
  bool needs_runtime = false;
  bool network = false;
  bool storage = false;
  std::vector<std::string> backends;
};

struct ComponentDef {
  std::string name;
  Kind kind = Kind::Container;
  Level level = Level::Core;
  std::vector<std::string> attrs;
  A11y a11y;
  std::string doc;
  Children children;
  std::vector<std::string> slots;
  std::vector<std::string> positionals;
  Capabilities capabilities;
  std::optional<std::string> element;
  std::optional<std::string> import;
  std::optional<std::string> since;
};

// A reading error of a components.json text.
struct RegistryError {
  std::string message;  // the fault's description with its line and column
};

// The embedded vocabulary failed to load: a broken build, never user input.
// The binding layer turns it into the module's internal-fault exception.
struct InternalFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Registry {
  std::map<std::string, ComponentDef, std::less<>> components;  // byte order of names
  Level level = Level::App;

  // Copies of the process-wide vocabulary (built once, on first use; throws
  // InternalFault if the embedded text does not load).
  static Registry builtin();
  static Registry core();
  // The process-wide values themselves, for callers that only read them.
  static const Registry& shared_builtin();
  static const Registry& shared_core();

  const ComponentDef* get(std::string_view tag) const;
  std::optional<Kind> kind_of(std::string_view tag) const;
  std::string describe(const std::vector<std::string>& tags) const;
  std::optional<std::string> suggest_tag(std::string_view word) const;
  bool allows_attr(std::string_view tag, std::string_view attr) const;
};

std::variant<Registry, RegistryError> from_json(std::string_view text);

// Loads a vocabulary text that ships inside the module; a reading error is a
// broken build and throws InternalFault. Registry::builtin runs it once.
Registry builtin_from(std::string_view text);

size_t edit_distance(std::string_view a, std::string_view b);
std::optional<std::string_view> html_hint(std::string_view word);
bool is_modifier(std::string_view word);
std::optional<std::string_view> suggest_modifier(std::string_view word);
bool is_component_element(const ComponentDef& def);

}  // namespace vell
