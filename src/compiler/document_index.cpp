/*
 * Answers by-name questions about a document's declarations from tables filled in one pass, and
 * works out costlier answers (name lists, quoted domains, text-field checks) on first request. The
 * tables and caches hold pointers and views into the document, so it must outlive the index and
 * its declarations must stay where they are. The const queries write to the caches without a lock,
 * so callers sharing an index must not query it concurrently.
 */
#include "compiler/document_index.h"

#include "compiler/quoted.h"

namespace vell {

DocumentIndex DocumentIndex::of(const Document& document) {
  DocumentIndex index;
  index.document_ = &document;
  index.states.reserve(document.states.size());
  for (const State& state : document.states) index.states.add(state);
  index.resources.reserve(document.resources.size());
  for (const Resource& resource : document.resources) index.resources.add(resource);
  index.mutations = MutationIndex(document);
  index.types.reserve(document.types.size());
  for (const TypeDecl& type : document.types) index.types.add(type);
  return index;
}

std::shared_ptr<const DocumentIndex> DocumentIndex::shared_of(const Document& document) {
  return std::make_shared<const DocumentIndex>(of(document));
}

const State* DocumentIndex::state(std::string_view name) const { return states.find(name); }
const Resource* DocumentIndex::resource(std::string_view name) const { return resources.find(name); }
const TypeDecl* DocumentIndex::type(std::string_view name) const { return types.find(name); }

const DocumentIndex::Names& DocumentIndex::mutation_names(const Resource& resource) const {
  // The key is the resource's address, so pass the document's own declaration: a copy would get an
  // entry of its own, left dangling once the copy is gone.
  std::unique_ptr<Names>& names = mutation_names_[&resource];
  if (!names) {
    std::vector<std::string_view> ordered;
    ordered.reserve(resource.mutations.size());
    for (const Mutation& m : resource.mutations) ordered.push_back(m.name);
    names = std::make_unique<Names>(std::move(ordered));
  }
  return *names;
}

std::string_view DocumentIndex::quoted_domain(const State& state) const {
  const auto [at, made] = quoted_domains_.try_emplace(&state);
  // Only a fresh entry is filled; appending on a later call would double the text. The returned
  // view stays valid as the map grows, since its elements do not move.
  if (made) append_quoted_list(at->second, state.domain, ", ");
  return at->second;
}

const DocumentIndex::Names& DocumentIndex::type_names() const {
  if (!type_names_) {
    std::vector<std::string_view> ordered;
    if (document_) {
      // With no name declared twice every type is its name's first, and
      // none need be looked up again.
      const bool distinct = types.size() == document_->types.size();
      ordered.reserve(types.size());
      for (const TypeDecl& type : document_->types) {
        // For types A, B, A the table holds 2 names against 3 declarations, so each is looked up:
        // the second A is not the address found for its name, and the list is A, B.
        if (distinct || types.find(type.name) == &type) ordered.push_back(type.name);
      }
    }
    type_names_ = std::make_unique<Names>(std::move(ordered));
  }
  return *type_names_;
}

const DocumentIndex::Names& DocumentIndex::field_names(std::string_view type) const {
  if (last_types_.empty() && document_) {
    // Assignment lets a later declaration replace an earlier one, so for a type declared twice
    // this gives the last, where `type()` gives the first.
    for (const TypeDecl& decl : document_->types) last_types_[decl.name] = &decl;
  }
  // The caller's view becomes the key, even for an undeclared name, so the text behind `type` must
  // live as long as the index.
  std::unique_ptr<Names>& names = field_names_[type];
  if (!names) {
    std::vector<std::string_view> ordered;
    if (const auto last = last_types_.find(type); last != last_types_.end()) {
      ordered.reserve(last->second->fields.size());
      for (const FieldDecl& field : last->second->fields) ordered.push_back(field.name);
    }
    names = std::make_unique<Names>(std::move(ordered));
  }
  return *names;
}

const Mutation* DocumentIndex::mutation(const Resource& resource, std::string_view name) const {
  return mutations.find(resource, name);
}

bool DocumentIndex::has_text_field(const TypeDecl& type) const {
  auto [at, made] = text_typed_.try_emplace(&type, false);
  if (made) {
    at->second = std::any_of(type.fields.begin(), type.fields.end(), [](const FieldDecl& field) {
      return field.ty == "string" || field.ty.empty();
    });
  }
  return at->second;
}

std::optional<RepeaterSource> indexed_repeater_source(const DocumentIndex& index,
                                                      const Node& node) {
  if (!tag_is(node, "list") && !tag_is(node, "table")) return std::nullopt;
  const Arg* source = nullptr;
  // Only the first literal counts; if it leads to no source, later ones are not tried.
  for (const Arg& arg : node.args) {
    if (arg.kind == Arg::Kind::Literal) {
      source = &arg;
      break;
    }
  }
  if (!source) return std::nullopt;
  // A declared resource wins over an `of` attribute, which is read only when the name matches
  // none.
  if (const Resource* resource = index.resource(source->text)) {
    return RepeaterSource{std::string(source->text), std::string(element_type(resource->ty)), true};
  }
  const Value* of = find_attr(node, "of");
  if (of && (of->kind == Value::Kind::Str || of->kind == Value::Kind::Word)) {
    return RepeaterSource{std::string(source->text), std::string(of->text), false};
  }
  return std::nullopt;
}

bool has_text_fields(const DocumentIndex& index, std::string_view resource_name,
                     std::string_view state_name) {
  const State* state = index.state(state_name);
  // A state with a fixed domain or a non-string initial value answers false before any type is
  // looked at.
  if (!state || !state->domain.empty() || state->init.kind != Value::Kind::Str) return false;
  const Resource* resource = index.resource(resource_name);
  if (!resource) return false;
  const TypeDecl* type = index.type(element_type(resource->ty));
  return type && index.has_text_field(*type);
}

}  // namespace vell
