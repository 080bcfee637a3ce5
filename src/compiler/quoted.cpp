/*
 * Appends quoted text to a caller's string within a byte bound: append_quoted cuts a single text,
 * and QuotedList joins members until one would pass the bound, handing an oversized first member
 * to append_quoted.
 */
#include "compiler/quoted.h"

#include "syntax/unicode.h"

namespace vell {
namespace {

constexpr std::string_view kCut = "…";

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  if (text.size() <= kQuotedBytes) {
    out += text;
    return;
  }
  size_t end = kQuotedBytes;
  while (!unicode::is_char_boundary(text, end)) --end;
  out += text.substr(0, end);
  out += kCut;
}

// Keeps a reference and a view, so the string and the separator's text must outlive the list.
QuotedList::QuotedList(std::string& out, std::string_view separator) : out_(out), separator_(separator) {
  // A long list is written member by member into the room of the longest.
  out_.reserve(out_.size() + kQuotedBytes + separator_.size() + kCut.size());
}

bool QuotedList::add(std::string_view member) {
  if (cut_) return false;
  if (first_) {
    first_ = false;
    if (member.size() > kQuotedBytes) {
      append_quoted(out_, member);
      cut_ = true;
      return false;
    }
    out_ += member;
    used_ = member.size();
    return true;
  }
  // used_ leaves out what out_ held before and the closing separator and mark, so the output can
  // exceed 256 bytes by those.
  if (used_ + separator_.size() + member.size() > kQuotedBytes) {
    out_.append(separator_).append(kCut);
    cut_ = true;
    return false;
  }
  out_.append(separator_).append(member);
  used_ += separator_.size() + member.size();
  return true;
}

}  // namespace vell
