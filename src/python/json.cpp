#include "python/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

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

Value Value::text_or_null(const std::optional<std::string>& s) {
  return s ? Value(*s) : Value(nullptr);
}

void write_unsigned(std::string& out, uint64_t n) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

void write_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (std::signbit(d)) {
    out += '-';
    d = -d;
  }
  if (d == 0) {
    out += "0.0";
    return;
  }
  // The shortest digits that read back as `d`, in the form D[.DDD]e±XX.
  char buf[40];
  auto end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      size_t integral = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= integral) {
        out += digits;
        out.append(integral - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, integral);
        out += '.';
        out.append(digits, integral);
      }
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  write_unsigned(out, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent));
}

void write_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // start of the run of bytes that need no escape
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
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
  object.set("code", diagnostic.code);
  object.set("column", diagnostic.span.column);
  object.set("end", diagnostic.span.end);
  object.set("help", Value::text_or_null(diagnostic.help));
  object.set("line", diagnostic.span.line);
  object.set("message", diagnostic.message);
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

std::string diagnostics_json(const std::vector<Diagnostic>& diagnostics) {
  // Element by element, so a long list never holds all its values at once.
  std::string out = "[";
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    if (i != 0) out += ',';
    write(out, diagnostic_value(diagnostics[i]));
  }
  out += ']';
  return out;
}

}  // namespace vell::json
