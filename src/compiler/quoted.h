// A finding at a use may quote what was declared elsewhere: a state's
// domain, a row's fields, a def's parameters, a mutation's path. A page can
// declare one of these of any size and use it thousands of times, and each
// finding holds and writes its own copy, so a 400 KB page asked for
// gigabytes of findings. Past kQuotedBytes, a few dozen short members, such
// a text is cut, at a character boundary or between members, and ends in
// "…": enough to show what was declared, and what a page writes by hand
// still reads in full.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

inline constexpr size_t kQuotedBytes = 256;

// `text`, cut past kQuotedBytes.
void append_quoted(std::string& out, std::string_view text);

// Members joined by a separator, as far as they fit in kQuotedBytes; the
// first member that does not fit is left out and the separator and "…"
// end the list (or, when it is the first, its own cut text does).
class QuotedList {
 public:
  QuotedList(std::string& out, std::string_view separator);
  // False once the list is cut: its caller stops looking at members.
  bool add(std::string_view member);

 private:
  std::string& out_;
  std::string_view separator_;
  size_t used_ = 0;
  bool first_ = true;
  bool cut_ = false;
};

// `members` (texts) as a QuotedList writes them.
template <typename Members>
void append_quoted_list(std::string& out, const Members& members, std::string_view separator) {
  QuotedList list(out, separator);
  for (const std::string_view member : members) {
    if (!list.add(member)) return;
  }
}

}  // namespace vell
