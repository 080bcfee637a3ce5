// The `_vell` extension module: argument binding and conversion on the
// limited C API, and the function table. Each function is one row of the
// table plus its operation; everything a row needs beyond that (binding,
// conversion, error notes, releasing the interpreter lock, turning faults
// into the fault exception) is written once below.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "codegen/lookup.h"
#include "python/operations.h"
#include "registry/lib.h"

namespace {

namespace vp = vell::python;

// ---------------------------------------------------------------------------
// Parameters and converted arguments

enum class ParamKind { Text, Rounds, Tags };

struct Param {
  const char* name;
  ParamKind kind;
  bool required = false;
  std::string_view default_text = {};
  uint64_t default_rounds = 0;
};

constexpr size_t max_params = 3;

using Tags = std::optional<std::vector<std::string>>;
// A text argument borrows the str's own UTF-8 bytes: the object is immutable
// and the call holds a strong reference to it until it returns (Slots), so
// the bytes stay valid while the lock is released.
using Arg = std::variant<std::string_view, uint64_t, Tags>;

struct Args {
  std::vector<Arg> values;  // in parameter order, defaults filled in

  std::string_view text(size_t i) const { return std::get<std::string_view>(values[i]); }
  uint64_t rounds(size_t i) const { return std::get<uint64_t>(values[i]); }
  Tags& tags(size_t i) { return std::get<Tags>(values[i]); }
};

// What an operation does with the lock released: the result text, or a bad
// value found only while working.
using Outcome = std::variant<std::string, vp::Text, vp::ValueError>;
// The work is moved in and run once; it may own what cannot be copied.
class Work {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Work> &&
                                              std::is_invocable_r_v<Outcome, std::decay_t<F>&>>>
  Work(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}
  Outcome operator()() { return impl_->run(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual Outcome run() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F g) : f(std::move(g)) {}
    Outcome run() override { return f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

// An operation checks its argument values with the lock held, then hands
// back the work; a bad value is refused before the lock is released.
using Prepared = std::variant<Work, vp::ValueError>;

struct Function {
  const char* name;
  const char* doc;  // "signature\n--\n\ndescription": the interpreter derives __text_signature__
  std::span<const Param> params;
  Prepared (*prepare)(Args&) = nullptr;  // functions with parameters
  PyObject* (*data)() = nullptr;         // data functions, which hold the lock throughout
};

// ---------------------------------------------------------------------------
// Errors

// A broken internal invariant is not the caller's error, so it must not be
// caught by `except Exception`: the class derives from BaseException directly.
// It is made on first need and kept for the life of the process; only code
// holding the interpreter lock reaches it, so the lock guards the pointer.
PyObject* fault_type() {
  static PyObject* type = nullptr;
  if (type == nullptr) {
    type = PyErr_NewExceptionWithDoc("_vell.Fault", "An internal fault of the compiler.", PyExc_BaseException,
                                     nullptr);
  }
  return type;
}

void raise_fault(std::string_view message) {
  PyObject* type = fault_type();
  if (type == nullptr) return;  // the failure to make the class is the exception then
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text == nullptr) return;
  PyErr_SetObject(type, text);
  Py_DECREF(text);
}

// What an exception caught from the compiler becomes in Python. Running out
// of memory is the caller's condition to handle, a MemoryError that `except
// Exception` sees; anything else is a broken invariant, the fault.
void raise_caught(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_fault(e.what());
  } catch (...) {
    raise_fault("unknown internal fault");
  }
}

// The text is taken with its length: a quoted value never holds a raw NUL,
// but nothing here should depend on that.
void raise_value_error(const std::string& message) {
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text == nullptr) return;
  PyErr_SetObject(PyExc_ValueError, text);
  Py_DECREF(text);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// The description of the pending exception, which is then cleared.
std::string take_error_text() {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  std::string text = "the interpreter failed to create the result";
  if (value != nullptr) {
    if (PyObject* str = PyObject_Str(value)) {
      Py_ssize_t size;
      if (const char* utf8 = PyUnicode_AsUTF8AndSize(str, &size)) text.assign(utf8, static_cast<size_t>(size));
      Py_DECREF(str);
    }
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

// Names the parameter on the pending conversion error. A failure to add the
// note (an interpreter without notes) is dropped, leaving the error as it was.
void add_note(const char* param) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) {
    std::string note = std::string("while processing '") + param + "'";
    PyObject* result = PyObject_CallMethod(value, "add_note", "s", note.c_str());
    if (result == nullptr) {
      PyErr_Clear();
    } else {
      Py_DECREF(result);
    }
  }
  PyErr_Restore(type, value, traceback);
}

#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------
// Conversion

void refuse_type(PyObject* object, const char* expected) {
  if (object == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
    return;
  }
  PyObject* name = PyType_GetName(Py_TYPE(object));
  if (name == nullptr) return;
  PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", name, expected);
  Py_DECREF(name);
}

// The bytes are taken with their length, as the text may hold NUL bytes.
// The view lives as long as the object does.
bool to_text(PyObject* object, std::string_view& out) {
  if (!PyUnicode_Check(object)) {
    refuse_type(object, "str");
    return false;
  }
  Py_ssize_t size;
  const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);  // a lone surrogate raises here
  if (utf8 == nullptr) return false;
  out = std::string_view(utf8, static_cast<size_t>(size));
  return true;
}

bool to_rounds(PyObject* object, uint64_t& out) {
  PyObject* index = PyNumber_Index(object);
  if (index == nullptr) return false;
  unsigned long long value = PyLong_AsUnsignedLongLong(index);
  Py_DECREF(index);
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = value;
  return true;
}

bool to_tags(PyObject* object, Tags& out) {
  if (object == Py_None) {
    out.reset();
    return true;
  }
  // A str is a sequence of str, and taking it as a list of one-letter tags
  // would hide the caller's mistake.
  if (PyUnicode_Check(object)) {
    PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
    return false;
  }
  if (!PySequence_Check(object)) {
    refuse_type(object, "Sequence");
    return false;
  }
  std::vector<std::string> items;
  // The length is only a hint; an object may lie about it, so it neither
  // fails the call nor decides how much is reserved beyond a modest bound.
  Py_ssize_t hint = PySequence_Size(object);
  if (hint < 0) {
    PyErr_Clear();
  } else {
    items.reserve(std::min<size_t>(static_cast<size_t>(hint), 4096));
  }
  // Every tag of the registry at most: an endless sequence is read no
  // further than one item past that.
  const size_t most = vell::Registry::shared_builtin().components.size();
  PyObject* iterator = PyObject_GetIter(object);
  if (iterator == nullptr) return false;
  while (PyObject* item = PyIter_Next(iterator)) {
    if (items.size() == most) {
      Py_DECREF(item);
      Py_DECREF(iterator);
      raise_value_error("`tags` holds more than the " + std::to_string(most) +
                        " tags of the registry");
      return false;
    }
    // Copied: the item's last reference may be the one dropped here.
    std::string_view text;
    bool ok = to_text(item, text);
    if (ok) items.emplace_back(text);
    Py_DECREF(item);
    if (!ok) {
      Py_DECREF(iterator);
      return false;
    }
  }
  Py_DECREF(iterator);
  if (PyErr_Occurred()) return false;
  out = std::move(items);
  return true;
}

bool convert(const Param& param, PyObject* given, Arg& out) {
  switch (param.kind) {
    case ParamKind::Text: {
      std::string_view text = param.default_text;
      if (given != nullptr && !to_text(given, text)) return false;
      out = text;
      return true;
    }
    case ParamKind::Rounds: {
      uint64_t rounds = param.default_rounds;
      if (given != nullptr && !to_rounds(given, rounds)) return false;
      out = rounds;
      return true;
    }
    case ParamKind::Tags: {
      Tags tags;
      if (given != nullptr && !to_tags(given, tags)) return false;
      out = std::move(tags);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Binding: positional arguments fill the parameters in order, keywords by
// name; every counting and naming error comes before any conversion.

// The given arguments, one strong reference each: converting one may run
// Python code (a sequence's __getitem__) that changes the caller's keyword
// dict, and a borrowed value could be freed under us.
struct Slots {
  std::array<PyObject*, max_params> given{};
  Slots() = default;
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;
  ~Slots() {
    for (PyObject* object : given) Py_XDECREF(object);
  }
  PyObject*& operator[](size_t i) { return given[i]; }
};

bool bind(const Function& function, PyObject* args, PyObject* kwargs, Slots& slots) {
  const auto& params = function.params;
  Py_ssize_t given = PyTuple_Size(args);
  if (given < 0) return false;
  if (static_cast<size_t>(given) > params.size()) {
    size_t required = static_cast<size_t>(std::count_if(params.begin(), params.end(), [](const Param& p) {
      return p.required;
    }));
    const char* verb = given == 1 ? "was" : "were";
    if (required == params.size()) {
      PyErr_Format(PyExc_TypeError, "%s() takes %zu positional arguments but %zd %s given", function.name,
                   params.size(), given, verb);
    } else {
      PyErr_Format(PyExc_TypeError, "%s() takes from %zu to %zu positional arguments but %zd %s given",
                   function.name, required, params.size(), given, verb);
    }
    return false;
  }
  for (Py_ssize_t i = 0; i < given; ++i) {
    PyObject* item = PyTuple_GetItem(args, i);
    Py_XINCREF(item);
    slots[static_cast<size_t>(i)] = item;
  }

  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      std::optional<size_t> index;
      if (PyUnicode_Check(key)) {
        Py_ssize_t size;
        if (const char* name = PyUnicode_AsUTF8AndSize(key, &size)) {
          std::string_view keyword(name, static_cast<size_t>(size));
          for (size_t i = 0; i < params.size(); ++i) {
            if (keyword == params[i].name) index = i;
          }
        } else {
          PyErr_Clear();  // a name that cannot be encoded names no parameter
        }
      }
      if (!index) {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", function.name, key);
        return false;
      }
      if (slots[*index] != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function.name,
                     params[*index].name);
        return false;
      }
      Py_INCREF(value);
      slots[*index] = value;
    }
  }

  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].required && slots[i] == nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() missing 1 required positional argument: '%s'", function.name,
                   params[i].name);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The call of a function with parameters

