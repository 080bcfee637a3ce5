// The JSON values the module returns and their one compact writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "codegen/json_text.h"
#include "syntax/lib.h"

namespace vell::json {

struct Value;

using Array = std::vector<Value>;

// Members kept sorted by the bytes of their keys, so the written order never
// depends on the order of insertion; a key set twice keeps its first place.
class Object {
 public:
  void set(std::string key, Value value);
  const Value* find(std::string_view key) const;
  const std::vector<std::pair<std::string, Value>>& members() const;

 private:
  std::vector<std::pair<std::string, Value>> members_;
};

struct Value {
  std::variant<std::nullptr_t, bool, uint64_t, double, std::string, Array, Object> data;

  Value() : data(nullptr) {}
  Value(std::nullptr_t) : data(nullptr) {}
  Value(bool b) : data(b) {}
  Value(uint64_t n) : data(n) {}
  Value(uint32_t n) : data(uint64_t{n}) {}
  // A non-finite double has no JSON form and becomes null here, where the
  // value is built, so the writer never meets one.
  Value(double d);
  Value(std::string s) : data(std::move(s)) {}
  Value(std::string_view s) : data(std::string(s)) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(Array a) : data(std::move(a)) {}
  Value(Object o) : data(std::move(o)) {}
  // An absent optional text is null.
  static Value text_or_null(const OptionalText& s);
};

// Appends the compact form of `value` (no white space, no trailing line end).
void write(std::string& out, const Value& value);
std::string to_string(const Value& value);

// One diagnostic as its nine-key object.
Value diagnostic_value(const Diagnostic& diagnostic);
Value diagnostics_value(const DiagnosticList& diagnostics);
// The text of diagnostic_value(diagnostic), appended to `out`.
void write_diagnostic(std::string& out, const Diagnostic& diagnostic);
// The array text that `check` returns, appended to `out` or on its own.
void write_diagnostics(std::string& out, const DiagnosticList& diagnostics);
std::string diagnostics_json(const DiagnosticList& diagnostics);
// The array text of the lists' diagnostics one after the other, appended to
// `out`. Each diagnostic's texts are let go as soon as it is written and each
// list once done, so that a long list and its text are never both whole;
// `stretch_released` is told after every kReleasedStretch diagnostics.
inline constexpr size_t kReleasedStretch = size_t{1} << 17;
void write_diagnostics_releasing(std::string& out, std::vector<DiagnosticList>& lists,
                                 const std::function<void()>& stretch_released);
// The most that text of `lists` can take, however its texts escape.
size_t diagnostics_bound(const std::vector<DiagnosticList>& lists);
// The same text written at `at`, which has diagnostics_bound(lists) bytes of
// room; returns where it ends.
char* write_diagnostics_releasing_at(char* at, std::vector<DiagnosticList>& lists,
                                     const std::function<void()>& stretch_released);

}  // namespace vell::json
