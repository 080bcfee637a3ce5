#include "python/operations.h"

#include "codegen/lib.h"
#include "codegen/lookup.h"
#include "codegen/theme.h"
#include "compiler/analysis.h"
#include "compiler/compile.h"
#include "compiler/fix.h"
#include "compiler/manifest.h"
#include "fmt/print.h"
#include "python/json.h"
#include "vell/assets.h"
#include "syntax/lib.h"
#include "syntax/pages.h"
#include "syntax/unicode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vell::python {

namespace {

// Texts below this stay in the heap, where the allocator reuses their room.
constexpr size_t mapped_text_bytes = Text::mapped_bytes;
using pages::huge_page;

}  // namespace

Text::Text(Text&& other) noexcept
    : small_(std::move(other.small_)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      released_(std::exchange(other.released_, 0)),
      kept_from_(std::exchange(other.kept_from_, 0)),
      size_(std::exchange(other.size_, 0)) {}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    release();
    small_ = std::move(other.small_);
    mapped_ = std::exchange(other.mapped_, nullptr);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
    released_ = std::exchange(other.released_, 0);
    kept_from_ = std::exchange(other.kept_from_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Text::~Text() { release(); }

void Text::release() {
#if defined(__linux__)
  if (mapping_ != nullptr) pages::unmap(static_cast<char*>(mapping_) + released_, mapping_size_ - released_);
#endif
  mapping_ = nullptr;
  mapped_ = nullptr;
  mapping_size_ = 0;
  released_ = 0;
  kept_from_ = 0;
  size_ = 0;
}

void Text::release_before(size_t offset) {
#if defined(__linux__)
  if (mapping_ == nullptr) {
    // A long text in the heap (a page's findings) goes as its pages are read.
    released_ = release_read(small_, released_, offset);
    kept_from_ = released_;
    return;
  }
  // Whole huge pages only, so that none the rest still uses is split.
  char* const end = mapped_ + std::min(offset, size_) / huge_page * huge_page;
  char* const start = static_cast<char*>(mapping_) + released_;
  if (end <= start) return;
  pages::unmap(start, static_cast<size_t>(end - start));
  released_ = static_cast<size_t>(end - static_cast<char*>(mapping_));
  kept_from_ = static_cast<size_t>(end - mapped_);
#else
  (void)offset;
#endif
}

std::optional<Text> Text::with_room(size_t size) {
#if defined(__linux__)
  // Where the system counts the room anyway (strict overcommit) and has
  // not that much, the caller measures and asks for the exact size.
  if (size >= mapped_text_bytes) {
    try {
      return with_size(size, false);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }
#endif
  (void)size;
  return std::nullopt;
}

void Text::shrink(size_t size) {
  if (mapped_ != nullptr) {
    size_ = std::min(size_, size);
  } else {
    small_.resize(std::min(small_.size(), size));
  }
}

Text Text::with_size(size_t size) { return with_size(size, true); }

Text Text::with_size(size_t size, [[maybe_unused]] bool reserve) {
  Text text;
#if defined(__linux__)
  if (size >= mapped_text_bytes) {
    char* const mapped = pages::map(size, reserve);
    text.mapping_ = mapped;
    text.mapping_size_ = pages::rounded(size);
    text.mapped_ = mapped;
    text.size_ = size;
    return text;
  }
#endif
  text.small_.resize(size);
  return text;
}

namespace {

// A run of ASCII this long is worth a piece of its own.
constexpr size_t ascii_run_bytes = 256;

// The first byte at or after `from` and before `to` that is not ASCII, or `to`.
size_t next_non_ascii_far(std::string_view text, size_t from, size_t to) {
#if defined(__SSE2__)
  // Four blocks a test while far from the end: most of a result is ASCII.
  while (from + 64 <= to) {
    const auto* blocks = reinterpret_cast<const __m128i*>(text.data() + from);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(blocks), _mm_loadu_si128(blocks + 1)),
                                     _mm_or_si128(_mm_loadu_si128(blocks + 2), _mm_loadu_si128(blocks + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
    from += 64;
  }
  while (from + 16 <= to) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    if (const int high = _mm_movemask_epi8(block); high != 0) return from + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(high)));
    from += 16;
  }
#endif
  while (from < to && static_cast<unsigned char>(text[from]) < 0x80) ++from;
  return from;
}

// The same, one block read inline first: where the other characters stand
// every few bytes, the next is nearly always in it.
[[gnu::always_inline]] inline size_t next_non_ascii(std::string_view text, size_t from, size_t to) {
#if defined(__SSE2__)
  if (from + 16 <= to) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    if (const int high = _mm_movemask_epi8(block); high != 0) {
      return from + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(high)));
    }
    from += 16;
  }
