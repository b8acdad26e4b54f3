#include "upgrade/design/standard_set_entries.h"

#include <string>

#include "platform/db/recordset.h"

namespace zq::design {

namespace {

// Byte offset of the character with 0-based index `n` in UTF-8 text, or npos
// when the text has fewer characters.
std::size_t offset_of_character(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (count == n) return i;
    ++count;
  }
  return std::string_view::npos;
}

}  // namespace

bool is_standard_set_entry(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view head = colon == std::string_view::npos ? text : text.substr(0, colon);
  const std::size_t at = offset_of_character(head, 11);
  return at != std::string_view::npos && head.substr(at) == "_標準";
}

void clear_repeated_standard_entries(db::Recordset& row) {
  bool seen = false;
  for (int n = 150; n <= 159; ++n) {
    const std::string field = "M" + std::to_string(n);
    const db::Value v = row.get(field);
    if (v.is_null() || !is_standard_set_entry(v.to_text())) continue;
    if (seen) {
      row.set(field, db::Value(std::string()));
    } else {
      seen = true;
    }
  }
}

}  // namespace zq::design
