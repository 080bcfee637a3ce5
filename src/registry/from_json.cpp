// components.json reader: a SAX pass over nlohmann's parser, so that a key
// given twice is caught (a DOM would silently keep one), unknown values are
// skipped without building them, and nesting depth costs no recursion.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "registry/lib.h"
#include "syntax/unicode.h"

namespace vell {
namespace {

using json = nlohmann::json;

// Walks the text for nlohmann's iterator adapter and remembers how far the
// parser has read, which is where every event and error of ours stands.
class CountingIter {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Leaves both pointers null, so an iterator made this way tracks nothing. Forward iterators have
  // to be default-constructible.
  CountingIter() = default;
  // The mark belongs to the caller and is shared by all copies of the iterator, so progress is
  // recorded whichever copy the parser advances. A null mark turns the recording off.
  CountingIter(const char* p, const char** read) : p_(p), read_(read) {}
  reference operator*() const { return *p_; }
  CountingIter& operator++() {
    ++p_;
    // The mark moves forward only, so a copy that lags behind cannot pull it back. It ends up one
    // past the furthest byte consumed.
    if (read_ != nullptr && p_ > *read_) *read_ = p_;
    return *this;
  }
  // Goes through the prefix form so that this way of advancing updates the mark too.
  CountingIter operator++(int) {
    CountingIter old = *this;
    ++*this;
    return old;
  }
  // Compares positions alone: the end iterator carries no mark, yet must equal a tracking iterator
  // that reaches the end.
  bool operator==(const CountingIter& other) const { return p_ == other.p_; }
  bool operator!=(const CountingIter& other) const { return p_ != other.p_; }

 private:
  const char* p_ = nullptr;
  const char** read_ = nullptr;
};

// What the next JSON value is read into.
enum class Field : uint8_t {
  Skip,
  TopObject,
  Components,
  Entry,
  // entry
  Name, Kind, Level, Attrs, A11yObj, Doc, ChildrenObj, Slots, Positionals, CapsObj,
  Element, Import, Since,
  // a11y
  RequiresLabel, Role, Focusable, AnnouncesState,
  // children
  Allow, Deny, Require,
  // capabilities
  NeedsRuntime, Network, Storage, Backends,
  // one string of a list
  ListItem,
};

// One kind of open container. Components and List are arrays, Skip covers an ignored array or
// object, and the rest are objects whose keys are looked up in the tables below.
enum class Frame : uint8_t { Top, Components, Entry, A11y, Children, Caps, List, Skip };

struct Key {
  std::string_view name;
  Field field;
};

constexpr std::array<Key, 1> top_keys{{{"components", Field::Components}}};
// A key's position is also its bit number in Open::seen. end_object tests positions 0, 1 and 5 for
// the required keys, so reordering or inserting rows means changing those shifts as well. The
// 32-bit mask sets the limit on the length of a table.
constexpr std::array<Key, 13> entry_keys{{
    {"name", Field::Name},
    {"kind", Field::Kind},
    {"level", Field::Level},
    {"attrs", Field::Attrs},
    {"a11y", Field::A11yObj},
    {"doc", Field::Doc},
    {"children", Field::ChildrenObj},
    {"slots", Field::Slots},
    {"positionals", Field::Positionals},
    {"capabilities", Field::CapsObj},
    {"element", Field::Element},
    {"import", Field::Import},
    {"since", Field::Since},
}};
constexpr std::array<Key, 4> a11y_keys{{
    {"requires_label", Field::RequiresLabel},
    {"role", Field::Role},
    {"focusable", Field::Focusable},
    {"announces_state", Field::AnnouncesState},
}};
constexpr std::array<Key, 3> children_keys{{
    {"allow", Field::Allow}, {"deny", Field::Deny}, {"require", Field::Require}}};
constexpr std::array<Key, 4> caps_keys{{
    {"needs_runtime", Field::NeedsRuntime},
    {"network", Field::Network},
    {"storage", Field::Storage},
    {"backends", Field::Backends},
}};

// The index of a word is cast straight to Kind, so the order here must match the order of the
// enumerators. The error text in string() repeats the list by hand.
constexpr std::array<std::string_view, 5> kind_words{"container", "text", "control", "field",
                                                     "repeater"};

struct Open {
  Frame frame;
  uint32_t seen = 0;   // bit per known key, for duplicate and missing fields
  size_t depth = 0;    // nesting inside a skipped value
  // Set for List frames only. Points at a vector inside the reader's entry_, which stays in place
  // until the Entry frame closes, and that happens after the list has closed.
  std::vector<std::string>* list = nullptr;
};

// Receives the parser's events one at a time. key() decides which field the coming value fills,
// target() reports that field to the value handlers, and the stack holds the containers still
// open. A handler that returns false stops the parse, so the first fault is the one reported.
class Reader {
 public:
  Reader(std::string_view text, const char** read) : text_(text), read_(read) {}

