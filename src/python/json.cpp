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

Value diagnostics_value(const std::vector<Diagnostic>& diagnostics) {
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

void write_diagnostic(std::string& out, const Diagnostic& diagnostic) {
  // The keys of diagnostic_value in their byte order, written straight out
  // into room made once: a long page reports thousands, and an object per
  // diagnostic, or an append per piece, costs more than its text.
  // A code is "VELL" and four digits, and a severity a word: nothing in
  // either needs escaping.
  static constexpr std::string_view keys[] = {
      "{\"code\":\"", "\",\"column\":", ",\"end\":",    ",\"help\":",       ",\"line\":",
      ",\"message\":", ",\"severity\":\"", "\",\"start\":", ",\"suggestion\":", "}"};
  const std::string_view code = diagnostic.code();
  const std::string_view severity = severity_name(diagnostic.severity);
  const Span& span = diagnostic.span;
  const Measured help = measure(diagnostic.help);
  const Measured message = measure(diagnostic.message.view());
  const Measured suggestion = measure(diagnostic.suggestion);
  size_t size = code.size() + severity.size() + unsigned_size(span.column) + unsigned_size(span.end) +
                unsigned_size(span.line) + unsigned_size(span.start) + help.size + message.size +
                suggestion.size;
  for (std::string_view key : keys) size += key.size();
  const size_t start = out.size();
  out.resize(start + size);
  char* at = out.data() + start;
  at = put(at, keys[0]);
  at = put(at, code);
  at = put(at, keys[1]);
  at = write_unsigned_at(at, span.column);
  at = put(at, keys[2]);
  at = write_unsigned_at(at, span.end);
  at = put(at, keys[3]);
  at = put(at, help);
  at = put(at, keys[4]);
  at = write_unsigned_at(at, span.line);
  at = put(at, keys[5]);
  at = put(at, message);
  at = put(at, keys[6]);
  at = put(at, severity);
  at = put(at, keys[7]);
  at = write_unsigned_at(at, span.start);
  at = put(at, keys[8]);
  at = put(at, suggestion);
  put(at, keys[9]);
}

namespace {

// Room for the usual case (texts rarely need escapes; the keys, numbers and
// severity take under 200 bytes), so a long list's text is not copied over
// and over as it grows.
size_t estimated_bytes(const std::vector<Diagnostic>& diagnostics) {
  size_t estimate = 0;
  for (const Diagnostic& d : diagnostics) {
    estimate += 200 + d.message.size() + (d.help ? d.help->size() : 0) +
                (d.suggestion ? d.suggestion->size() : 0);
  }
  return estimate;
}

}  // namespace

void write_diagnostics(std::string& out, const std::vector<Diagnostic>& diagnostics) {
  out.reserve(out.size() + 2 + estimated_bytes(diagnostics));
  out += '[';
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    if (i != 0) out += ',';
    write_diagnostic(out, diagnostics[i]);
  }
  out += ']';
}

void write_diagnostics_releasing(std::string& out, std::vector<std::vector<Diagnostic>>& lists,
                                 const std::function<void()>& stretch_released) {
  size_t estimate = 2;
  for (const std::vector<Diagnostic>& list : lists) estimate += estimated_bytes(list);
  out.reserve(out.size() + estimate);
  out += '[';
  bool first = true;
  size_t in_stretch = 0;
  for (std::vector<Diagnostic>& list : lists) {
    for (Diagnostic& d : list) {
      if (!first) out += ',';
      first = false;
      write_diagnostic(out, d);
      d = Diagnostic();
      if (++in_stretch == kReleasedStretch) {
        in_stretch = 0;
        if (stretch_released) stretch_released();
      }
    }
    std::vector<Diagnostic>().swap(list);
  }
  out += ']';
}

std::string diagnostics_json(const std::vector<Diagnostic>& diagnostics) {
  std::string out;
  write_diagnostics(out, diagnostics);
  return out;
}

}  // namespace vell::json