#endif
  return next_non_ascii_far(text, from, to);
}

// The decoder's reading of the character at `at` (no ASCII), which
// remembers the last character it read well-formed: where the same few
// characters stand again and again (the arrows of a chain), the same bytes
// are not decoded again.
class Reader {
 public:
  unicode::Decoded read(std::string_view text, size_t at) {
    if (at + 4 > text.size()) return unicode::decode(text, at);
    uint32_t word;
    std::memcpy(&word, text.data() + at, 4);
    if ((word & mask_) == bytes_) return last_;
    const unicode::Decoded decoded = unicode::decode(text, at);
    if (decoded.cp != 0xFFFD) {  // a malformed reading depends on the bytes after it
      last_ = decoded;
      const unsigned bits = 8 * static_cast<unsigned>(decoded.len);
      const bool little = std::endian::native == std::endian::little;
      mask_ = bits >= 32 ? ~uint32_t{0} : little ? (uint32_t{1} << bits) - 1 : ~(~uint32_t{0} >> bits);
      bytes_ = word & mask_;
    }
    return decoded;
  }

 private:
  // Matches no word: the first byte read is never zero.
  uint32_t mask_ = ~uint32_t{0};
  uint32_t bytes_ = 0;
  unicode::Decoded last_{0, 1};
};

// Where a run of at least ascii_run_bytes ASCII bytes that ends by `to`
// starts, looking from `from` on, or `to` when none does. A block at a time:
// where the other characters stand densely (every few bytes, as in a long
// chain of arrows), a search from each of them would cost a call apiece. A
// run that a block boundary splits may be missed, which only makes a piece
// longer.
size_t ascii_run_start(std::string_view text, size_t from, size_t to) {
  size_t run = from;
#if defined(__SSE2__)
  while (from + 16 <= to) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    if (const int high = _mm_movemask_epi8(block); high != 0) {
      run = from + 32 - static_cast<size_t>(std::countl_zero(static_cast<unsigned>(high)));
    } else if (from + 16 - run >= ascii_run_bytes) {
      return run;
    }
    from += 16;
  }
#endif
  for (; from < to; ++from) {
    if (static_cast<unsigned char>(text[from]) >= 0x80) {
      run = from + 1;
    } else if (from + 1 - run >= ascii_run_bytes) {
      return run;
    }
  }
  return to;
}

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The offset of the first word-aligned address in `text` at or after
// `offset` (or before it, `down`).
size_t aligned(std::string_view text, size_t offset, bool down) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(text.data()) + offset;
  const size_t past = address % alignof(size_t);
  if (past == 0) return offset;
  return down ? offset - past : offset + (alignof(size_t) - past);
}

}  // namespace

void hand_back_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

size_t release_read(std::string& text, size_t released, size_t offset) {
#if defined(__linux__)
  // A short text's pages are shared with the allocator's other blocks; and
  // pages are handed back a stretch at a time, not a call for each page.
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  offset = std::min(offset, text.size());
  if (offset < mapped_text_bytes || offset - released < mapped_text_bytes) return released;
  const uintptr_t start = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t first = std::max((start + page - 1) / page * page, start + released);
  const uintptr_t end = (start + offset) / page * page;
  if (end <= first) return released;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
  return end - start;
#else
  (void)text;
  (void)offset;
  return released;
#endif
}

namespace {

struct Piece {
  size_t end;
  bool ascii;
};

// The piece from `at`, as piece_end cuts it, and whether it is plain ASCII.
Piece cut_piece(std::string_view text, size_t at) {
  const size_t limit = std::min(text.size(), at + piece_bytes);
  size_t end = next_non_ascii(text, at, limit);
  // All ASCII up to the limit, or a long enough ASCII run before the first
  // other byte. The interpreter decodes an ASCII piece that starts at an
  // aligned address in one pass, copying a word at a time as it checks
  // it, and one that does not in two; so an ASCII piece is cut where the
  // next one starts aligned.
  if (end == limit) {
    const size_t cut = limit == text.size() ? limit : aligned(text, limit, true);
    return {cut > at ? cut : limit, true};
  }
  if (end - at >= ascii_run_bytes) return {end, true};
  // The stretch of other characters: on until an ASCII run long enough for
  // a piece of its own starts (taking the few bytes of it before an aligned
  // address), or the limit.
  const size_t run = ascii_run_start(text, end, limit);
  if (run < limit) return {std::min(aligned(text, run, false), limit), false};
  end = limit;
  // A piece ends before a character's first byte, never inside one.
  while (end < text.size() && end > at && continues_character(text[end])) --end;
  return {end == at ? limit : end, false};
}

// The last code point of the class a str stores `cp` in.
char32_t width_of(char32_t cp) { return cp < 0x80 ? 0x7F : cp < 0x100 ? 0xFF : cp < 0x10000 ? 0xFFFF : 0x10FFFF; }

}  // namespace

