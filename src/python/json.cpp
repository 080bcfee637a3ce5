#include "python/json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vell::json {

void Object::set(std::string key, Value value) {
  auto at = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const auto& member, const std::string& k) { return member.first < k; });
  if (at != members_.end() && at->first == key) {
    at->second = std::move(value);
  } else {
    members_.emplace(at, std::move(key), std::move(value));
  }
}

const Value* Object::find(std::string_view key) const {
  auto at = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const auto& member, std::string_view k) { return member.first < k; });
  return at != members_.end() && at->first == key ? &at->second : nullptr;
}

const std::vector<std::pair<std::string, Value>>& Object::members() const { return members_; }

Value::Value(double d) {
  if (std::isfinite(d)) {
    data = d;
  } else {
    data = nullptr;
  }
}

Value Value::text_or_null(const OptionalText& s) {
  return s ? Value(s->view()) : Value(nullptr);
}

namespace {

struct Writer {
  std::string& out;

  void operator()(std::nullptr_t) const { out += "null"; }
  void operator()(bool b) const { out += b ? "true" : "false"; }
  void operator()(uint64_t n) const { write_unsigned(out, n); }
  void operator()(double d) const { write_double(out, d); }
  void operator()(const std::string& s) const { write_string(out, s); }
  void operator()(const Array& array) const {
    out += '[';
    bool first = true;
    for (const Value& element : array) {
      if (!first) out += ',';
      first = false;
      write(out, element);
    }
    out += ']';
  }
  void operator()(const Object& object) const {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : object.members()) {
      if (!first) out += ',';
      first = false;
      write_string(out, key);
      out += ':';
      write(out, value);
    }
    out += '}';
  }
};

}  // namespace

// Nesting in the module's results is a few levels deep at most, so the
// recursion depth is bounded by the shapes built here, not by any input.
void write(std::string& out, const Value& value) { std::visit(Writer{out}, value.data); }

std::string to_string(const Value& value) {
  std::string out;
  write(out, value);
  return out;
}

Value diagnostic_value(const Diagnostic& diagnostic) {
  Object object;
  object.set("code", diagnostic.code());
  object.set("column", diagnostic.span.column);
  object.set("end", diagnostic.span.end);
  object.set("help", Value::text_or_null(diagnostic.help));
  object.set("line", diagnostic.span.line);
  object.set("message", diagnostic.message.view());
  object.set("severity", severity_name(diagnostic.severity));
  object.set("start", diagnostic.span.start);
  object.set("suggestion", Value::text_or_null(diagnostic.suggestion));
  return object;
}

Value diagnostics_value(const DiagnosticList& diagnostics) {
  Array array;
  array.reserve(diagnostics.size());
  for (const Diagnostic& diagnostic : diagnostics) array.push_back(diagnostic_value(diagnostic));
  return array;
}

namespace {

constexpr std::string_view kNull = "null";

// A text's bytes as write_string writes them, or null, measured first so
// that a diagnostic is written in room made once.
struct Measured {
  std::string_view text;
  size_t size;  // quotes and escapes included
  bool present;
};

Measured measure(std::string_view text) { return {text, escaped_size(text), true}; }
Measured measure(const OptionalText& text) {
  return text ? measure(text->view()) : Measured{{}, kNull.size(), false};
}

char* put(char* at, std::string_view bytes) {
  // An empty text may have no bytes at all to copy from.
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  return at + bytes.size();
}

char* put(char* at, const Measured& measured) {
  if (!measured.present) return put(at, kNull);
  // A text measured at its own size and the quotes needs no escape.
  if (measured.size != measured.text.size() + 2) return write_string_at(at, measured.text);
  *at = '"';
  at = put(at + 1, measured.text);
  *at = '"';
  return at + 1;
}

}  // namespace