PyObject* decode_whole(std::string_view text) {
  PyObject* str = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (str == nullptr) raise_fault(take_error_text());
  return str;
}

// A long text is decoded in pieces that are then joined. Decoding it whole
// allocates a one-byte str, widens it on the first non-ASCII character
// and shrinks the result at the end; so the block a long result leaves
// behind is always a little smaller than the next one asks for, the
// allocator never reuses it, and every call faults the whole result in
// afresh. Joining allocates the result once at its exact size, and the
// pieces are small enough to come from memory already in use. Where the
// other characters stand is a piece of its own (piece_end), so that the
// long ASCII runs around them take the interpreter's fast path. That is
// what makes the str of an ordinary page's result cheaper too, and making
// the str is the one part of a call that holds the interpreter lock, which
// the calls of other threads wait for: every text longer than two pieces
// is decoded so.
constexpr size_t joined_bytes = 2 * vp::piece_bytes;

// A text longer than `mapped_bytes` gives a str the allocator keeps in a
// mapping of its own (its heap takes nothing that long), which the
// interpreter grows in place by remapping while the str is its only
// reference. So such a text is made into a str whole up to that length,
// decoded at once (the decoder's buffers are mappings too, gone when it
// is done), and the rest is joined a block at a time and appended. The text
// is let go as it is read: beside the str there is only what is left of the
// text and one block's pieces, and nothing stays behind in the heap.
constexpr size_t mapped_bytes = size_t{32} << 20;
constexpr size_t block_bytes = size_t{1} << 20;
// The pieces and the joined blocks come from the heap, and over hundreds of
// blocks the room they leave grows more scattered than they reuse it (a
// quarter of the result on a page of a million short diagnostics); so it
// is handed back every this many blocks. A text read from the heap itself
// (a page's findings) shares it with them, and over 64 blocks what piled up
// there went with where the allocator had put the analysis: a third of a
// result of half a million findings on one run, nothing on another. A text
// in a mapping of its own leaves less behind, and the room handed back is
// faulted in again by the blocks after it.
constexpr size_t trimmed_blocks = 64;
constexpr size_t trimmed_heap_blocks = 16;

