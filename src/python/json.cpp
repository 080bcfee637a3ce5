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

void write_string_or_null(std::string& out, const OptionalText& text) {
  if (text) {
    write_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

void write_diagnostic(std::string& out, const Diagnostic& diagnostic) {
  // The keys of diagnostic_value in their byte order, written straight out:
  // a long page reports thousands, and an object per diagnostic costs more
  // than its text.
  // A code is "VELL" and four digits: nothing in it needs escaping.
  out += "{\"code\":\"";
  out += diagnostic.code();
  out += "\",\"column\":";
  write_unsigned(out, diagnostic.span.column);
  out += ",\"end\":";
  write_unsigned(out, diagnostic.span.end);
  out += ",\"help\":";
  write_string_or_null(out, diagnostic.help);
  out += ",\"line\":";
  write_unsigned(out, diagnostic.span.line);
  out += ",\"message\":";
  write_string(out, diagnostic.message);
  out += ",\"severity\":";
  write_string(out, severity_name(diagnostic.severity));
  out += ",\"start\":";
  write_unsigned(out, diagnostic.span.start);
  out += ",\"suggestion\":";
  write_string_or_null(out, diagnostic.suggestion);
  out += '}';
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