  // Grows as entries close, so after a failed parse it may hold the entries before the fault;
  // from_json hands it out on success only.
  Registry registry;
  std::optional<std::string> error;

  // nlohmann's SAX interface.
  bool null() {
    switch (target()) {
      case Field::Skip: return true;
      case Field::Role: entry_.a11y.role.reset(); return true;
      case Field::Element: entry_.element.reset(); return true;
      case Field::Import: entry_.import.reset(); return true;
      case Field::Since: entry_.since.reset(); return true;
      default: return invalid_type("null");
    }
  }
  bool boolean(bool value) {
    Field f = target();
    // Skip also yields a null slot, so it has to be told apart from a wrong type before an error
    // is raised.
    bool* slot = bool_slot(f);
    if (slot != nullptr) {
      *slot = value;
      return true;
    }
    if (f == Field::Skip) return true;
    return invalid_type(std::string("boolean `") + (value ? "true" : "false") + "`");
  }
  // No field takes a number, so the three numeric events serve just to skip the value or to word
  // the error.
  bool number_integer(json::number_integer_t value) { return number("integer", std::to_string(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return number("integer", std::to_string(value)); }
  // Uses the number's source text, so 1.5 is reported as 1.5 and not as a reformatted 1.500000.
  bool number_float(json::number_float_t, const std::string& text) { return number("floating point", text); }
  bool binary(json::binary_t&) { return target() == Field::Skip || invalid_type("binary data"); }

  bool string(std::string& value) {
    Field f = target();
    switch (f) {
      case Field::Skip: return true;
      case Field::Name: entry_.name = std::move(value); return true;
      case Field::Doc: entry_.doc = std::move(value); return true;
      case Field::Element: entry_.element = std::move(value); return true;
      case Field::Import: entry_.import = std::move(value); return true;
      case Field::Since: entry_.since = std::move(value); return true;
      case Field::Role: entry_.a11y.role = std::move(value); return true;
      // The top frame is the open list, and its pointer says which vector of the entry gets the
      // string.
      case Field::ListItem: stack_.back().list->push_back(std::move(value)); return true;
      case Field::Kind:
        for (size_t i = 0; i < kind_words.size(); ++i) {
          if (value == kind_words[i]) {
            // For example, "control" is found at index 2 and becomes the third Kind. Matching is
            // exact, so "Text" falls through to the error.
            entry_.kind = static_cast<Kind>(i);
            return true;
          }
        }
        return fail("unknown variant `" + value +
                    "`, expected one of `container`, `text`, `control`, `field`, `repeater`");
      case Field::Level:
        if (value == "core") {
          entry_.level = Level::Core;
          return true;
        }
        if (value == "app") {
          entry_.level = Level::App;
          return true;
        }
        return fail("unknown variant `" + value + "`, expected `core` or `app`");
      default: return invalid_type("string " + unicode::debug_quote(value));
    }
  }

  bool start_object(std::size_t) {
    switch (target()) {
      case Field::Skip: return skip_open();
      case Field::TopObject: stack_.push_back({Frame::Top}); return true;
      case Field::Entry:
        // Starts from defaults; otherwise fields the new entry leaves out would keep what the
        // previous one left in entry_.
        entry_ = ComponentDef{};
        stack_.push_back({Frame::Entry});
        return true;
      case Field::A11yObj:
        entry_.a11y = A11y{};
        stack_.push_back({Frame::A11y});
        return true;
      case Field::ChildrenObj:
        entry_.children = Children{};
        stack_.push_back({Frame::Children});
        return true;
      case Field::CapsObj:
        entry_.capabilities = Capabilities{};
        stack_.push_back({Frame::Caps});
        return true;
      default: return invalid_type("map");
    }
  }

  bool key(std::string& name) {
    // Taken by reference because the seen bit set below has to stay in the frame on the stack.
    Open& open = stack_.back();
    if (open.frame == Frame::Skip) return true;
    const Key* keys = nullptr;
    size_t count = 0;
    switch (open.frame) {
      case Frame::Top: keys = top_keys.data(); count = top_keys.size(); break;
      case Frame::Entry: keys = entry_keys.data(); count = entry_keys.size(); break;
      case Frame::A11y: keys = a11y_keys.data(); count = a11y_keys.size(); break;
      case Frame::Children: keys = children_keys.data(); count = children_keys.size(); break;
      case Frame::Caps: keys = caps_keys.data(); count = caps_keys.size(); break;
      default: break;
    }
    // A key absent from the table leaves this in place, so its value is ignored whatever its type.
    // Such keys set no bit, and repeating one goes unnoticed.
    pending_ = Field::Skip;
    for (size_t i = 0; i < count; ++i) {
      if (keys[i].name == name) {
        // For example, "doc" at index 5 gives bit 32; a second "doc" in the same entry finds it
        // set and fails.
        uint32_t bit = uint32_t{1} << i;
        if ((open.seen & bit) != 0) return fail("duplicate field `" + name + "`");
        open.seen |= bit;
        pending_ = keys[i].field;
        break;
      }
    }
    return true;
  }

  bool end_object() {
    // A copy, because the frame is popped before its seen bits are examined.
    Open open = stack_.back();
    if (open.frame == Frame::Skip) return skip_close();
    stack_.pop_back();
    switch (open.frame) {
      case Frame::Top:
        if ((open.seen & 1) == 0) return fail("missing field `components`");
        return true;
      case Frame::Entry:
        // bits of "name", "kind" and "doc" in entry_keys
        if ((open.seen & (1u << 0)) == 0) return fail("missing field `name`");
        if ((open.seen & (1u << 1)) == 0) return fail("missing field `kind`");
        if ((open.seen & (1u << 5)) == 0) return fail("missing field `doc`");
        {
          // The key is a separate copy, since the entry is moved in the same call and must keep
          // its own name.
          std::string name = entry_.name;
          // A later entry of the same name replaces the earlier one whole; a plain insert would
          // keep the first.
          registry.components.insert_or_assign(std::move(name), std::move(entry_));
        }
        return true;
      default: return true;
    }
  }

  bool start_array(std::size_t) {
    Field f = target();
    switch (f) {
      case Field::Skip: return skip_open();
      case Field::Components: stack_.push_back({Frame::Components}); return true;
      default: break;
    }
    std::vector<std::string>* list = list_slot(f);
    if (list == nullptr) return invalid_type("sequence");
    list->clear();
    // From here on target() answers ListItem, until end_array pops the frame.
    stack_.push_back({Frame::List, 0, 0, list});
    return true;
  }

  bool end_array() {
    if (stack_.back().frame == Frame::Skip) return skip_close();
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // nlohmann's text reads "[json.exception...] parse error at line L, column C: what";
    // keep only the description and place it like every other fault.
    std::string_view what = ex.what();
    size_t column = what.find("column ");
    size_t colon = column == std::string_view::npos ? column : what.find(": ", column);
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    return fail(std::string(what));
  }

 private:
  // The field the next value belongs to, from the enclosing container.
  Field target() {
    if (stack_.empty()) return Field::TopObject;
    switch (stack_.back().frame) {
      case Frame::Skip: return Field::Skip;
      case Frame::Components: return Field::Entry;
      case Frame::List: return Field::ListItem;
      default: return pending_;
    }
  }

  // Null means the field is not a boolean. Supporting a new one takes a Field value, a row in a
  // key table, a case here and one in expected().
  bool* bool_slot(Field f) {
    switch (f) {
      case Field::RequiresLabel: return &entry_.a11y.requires_label;
      case Field::Focusable: return &entry_.a11y.focusable;
      case Field::AnnouncesState: return &entry_.a11y.announces_state;
      case Field::NeedsRuntime: return &entry_.capabilities.needs_runtime;
      case Field::Network: return &entry_.capabilities.network;
      case Field::Storage: return &entry_.capabilities.storage;
      default: return nullptr;
    }
  }

  std::vector<std::string>* list_slot(Field f) {
    switch (f) {
      case Field::Attrs: return &entry_.attrs;
      case Field::Slots: return &entry_.slots;
      case Field::Positionals: return &entry_.positionals;
      case Field::Allow: return &entry_.children.allow;
      case Field::Deny: return &entry_.children.deny;
      case Field::Require: return &entry_.children.require;
      case Field::Backends: return &entry_.capabilities.backends;
      default: return nullptr;
    }
  }

  static std::string_view expected(Field f) {
    switch (f) {
      case Field::TopObject: return "a JSON object";
      case Field::Components: return "a sequence";
      case Field::Entry: return "struct ComponentDef";
      case Field::A11yObj: return "struct A11y";
      case Field::ChildrenObj: return "struct Children";
      case Field::CapsObj: return "struct Capabilities";
      case Field::Kind:
      case Field::Level: return "a variant word";
      case Field::Role:
      case Field::Element:
      case Field::Import:
      case Field::Since: return "a string or null";
      case Field::RequiresLabel:
      case Field::Focusable:
      case Field::AnnouncesState:
      case Field::NeedsRuntime:
      case Field::Network:
      case Field::Storage: return "a boolean";
      case Field::Attrs:
      case Field::Slots:
      case Field::Positionals:
      case Field::Allow:
      case Field::Deny:
      case Field::Require:
      case Field::Backends: return "a sequence of strings";
      // Covers Name, Doc and ListItem. Skip does not get this far, because the handlers accept it
      // before raising a type error.
      default: return "a string";
    }
  }

  bool number(std::string_view what, const std::string& text) {
    if (target() == Field::Skip) return true;
    return invalid_type(std::string(what) + " `" + text + "`");
  }

  // Asks target() again, so it has to run before the handler pushes a frame or changes pending_.
  bool invalid_type(const std::string& got) {
    return fail("invalid type: " + got + ", expected " + std::string(expected(target())));
  }

  // One frame stands for a whole ignored value and counts its depth. For [[1], {}] the count goes
  // 1, 2, 1, 2, 1, 0, and the frame is popped at 0, so deep nesting does not grow the stack.
  bool skip_open() {
    if (!stack_.empty() && stack_.back().frame == Frame::Skip) {
      ++stack_.back().depth;
    } else {
      stack_.push_back({Frame::Skip, 0, 1});
    }
    return true;
  }

  bool skip_close() {
    if (--stack_.back().depth == 0) stack_.pop_back();
    return true;
  }

  // Places the fault at the last byte the parser read.
  bool fail(std::string what) {
    size_t read = static_cast<size_t>(*read_ - text_.data());
    size_t at = read == 0 ? 0 : read - 1;
    size_t line = 1;
    size_t line_start = 0;
    // Stops short of the faulty byte, so a newline that is itself the last byte read still belongs
    // to the line it ends.
    for (size_t i = 0; i < at; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    // Counts characters between the line start and the fault, then adds one since columns begin at
    // 1. Two accented letters of two bytes each advance the column by 2, not 4.
    size_t column = unicode::char_count(text_.substr(line_start, at - line_start)) + 1;
    error = what + " at line " + std::to_string(line) + " column " + std::to_string(column);
    return false;
  }

  std::string_view text_;
  const char** read_;
  std::vector<Open> stack_;
  Field pending_ = Field::Skip;
  ComponentDef entry_;
};

}  // namespace

std::variant<Registry, RegistryError> from_json(std::string_view text) {
  // Shared by the iterator, which advances it, and the reader, which turns it into a position. It
  // has to outlive both.
  const char* read = text.data();
  Reader reader(text, &read);
  CountingIter first(text.data(), &read);
  CountingIter last(text.data() + text.size(), nullptr);
  // The call is strict by default: anything but whitespace after the closing brace is an error,
  // even though every entry has been read by then.
  bool ok = json::sax_parse(first, last, &reader);
  if (!ok || reader.error) {
    return RegistryError{reader.error.value_or("unreadable components.json")};
  }
  // The text has no say in this: a loaded registry is at app level, while each entry keeps the
  // level it was given.
  reader.registry.level = Level::App;
  // A member is not moved implicitly on return, so without std::move the whole map would be
  // copied.
  return std::move(reader.registry);
}

}  // namespace vell