// The allocator keeps what a call frees in its heap for the next call, tens
// of megabytes of it; beside a long result that is memory held for nothing,
// so it is handed back once the result text is made (the analysis is gone
// by then), and as the blocks go (vp::hand_back_heap).
using vp::hand_back_heap;

// The pieces of a long text, found while the lock is released: only the
// decoding itself needs it. None for a text decoded whole: a short one, or
// one that is not UTF-8, which then fails with the message of the whole
// text's decoding.
[[gnu::noinline]] vp::Pieces piece_ends(std::string_view text) {
  if (text.size() < joined_bytes) return {};
  vp::Pieces cut = vp::cut_pieces(text);
  if (!cut.utf8) cut.ends.clear();
  return cut;
}

// The interpreter decodes UTF-16 in its machine's byte order without
// looking for a byte-order mark.
constexpr int utf16_order = std::endian::native == std::endian::little ? -1 : 1;

// The pieces from `i` on whose text ends by `block_end` (one at least),
// joined. A stretch of other characters goes to the interpreter as UTF-16
// (`units` has room for a piece).
template <typename Done>
PyObject* join_block(std::string_view text, const vp::Pieces& cut, size_t& i, size_t block_end, PyObject* empty,
                     char16_t* units, Done& done) {
  const std::vector<size_t>& ends = cut.ends;
  PyObject* list = PyList_New(0);
  if (list == nullptr) return nullptr;
  bool ok = true;
  size_t at = i == 0 ? 0 : ends[i - 1];
  do {
    const size_t end = ends[i];
    const std::string_view bytes = text.substr(at, end - at);
    PyObject* str;
    if (cut.ascii[i]) {
      str = PyUnicode_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    } else {
      const size_t count = vp::to_utf16(bytes, units);
      int order = utf16_order;
      str = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units), static_cast<Py_ssize_t>(2 * count), nullptr,
                                  &order);
    }
    ok = str != nullptr && PyList_Append(list, str) == 0;
    Py_XDECREF(str);
    if (ok) done(end);
    at = end;
    ++i;
  } while (ok && i < ends.size() && ends[i] <= block_end);
  PyObject* block = ok ? PyUnicode_Join(empty, list) : nullptr;
  Py_DECREF(list);
  return block;
}

