/*
 * Answers name lookups over one document's declarations from tables that point into it. The
 * constructor fills the resource and type tables, while the mutation index and each type's field
 * names are built on first asking and kept in mutable members, so even const calls may write. The
 * repeater functions go from a node to its resource or its of= attribute, then to the row type,
 * and from there to the cached field names.
 */
#include "ast/decl_index.h"

namespace vell {

DeclIndex::DeclIndex(const Document& document) : document_(document) {
  resources_.reserve(document.resources.size());
  for (const Resource& resource : document.resources) resources_.add(resource);
  types_.reserve(document.types.size());
  for (const TypeDecl& type : document.types) types_.add(type);
}

const Resource* DeclIndex::resource(std::string_view name) const { return resources_.find(name); }

const TypeDecl* DeclIndex::type(std::string_view name) const { return types_.find(name); }

const Mutation* DeclIndex::mutation(const Resource& resource, std::string_view name) const {
  if (!mutations_) mutations_.emplace(document_);
  return mutations_->find(resource, name);
}

namespace {
constexpr size_t kScannedFields = 16;
}  // namespace

const TypeFieldNames& DeclIndex::row_fields(std::string_view name) const { return row_fields(types_.find(name)); }

const TypeFieldNames& DeclIndex::row_fields(const TypeDecl* type) const {
  if (!type) return no_fields_;
  // An unordered_map keeps its elements in place when it rehashes, so references handed out
  // earlier stay valid as more types are added.
  auto [at, made] = row_fields_.try_emplace(type);
  if (made) {
    TypeFieldNames& fields = at->second;
    fields.names.reserve(type->fields.size());
    for (const FieldDecl& field : type->fields) {
      fields.names.emplace_back(field.name);
      if (field.ty == "string" || field.ty.empty()) fields.texts.emplace_back(field.name);
      fields.keyed = fields.keyed || field.name == "id";
    }
    // Filled only once names is complete, since the set views its strings and growth could move
    // them. With 16 fields it stays empty and holds() scans; with 17 it is used.
    if (fields.names.size() > kScannedFields) fields.set.insert(fields.names.begin(), fields.names.end());
  }
  return at->second;
}

bool TypeFieldNames::holds(std::string_view name) const {
  if (!set.empty()) return set.contains(name);
  for (const std::string& field : names)
    if (field == name) return true;
  return false;
}

std::optional<RepeaterSource> repeater_source(const DeclIndex& index, const Node& node) {
  if (!tag_is(node, "list") && !tag_is(node, "table")) return std::nullopt;
  const Arg* literal = first_arg(node, Arg::Kind::Literal);
  if (!literal) return std::nullopt;
  // A declared resource wins over of=, and its element type becomes the row type; without one, of=
  // names the row type itself.
  if (const Resource* resource = index.resource(literal->text))
    return RepeaterSource{std::string(literal->text), std::string(element_type(resource->ty)), true};
  const Value* of = find_attr(node, "of");
  if (of && (of->kind == Value::Kind::Str || of->kind == Value::Kind::Word))
    return RepeaterSource{std::string(literal->text), std::string(of->text), false};
  return std::nullopt;
}

std::vector<std::string> repeater_fields(const DeclIndex& index, const Node& node) {
  return repeater_row_fields(index, node).names;
}

const TypeFieldNames& repeater_row_fields(const DeclIndex& index, const Node& node) {
  const std::optional<RepeaterSource> source = repeater_source(index, node);
  return index.row_fields(source ? index.type(source->row_type) : nullptr);
}

std::vector<std::string> text_fields(const Document& document, const DeclIndex& index,
                                     std::string_view resource, std::string_view state) {
  std::vector<std::string> fields;
  const State* s = find_state(document, state);
  // Only a state with no domain and a string initial value gets fields; otherwise the list is
  // empty.
  if (!s || !s->domain.empty() || s->init.kind != Value::Kind::Str) return fields;
  const Resource* r = index.resource(resource);
  if (!r) return fields;
  return index.row_fields(element_type(r->ty)).texts;
}

}  // namespace vell