size_t piece_end(std::string_view text, size_t at) { return cut_piece(text, at).end; }

Pieces cut_pieces(std::string_view text) {
  // The decoder leaves out overlong forms, surrogates and what lies past
  // U+10FFFF, as the interpreter's does, and reads any of them as U+FFFD:
  // only a U+FFFD that is not written out as itself is malformed. Only the
  // stretches hold other characters, so only they are read a character at
  // a time.
  constexpr std::string_view written_replacement = "\xEF\xBF\xBD";
  Pieces cut;
  Reader reader;
  for (size_t at = 0; at < text.size();) {
    const Piece piece = cut_piece(text, at);
    for (size_t k = piece.ascii ? piece.end : next_non_ascii(text, at, piece.end); k < piece.end;
         k = next_non_ascii(text, k, piece.end)) {
      const unicode::Decoded decoded = reader.read(text, k);
      if (decoded.cp == 0xFFFD && text.substr(k, decoded.len) != written_replacement) return {false, {}, {}, 0x7F, 0};
      if (const char32_t width = width_of(decoded.cp); width > cut.widest) {
        cut.widest = width;
        cut.widest_at = k;
      }
      k += decoded.len;
    }
    cut.ends.push_back(piece.end);
    cut.ascii.push_back(piece.ascii);
    at = piece.end;
  }
  return cut;
}

size_t to_utf16(std::string_view piece, char16_t* out) {
  char16_t* const start = out;
  const size_t size = piece.size();
  Reader reader;
  for (size_t at = 0; at < size;) {
#if defined(__SSE2__)
    // ASCII a block at a time, widened whole; the units past the block's
    // first other byte are written over next. Never past the room: a piece
    // has no fewer bytes than units.
    if (at + 16 <= size) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece.data() + at));
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(block, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(block, zero));
      const int high = _mm_movemask_epi8(block);
      const size_t ascii = high == 0 ? 16 : static_cast<size_t>(std::countr_zero(static_cast<unsigned>(high)));
      at += ascii;
      out += ascii;
      if (high == 0) continue;
    }
#endif
    if (const unsigned char b = static_cast<unsigned char>(piece[at]); b < 0x80) {
      *out++ = b;
      ++at;
      continue;
    }
    const unicode::Decoded decoded = reader.read(piece, at);
    if (decoded.cp < 0x10000) {
      *out++ = static_cast<char16_t>(decoded.cp);
    } else {
      const char32_t past = decoded.cp - 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (past >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (past & 0x3FF));
    }
    at += decoded.len;
  }
  return static_cast<size_t>(out - start);
}

std::variant<const Registry*, ValueError> parse_level(std::string_view level) {
  if (level == "app") return &Registry::shared_builtin();
  if (level == "core") return &Registry::shared_core();
  return ValueError{"unknown level " + unicode::debug_quote(level) +
                    ": expected \"core\" (markup only — no state, data, actions or js) or \"app\" (the full "
                    "vocabulary)"};
}

namespace {

// The findings' array text between `before` and `after`, letting each
// finding go once written. The heap the analysis and the written findings
// leave is handed back as the text grows, so that a million findings and
// their text are never both resident; a short list is not worth the
// allocator's walk. A long text is written into room of its own, made for
// the longest escapes and taking memory only where written, in huge pages
// where the system gives them: on a machine where a page fault is slow,
// faulting in a long result a small page at a time costs more than
// writing it.
Text findings_text(std::string_view before, std::vector<DiagnosticList>& lists, std::string_view after) {
  size_t count = 0;
  for (const DiagnosticList& list : lists) count += list.size();
  const bool long_list = count >= json::kReleasedStretch;
  const std::function<void()> stretch_released = long_list ? hand_back_heap : std::function<void()>();
  const size_t bound = before.size() + json::diagnostics_bound(lists) + after.size();
  std::optional<Text> room = bound >= Text::mapped_bytes ? Text::with_room(bound) : std::nullopt;
  if (long_list) hand_back_heap();
  if (room) {
    // An empty piece may have no bytes at all to copy from.
    const auto put = [](char* at, std::string_view piece) {
      if (!piece.empty()) std::memcpy(at, piece.data(), piece.size());
      return at + piece.size();
    };
    char* at = put(room->data(), before);
    at = put(json::write_diagnostics_releasing_at(at, lists, stretch_released), after);
    room->shrink(static_cast<size_t>(at - room->data()));
    return std::move(*room);
  }
  std::string out(before);
  json::write_diagnostics_releasing(out, lists, stretch_released);
  out += after;
  return Text(std::move(out));
}

}  // namespace