// `str`, whose characters are all narrower than `widest`, stored as wide as
// `widest`'s: joined with it, which allocates at the widest kind of its
// items, and cut back, which keeps the kind of a str nothing else holds.
// Appending to it then never copies it into a wider str; it is what the
// interpreter makes of its text once that holds such a character.
PyObject* widened(PyObject* str, char32_t widest, PyObject* empty) {
  PyObject* wide = PyUnicode_FromOrdinal(static_cast<int>(widest));
  PyObject* both = wide == nullptr ? nullptr : PyTuple_Pack(2, str, wide);
  Py_XDECREF(wide);
  PyObject* joined = both == nullptr ? nullptr : PyUnicode_Join(empty, both);
  Py_XDECREF(both);
  Py_DECREF(str);
  if (joined != nullptr && PyUnicode_Resize(&joined, PyUnicode_GetLength(joined) - 1) != 0) Py_CLEAR(joined);
  return joined;
}

// `done(offset)` is told after each piece that the text before `offset` is
// read for the last time; the heap is handed back every `trim_every` blocks
// appended. The text is UTF-8 (piece_ends), so a failure is
// the interpreter's own (out of memory) and is raised as it is.
template <typename Done>
PyObject* decode_pieces(std::string_view text, const vp::Pieces& cut, Done done,
                        size_t trim_every = trimmed_blocks) {
  const std::vector<size_t>& ends = cut.ends;
  PyObject* empty = PyUnicode_FromStringAndSize("", 0);
  if (empty == nullptr) return nullptr;
  PyObject* result = nullptr;
  size_t i = 0;
  if (text.size() > mapped_bytes) {
    while (ends[i] < mapped_bytes) ++i;
    const size_t whole = ends[i];
    result = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(whole), nullptr);
    if (result != nullptr) done(whole);
    // Made at its final width from the start, the str only ever grows in
    // place: widened when a block is appended, it would be copied whole,
    // both alive.
    if (result != nullptr && cut.widest_at >= whole) result = widened(result, cut.widest, empty);
    if (result == nullptr) {
      Py_DECREF(empty);
      return nullptr;
    }
    ++i;
  }
  std::vector<char16_t> units(vp::piece_bytes);
  for (size_t blocks = 1; i < ends.size(); ++blocks) {
    const size_t at = i == 0 ? 0 : ends[i - 1];
    const size_t block = result == nullptr ? text.size() : block_bytes;
    PyObject* joined = join_block(text, cut, i, at + block, empty, units.data(), done);
    if (joined == nullptr) {
      Py_CLEAR(result);
      break;
    }
    if (result == nullptr) {
      result = joined;
    } else {
      PyUnicode_Append(&result, joined);  // on failure clears `result`
      Py_DECREF(joined);
      if (result == nullptr) break;
      if (blocks % trim_every == 0) hand_back_heap();
    }
  }
  Py_DECREF(empty);
  return result;
}

