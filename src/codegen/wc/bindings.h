// What the markup writers of the custom element record while they write its
// template: everything that must stay live at run time, found again by the
// element numbers written as data-g-id. One collector per template (the
// page's, and one for each repeater row).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/decl_index.h"
#include "ast/domain_index.h"
#include "ast/lib.h"
#include "codegen/done_fields.h"
#include "codegen/names.h"
#include "syntax/lib.h"

namespace vell {
class ClassCache;
class NameLookup;
struct ExprScope;
}

namespace vell::wc {

inline constexpr std::string_view kBackend = "wc";

struct WcHandler {
  std::string event;  // "click", "change" or "submit"
  uint64_t action;
  std::string js;
};

struct WcTextBinding {
  uint64_t element;
  std::string js;
};

struct WcAttrBinding {
  std::string name;
  uint64_t element;
  std::string js;
};

struct WcVisibilityBinding {
  uint64_t element;
  std::string js;
};

struct WcFieldBinding {
  uint64_t element;
  std::string state;  // the state's name as the document gives it
  bool checkbox = false;  // check or toggle: its checked binding shows the state
};

struct WcListBinding {
  std::string name;   // the resource, as the module writes it
  std::string rows;   // the rows shown, written against "s."
  std::string templ;  // one row's markup, escaped for a template literal, with ${…} holes
  std::string empty;  // not yet escaped
  uint64_t element;
  bool table;
  std::string key;    // "item.id" when the row type declares an id, else "i"
};

struct WcBindings {
  // The page's; a row's collector reads them through `page`.
  std::vector<std::string> resource_names;
  std::shared_ptr<const DoneFields> done_fields;
  std::vector<WcHandler> handlers;
  std::vector<WcTextBinding> text_bindings;
  std::vector<WcAttrBinding> attr_bindings;
  std::vector<WcVisibilityBinding> visibility_bindings;
  std::vector<WcFieldBinding> field_bindings;
  std::vector<WcListBinding> list_bindings;
  const Document* document = nullptr;
  const NameTable* names = nullptr;  // the module's names: states, resources
  DiagnosticList* notes = nullptr;
  uint64_t next_element = 0;
  // A repeater row's collector: its markup becomes a template written once
  // per row, so nothing in it is reached through #el.
  bool in_row = false;
  // The class attribute value of each tag and word list met so far, shared
  // by the page's collector and its rows' while the markup is rendered.
  std::unordered_map<std::string, std::string>* class_cache = nullptr;
  // An element's own classes, as its class attribute's value.
  ClassCache* element_classes = nullptr;
  // The domains' sets, shared by the page's collector and its rows'.
  const DomainIndex* domains = nullptr;
  // A row's collector: the page's, whose lists it reads. A copy of them in
  // every row's collector cost a page of many repeaters over many resources
  // the product of the two.
  const WcBindings* page = nullptr;
  // Whether a name is one of the page's resources, and the row scopes, one
  // per row type, that the repeaters over the same rows share:
  // both made once by render_wc_nodes.
  const NameLookup* resource_lookup = nullptr;
  // The page's first resource and type of each name: made by the emit,
  // else by render_wc_nodes for its run.
  const DeclIndex* decls = nullptr;
  // Keyed by the index's field list of the row type, one object per type.
  std::map<const std::vector<std::string>*, ExprScope>* row_scopes = nullptr;
};

}  // namespace vell::wc