Text check_json(std::string_view source, const Registry& registry) {
  std::vector<DiagnosticList> lists = diagnose_lists(source, registry);
  return findings_text({}, lists, {});
}

std::optional<ValueError> check_backend(std::string_view backend) {
  if (lookup_backend(backend)) return std::nullopt;
  return ValueError{"unknown backend " + unicode::debug_quote(backend) +
                    ": expected one of react, json, html, html-cdn, html-bare, html-fragment, svelte, wc, "
                    "a2ui, mcp-ui"};
}

namespace {

// A long file is escaped a stretch at a time, and the pages of each stretch
// read are handed back, so that the file and its escaped form are never both
// whole.
char* write_string_releasing(char* at, std::string& contents) {
  constexpr size_t stretch = Text::mapped_bytes;
  if (contents.size() < 2 * stretch) return json::write_string_at(at, contents);
  *at++ = '"';
  size_t released = 0;
  for (size_t from = 0; from < contents.size(); from += stretch) {
    at = json::write_escaped_at(at, std::string_view(contents).substr(from, stretch));
    released = release_read(contents, released, from + stretch);
  }
  *at++ = '"';
  return at;
}

}  // namespace

Text compile_json(std::string_view source, std::string_view backend, const Registry& registry) {
  std::vector<DiagnosticList> lists;
  BackendOutput compiled = compile_output(source, backend, registry, ContentsForm::JsonEscaped, &lists);
  // The members in key order: "diagnostics" < "files", "contents" < "path".
  constexpr std::string_view open_diagnostics = "{\"diagnostics\":";
  constexpr std::string_view open_files = ",\"files\":[";
  constexpr std::string_view open_file = "{\"contents\":";
  constexpr std::string_view path_key = ",\"path\":";
  constexpr std::string_view tail = "]}";
  // A page with an Error has no files, and its findings, which may be far
  // longer than the page, are the whole result: not copied once more.
  if (compiled.files.empty()) return findings_text(open_diagnostics, lists, ",\"files\":[]}");
  const Text findings = findings_text(open_diagnostics, lists, open_files);
  const std::string_view head = findings.view();
  // The files' texts are nearly all of a page's result, so the result is
  // made once and each text copied once. A long result is written in one
  // pass into room for the longest escape of every byte (six), of which
  // only what is written takes memory; a short one is measured first.
  // A file its backend wrote already escaped is copied as it is.
  const auto measure = [&](auto escaped) {
    size_t size = head.size() + tail.size();
    for (size_t i = 0; i < compiled.files.size(); ++i) {
      const OutputFile& file = compiled.files[i];
      const size_t contents =
          file.form == ContentsForm::JsonEscaped ? file.contents.size() + 2 : escaped(file.contents);
      size += (i != 0) + open_file.size() + contents + path_key.size() + escaped(file.path) + 1;
    }
    return size;
  };
  const bool all_escaped = std::all_of(compiled.files.begin(), compiled.files.end(), [](const OutputFile& file) {
    return file.form == ContentsForm::JsonEscaped;
  });
  if (all_escaped) {
    // The size is known without a scan of the contents; a short result is
    // appended into room made for it, which is then not cleared first.
    const size_t size = measure(json::escaped_size);
    if (size < Text::mapped_bytes) {
      std::string small;
      small.reserve(size);
      small += head;
      for (size_t i = 0; i < compiled.files.size(); ++i) {
        if (i != 0) small += ',';
        small += open_file;
        small += '"';
        small += compiled.files[i].contents;
        small += '"';
        small += path_key;
        json::write_string(small, compiled.files[i].path);
        small += '}';
        compiled.files[i] = OutputFile{};
      }
      small += tail;
      return Text(std::move(small));
    }
  }
  std::optional<Text> room = Text::with_room(measure([](std::string_view t) { return 6 * t.size() + 2; }));
  Text text = room ? std::move(*room) : Text::with_size(measure(json::escaped_size));
  char* at = text.data();
  auto put = [&at](std::string_view piece) {
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  };
  put(head);
  for (size_t i = 0; i < compiled.files.size(); ++i) {
    if (i != 0) put(",");
    put(open_file);
    if (compiled.files[i].form == ContentsForm::JsonEscaped) {
      put("\"");
      put(compiled.files[i].contents);
      put("\"");
    } else {
      at = write_string_releasing(at, compiled.files[i].contents);
    }
    put(path_key);
    at = json::write_string_at(at, compiled.files[i].path);
    put("}");
    // Each text is released once written, so at most one is held twice.
    compiled.files[i] = OutputFile{};
  }
  put(tail);
  text.shrink(static_cast<size_t>(at - text.data()));
  return text;
}