PyObject* result_str(std::string_view text) {
  const vp::Pieces cut = piece_ends(text);
  if (cut.ends.empty()) return decode_whole(text);
  return decode_pieces(text, cut, [](size_t) {});
}

// A long result text is let go as it is read, so that it and its str are
// never both whole.
PyObject* result_str(std::string& text, const vp::Pieces& cut) {
  if (cut.ends.empty()) return decode_whole(text);
  size_t released = 0;
  return decode_pieces(text, cut, [&](size_t read) { released = vp::release_read(text, released, read); },
                       trimmed_heap_blocks);
}

PyObject* result_str(vp::Text& text, const vp::Pieces& cut) {
  if (cut.ends.empty()) return decode_whole(text.view());
  return decode_pieces(text.view(), cut, [&](size_t read) { text.release_before(read); },
                       text.mapped() ? trimmed_blocks : trimmed_heap_blocks);
}

// The C++ runtime keeps each thread's exception state in thread-local
// storage that the loader allocates on the thread's first throw. Running out
// of memory is exactly when a first throw happens, and a failed allocation
// there aborts the process, so the state is made before any work starts.
// The read is kept through a volatile store: the query is declared pure.
void ready_to_throw() {
  volatile int pending = std::uncaught_exceptions();
  static_cast<void>(pending);
}

