#include "platform/db/collation.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/db/utf8.h"

namespace zq::db {

namespace {

// A character's sort weight: the class in the high bits, the order within the
// class below it. Classes: 0 control, 1 space, 2 ASCII punctuation and
// symbols, 3 digits, 4 letters, 5 every other character.
constexpr std::uint64_t weight_of(std::uint32_t cp) {
  std::uint64_t cls = 5;
  std::uint64_t sub = cp;
  if (cp < 0x20 || cp == 0x7F) {
    cls = 0;
  } else if (cp == 0x20) {
    cls = 1;
  } else if (cp >= '0' && cp <= '9') {
    cls = 3;
  } else if (cp >= 'a' && cp <= 'z') {
    cls = 4;
  } else if (cp >= 'A' && cp <= 'Z') {
    cls = 4;
    sub = cp + ('a' - 'A');
  } else if (cp < 0x80) {
    cls = 2;
  }
  return (cls << 32) | sub;
}

constexpr std::array<std::uint64_t, 128> make_ascii_table() {
  std::array<std::uint64_t, 128> t{};
  for (std::uint32_t c = 0; c < 128; ++c) t[c] = weight_of(c);
  return t;
}

constexpr std::array<std::uint64_t, 128> kAscii = make_ascii_table();

int collate(void*, int alen, const void* a, int blen, const void* b) {
  return jet_compare(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(alen)),
                     std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(blen)));
}

}  // namespace

int jet_compare(std::string_view a, std::string_view b) {
  // A common head of ASCII bytes compares equal character by character:
  // it is passed over without weighing each character.
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < common && a[i] == b[i] && static_cast<unsigned char>(a[i]) < 0x80) ++i;
  std::size_t j = i;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    std::uint64_t wa;
    std::uint64_t wb;
    if (ca < 0x80) {
      wa = kAscii[ca];
      ++i;
    } else {
      wa = weight_of(utf8::next(a, i));
    }
    if (cb < 0x80) {
      wb = kAscii[cb];
      ++j;
    } else {
      wb = weight_of(utf8::next(b, j));
    }
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

void append_jet_equality_key(std::string_view text, std::string& out) {
  const std::size_t from = out.size();
  out.append(text);
  for (std::size_t i = from; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
}

int register_jet_collation(sqlite3* db) {
  return sqlite3_create_collation_v2(db, kJetCollation, SQLITE_UTF8, nullptr, collate, nullptr);
}

}  // namespace zq::db