std::string printed_text(std::string_view source, bool canonical) {
  return print_text(source, canonical);
}

namespace {

json::Value text_list(std::vector<std::string> texts) {
  json::Array list;
  list.reserve(texts.size());
  for (std::string& text : texts) list.emplace_back(std::move(text));
  return list;
}

json::Value manifest_value(const Manifest& manifest, std::string csp) {
  json::Object object;
  object.set("page", manifest.page);
  object.set("level", manifest.level);
  json::Array network(manifest.network.begin(), manifest.network.end());
  object.set("network", std::move(network));
  json::Array requests;
  requests.reserve(manifest.requests.size());
  for (const ManifestRequest& request : manifest.requests) {
    json::Object r;
    r.set("method", request.method);
    r.set("url", request.url);
    r.set("origin", request.origin);
    r.set("from", request.from);
    r.set("mutating", request.mutating);
    requests.emplace_back(std::move(r));
  }
  object.set("requests", std::move(requests));
  object.set("script", manifest.script);
  object.set("rawMarkup", manifest.raw_markup);
  object.set("storage", manifest.storage);
  json::Object escapes;
  escapes.set("js", manifest.escapes.js);
  escapes.set("raw", manifest.escapes.raw);
  escapes.set("shareOfLines", static_cast<double>(manifest.escapes.share_of_lines));
  object.set("escapes", std::move(escapes));
  if (!manifest.components.empty()) {
    json::Array components;
    components.reserve(manifest.components.size());
    for (const ManifestComponent& component : manifest.components) {
      json::Object c;
      c.set("tag", component.tag);
      c.set("needsRuntime", component.needs_runtime);
      c.set("network", component.network);
      c.set("storage", component.storage);
      components.emplace_back(std::move(c));
    }
    object.set("components", std::move(components));
  }
  object.set("csp", std::move(csp));
  return object;
}

}  // namespace

std::string fix_json(std::string_view source, uint64_t max_rounds) {
  FixResult fixed = fix_source(source, max_rounds);
  json::Object result;
  result.set("codes", text_list(std::move(fixed.codes)));
  result.set("rounds", fixed.rounds);
  result.set("text", std::move(fixed.text));
  return json::to_string(result);
}

std::string repair_json(std::string_view source, uint64_t max_rounds) {
  RepairResult repaired = repair_source(source, max_rounds);
  json::Object result;
  result.set("applied", text_list(std::move(repaired.applied)));
  result.set("reformatted", repaired.reformatted);
  result.set("rounds", repaired.rounds);
  result.set("text", std::move(repaired.text));
  return json::to_string(result);
}

std::string capabilities_json(std::string_view source, std::string_view backend) {
  const Manifest manifest = build_manifest(analyse_builtin(source).document, count_lines(source));
  return json::to_string(manifest_value(manifest, build_csp(manifest, backend)));
}

std::variant<std::string, ValueError> stylesheet_text() {
  const Theme& theme = builtin_theme();
  if (!theme.css) return ValueError{"theme `" + theme.name + "` ships no stylesheet"};
  return *theme.css;
}

std::string_view spec_text() { return assets::language_md; }

std::string registry_text(const std::optional<std::vector<std::string>>& tags) {
  const Registry& registry = Registry::shared_builtin();
  if (tags) return registry.describe(*tags);
  std::vector<std::string> all;
  all.reserve(registry.components.size());
  for (const auto& entry : registry.components) all.push_back(entry.first);
  return registry.describe(all);
}

}  // namespace vell::python