PyObject* call(const Function& function, PyObject* args, PyObject* kwargs) {
  ready_to_throw();
  try {
    Slots slots;
    if (!bind(function, args, kwargs, slots)) return nullptr;

    Args converted;
    converted.values.resize(function.params.size());
    for (size_t i = 0; i < function.params.size(); ++i) {
      if (!convert(function.params[i], slots[i], converted.values[i])) {
        add_note(function.params[i].name);
        return nullptr;
      }
    }

    Prepared prepared = function.prepare(converted);
    if (auto* refused = std::get_if<vp::ValueError>(&prepared)) {
      raise_value_error(refused->message);
      return nullptr;
    }
    Work& work = std::get<Work>(prepared);

    // No Python object is touched in here: the inputs are copies, or views of
    // immutable objects that `slots` keeps alive.
    std::optional<Outcome> outcome;
    vp::Pieces cut;
    std::exception_ptr error;
    Py_BEGIN_ALLOW_THREADS
    try {
      outcome = work();
      if (auto* text = std::get_if<vp::Text>(&*outcome)) {
        cut = piece_ends(text->view());
        if (text->view().size() > mapped_bytes) hand_back_heap();
      } else if (auto* plain = std::get_if<std::string>(&*outcome)) {
        cut = piece_ends(*plain);
        if (plain->size() > mapped_bytes) hand_back_heap();
      }
    } catch (...) {
      error = std::current_exception();
      outcome.reset();
    }
    Py_END_ALLOW_THREADS

    if (!outcome) {
      raise_caught(error);
      return nullptr;
    }
    if (auto* refused = std::get_if<vp::ValueError>(&*outcome)) {
      raise_value_error(refused->message);
      return nullptr;
    }
    if (auto* text = std::get_if<vp::Text>(&*outcome)) return result_str(*text, cut);
    return result_str(std::get<std::string>(*outcome), cut);
  } catch (...) {
    raise_caught(std::current_exception());
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The functions

PyObject* version() { return result_str(vp::version_text); }

PyObject* spec() {
  const std::string_view text = vp::spec_text();
  return result_str(text);
}

PyObject* stylesheet() {
  try {
    auto text = vp::stylesheet_text();
    if (auto* refused = std::get_if<vp::ValueError>(&text)) {
      raise_value_error(refused->message);
      return nullptr;
    }
    return result_str(std::get<std::string>(text));
  } catch (...) {
    raise_caught(std::current_exception());
  }
  return nullptr;
}

PyObject* backends() {
  const std::span<const std::string_view> names = vell::backends();
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(names.size()));
  if (list == nullptr) return nullptr;
  Py_ssize_t i = 0;
  for (std::string_view name : names) {
    PyObject* item = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SetItem(list, i++, item);  // steals the reference
  }
  return list;
}

constexpr Param check_params[] = {
    {"source", ParamKind::Text, true},
    {"level", ParamKind::Text, false, "app"},
};

Prepared check(Args& args) {
  auto level = vp::parse_level(args.text(1));
  if (auto* refused = std::get_if<vp::ValueError>(&level)) return std::move(*refused);
  return Work([source = args.text(0), registry = std::get<const vell::Registry*>(level)]() -> Outcome {
    return vp::check_json(source, *registry);
  });
}

constexpr Param compile_params[] = {
    {"source", ParamKind::Text, true},
    {"backend", ParamKind::Text, false, "react"},
    {"level", ParamKind::Text, false, "app"},
};

// The level is judged before the backend, so a call wrong in both reports the level.
Prepared compile(Args& args) {
  auto level = vp::parse_level(args.text(2));
  if (auto* refused = std::get_if<vp::ValueError>(&level)) return std::move(*refused);
  if (auto refused = vp::check_backend(args.text(1))) return std::move(*refused);
  return Work([source = args.text(0), backend = args.text(1),
               registry = std::get<const vell::Registry*>(level)]() -> Outcome {
    return vp::compile_json(source, backend, *registry);
  });
}

constexpr Param source_params[] = {
    {"source", ParamKind::Text, true},
};

Prepared format(Args& args) {
  return Work([source = args.text(0)]() -> Outcome { return vp::printed_text(source, false); });
}

Prepared canonical(Args& args) {
  return Work([source = args.text(0)]() -> Outcome { return vp::printed_text(source, true); });
}

constexpr Param rounds_params[] = {
    {"source", ParamKind::Text, true},
    {"max_rounds", ParamKind::Rounds, false, {}, 3},
};

Prepared fix(Args& args) {
  return Work([source = args.text(0), rounds = args.rounds(1)]() -> Outcome { return vp::fix_json(source, rounds); });
}

Prepared repair(Args& args) {
  return Work([source = args.text(0), rounds = args.rounds(1)]() -> Outcome {
    return vp::repair_json(source, rounds);
  });
}

constexpr Param capabilities_params[] = {
    {"source", ParamKind::Text, true},
    {"backend", ParamKind::Text, false, "html"},
};

// Any backend text is taken: a name that is no backend gets the policy of
// a backend that inlines nothing.
Prepared capabilities(Args& args) {
  return Work([source = args.text(0), backend = args.text(1)]() -> Outcome {
    return vp::capabilities_json(source, backend);
  });
}

constexpr Param registry_params[] = {
    {"tags", ParamKind::Tags},
};

Prepared registry(Args& args) {
  return Work([tags = std::move(args.tags(0))]() -> Outcome { return vp::registry_text(tags); });
}

// In the order the functions are added to the module and to `__all__`:
// version, spec, backends, check, compile, format, canonical, fix, repair,
// capabilities, stylesheet, registry. A function joins the table, in its
// place, once its operation works.
constexpr Function functions[] = {
    {"version",
     "version()\n--\n\n"
     "The compiler version, which is also the version of the compiled module's source package and of the "
     "installable Python package.",
     {}, nullptr, version},
    {"spec",
     "spec()\n--\n\n"
     "The embedded language spec.",
     {}, nullptr, spec},
    {"backends",
     "backends()\n--\n\n"
     "Every backend name the compiler can resolve, read from its own registry of backends.",
     {}, nullptr, backends},
    {"check",
     "check(source, level=\"app\")\n--\n\n"
     "Parse and analyse. Returns a JSON array of diagnostics — every problem in one pass, never just the\n"
     "first, because a caller feeding this back to a model pays for each round.",
     check_params, check},
    {"compile",
     "compile(source, backend=\"react\", level=\"app\")\n--\n\n"
     "Compile to a backend. Returns `{\"files\": [{\"path\", \"contents\"}], \"diagnostics\": [...]}`.",
     compile_params, compile},
    {"format",
     "format(source)\n--\n\n"
     "Format. Idempotent, and preserves comments and blank lines.",
     source_params, format},
    {"canonical",
     "canonical(source)\n--\n\n"
     "Canonical form: comments and blank lines stripped, directives hoisted and sorted. Two documents\n"
     "that mean the same thing become byte-identical — which is why it is not a formatter.",
     source_params, canonical},
    {"fix",
     "fix(source, max_rounds=3)\n--\n\n"
     "Apply every unambiguous suggestion, re-checking until nothing changes. No model call.",
     rounds_params, fix},
    {"repair",
     "repair(source, max_rounds=3)\n--\n\n"
     "The full mechanical repair pass: sanitise, format, then fix. Everything a repair loop can do\n"
     "without asking a model again.",
     rounds_params, repair},
    {"capabilities",
     "capabilities(source, backend=\"html\")\n--\n\n"
     "What a document will actually do — network, storage, script evaluation — and a matching CSP.",
     capabilities_params, capabilities},
    {"stylesheet",
     "stylesheet()\n--\n\n"
     "The active theme's stylesheet.\n\n"
     "Fragments deliberately do not carry one — a site with fifty fragments wants a single copy in its\n"
     "layout, not fifty beside the content. This is how you get that copy.",
     {}, nullptr, stylesheet},
    {"registry",
     "registry(tags=None)\n--\n\n"
     "The component vocabulary, or a prompt-sized slice of it.\n\n"
     "The slice is the point: the assembled prompt stays under budget because a document needs a dozen\n"
     "tags, not the whole registry.",
     registry_params, registry},
};

constexpr size_t function_count = std::size(functions);

static_assert(std::all_of(std::begin(functions), std::end(functions),
                          [](const Function& f) { return f.params.size() <= max_params; }));

template <size_t I>
PyObject* with_params(PyObject*, PyObject* args, PyObject* kwargs) {
  return call(functions[I], args, kwargs);
}

template <size_t I>
PyObject* without_params(PyObject*, PyObject*) {
  ready_to_throw();
  try {
    return functions[I].data();
  } catch (...) {
    raise_caught(std::current_exception());
  }
  return nullptr;
}

template <size_t I>
PyMethodDef method_def() {
  const Function& f = functions[I];
  if (f.data != nullptr) {
    return {f.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&without_params<I>)), METH_NOARGS,
            f.doc};
  }
  return {f.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&with_params<I>)),
          METH_VARARGS | METH_KEYWORDS, f.doc};
}