namespace {

// A diagnostic's texts measured, and the size of its whole object text.
struct MeasuredDiagnostic {
  Measured help;
  Measured message;
  Measured suggestion;
  size_t size;
};

// The keys of diagnostic_value in their byte order. A code is "VELL" and
// four digits, and a severity a word: nothing in either needs escaping.
constexpr std::string_view kKeys[] = {
    "{\"code\":\"", "\",\"column\":", ",\"end\":",    ",\"help\":",       ",\"line\":",
    ",\"message\":", ",\"severity\":\"", "\",\"start\":", ",\"suggestion\":", "}"};

constexpr size_t keys_size() {
  size_t size = 0;
  for (std::string_view key : kKeys) size += key.size();
  return size;
}

MeasuredDiagnostic measure(const Diagnostic& diagnostic) {
  const Span& span = diagnostic.span;
  MeasuredDiagnostic m{measure(diagnostic.help), measure(diagnostic.message.view()), measure(diagnostic.suggestion), 0};
  m.size = keys_size() + diagnostic.code().size() + severity_name(diagnostic.severity).size() +
           unsigned_size(span.column) + unsigned_size(span.end) + unsigned_size(span.line) +
           unsigned_size(span.start) + m.help.size + m.message.size + m.suggestion.size;
  return m;
}

// Written straight out into room made once: a long page reports
// thousands, and an object per diagnostic, or an append per piece, costs
// more than its text.
char* put(char* at, const Diagnostic& diagnostic, const MeasuredDiagnostic& m) {
  const Span& span = diagnostic.span;
  at = put(at, kKeys[0]);
  at = put(at, diagnostic.code());
  at = put(at, kKeys[1]);
  at = write_unsigned_at(at, span.column);
  at = put(at, kKeys[2]);
  at = write_unsigned_at(at, span.end);
  at = put(at, kKeys[3]);
  at = put(at, m.help);
  at = put(at, kKeys[4]);
  at = write_unsigned_at(at, span.line);
  at = put(at, kKeys[5]);
  at = put(at, m.message);
  at = put(at, kKeys[6]);
  at = put(at, severity_name(diagnostic.severity));
  at = put(at, kKeys[7]);
  at = write_unsigned_at(at, span.start);
  at = put(at, kKeys[8]);
  at = put(at, m.suggestion);
  return put(at, kKeys[9]);
}

// The most a text can take written: null, or six bytes a byte (\u00XX) and
// its quotes.
size_t text_bound(std::string_view text) { return 6 * text.size() + 2; }
size_t text_bound(const OptionalText& text) { return text ? text_bound(text->view()) : kNull.size(); }

// Room that grows by exactly what each piece needs: the end of a string.
struct StringRoom {
  std::string& out;
  char* take(size_t size) {
    const size_t start = out.size();
    out.resize(start + size);
    return out.data() + start;
  }
};

// Room made once, large enough for all that is written into it.
struct FixedRoom {
  char* at;
  char* take(size_t size) { return std::exchange(at, at + size); }
};

template <typename Room>
void put_releasing(Room& room, std::vector<DiagnosticList>& lists,
                   const std::function<void()>& stretch_released) {
  *room.take(1) = '[';
  bool first = true;
  size_t in_stretch = 0;
  for (DiagnosticList& list : lists) {
    for (Diagnostic& d : list) {
      if (!first) *room.take(1) = ',';
      first = false;
      const MeasuredDiagnostic m = measure(d);
      put(room.take(m.size), d, m);
      d = Diagnostic();
      if (++in_stretch == kReleasedStretch) {
        in_stretch = 0;
        if (stretch_released) stretch_released();
      }
    }
    DiagnosticList().swap(list);
  }
  *room.take(1) = ']';
}

}  // namespace

void write_diagnostic(std::string& out, const Diagnostic& diagnostic) {
  const MeasuredDiagnostic m = measure(diagnostic);
  StringRoom room{out};
  put(room.take(m.size), diagnostic, m);
}

namespace {

// Room for the usual case (texts rarely need escapes; the keys, numbers and
// severity take under 200 bytes), so a long list's text is not copied over
// and over as it grows.
size_t estimated_bytes(const DiagnosticList& diagnostics) {
  size_t estimate = 0;
  for (const Diagnostic& d : diagnostics) {
    estimate += 200 + d.message.size() + (d.help ? d.help->size() : 0) +
                (d.suggestion ? d.suggestion->size() : 0);
  }
  return estimate;
}

}  // namespace

void write_diagnostics(std::string& out, const DiagnosticList& diagnostics) {
  out.reserve(out.size() + 2 + estimated_bytes(diagnostics));
  out += '[';
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    if (i != 0) out += ',';
    write_diagnostic(out, diagnostics[i]);
  }
  out += ']';
}

void write_diagnostics_releasing(std::string& out, std::vector<DiagnosticList>& lists,
                                 const std::function<void()>& stretch_released) {
  size_t estimate = 2;
  for (const DiagnosticList& list : lists) estimate += estimated_bytes(list);
  out.reserve(out.size() + estimate);
  StringRoom room{out};
  put_releasing(room, lists, stretch_released);
}

size_t diagnostics_bound(const std::vector<DiagnosticList>& lists) {
  // Past its texts, code and severity, a diagnostic's object takes its
  // keys, four numbers of at most twenty digits and a comma.
  constexpr size_t fixed = keys_size() + 4 * 20 + 1;
  size_t bound = 2;
  for (const DiagnosticList& list : lists) {
    for (const Diagnostic& d : list) {
      bound += fixed + d.code().size() + severity_name(d.severity).size() + text_bound(d.message.view()) +
               text_bound(d.help) + text_bound(d.suggestion);
    }
  }
  return bound;
}

char* write_diagnostics_releasing_at(char* at, std::vector<DiagnosticList>& lists,
                                     const std::function<void()>& stretch_released) {
  FixedRoom room{at};
  put_releasing(room, lists, stretch_released);
  return room.at;
}

std::string diagnostics_json(const DiagnosticList& diagnostics) {
  std::string out;
  write_diagnostics(out, diagnostics);
  return out;
}

}  // namespace vell::json