template <size_t... I>
std::array<PyMethodDef, sizeof...(I)> method_defs(std::index_sequence<I...>) {
  return {method_def<I>()...};
}

// The function objects point at these for as long as the process lives.
PyMethodDef* methods() {
  static std::array<PyMethodDef, function_count> defs = method_defs(std::make_index_sequence<function_count>{});
  return defs.data();
}

// ---------------------------------------------------------------------------
// The module

int add_function(PyObject* module, PyObject* module_name, PyMethodDef* def) {
  PyObject* function = PyCFunction_NewEx(def, module, module_name);
  if (function == nullptr) return -1;
  int status = -1;
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    PyErr_Clear();
    all = PyList_New(0);
    if (all != nullptr && PyModule_AddObjectRef(module, "__all__", all) < 0) Py_CLEAR(all);
  }
  if (all != nullptr) {
    if (PyObject* name = PyObject_GetAttrString(function, "__name__")) {
      if (PyList_Append(all, name) == 0 && PyModule_AddObjectRef(module, def->ml_name, function) == 0) status = 0;
      Py_DECREF(name);
    }
    Py_DECREF(all);
  }
  Py_DECREF(function);
  return status;
}

int module_exec(PyObject* module) {
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "module_exec expects a module object");
    return -1;
  }
  PyObject* module_name = PyModule_GetNameObject(module);
  if (module_name == nullptr) return -1;
  int status = 0;
  ready_to_throw();
  try {
    PyMethodDef* defs = methods();
    for (size_t i = 0; i < function_count && status == 0; ++i) status = add_function(module, module_name, &defs[i]);
  } catch (...) {
    raise_caught(std::current_exception());
    status = -1;
  }
  Py_DECREF(module_name);
  return status;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_vell",       // m_name
    "",            // m_doc
    0,             // m_size: no per-module state
    nullptr,       // m_methods: the execution step adds the functions in order
    module_slots,  // m_slots
    nullptr,       // m_traverse
    nullptr,       // m_clear
    nullptr,       // m_free
};

}  // namespace

PyMODINIT_FUNC PyInit__vell(void) { return PyModuleDef_Init(&module_def); }
