// The list S000 of the system database being upgraded (db 2), open as a
// table recordset on Key00 in rs 2 for the length of one block. Rows are
// found by code: seek "=" for one row, seek ">" to step on in Key00 order
// from a code (also from one that was just changed or deleted).
#pragma once

#include <string>
#include <string_view>

#include "platform/db/recordset.h"
#include "platform/db/value.h"

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::upgrade {

class ListCursor {
 public:
  // Opens S000 of db 2 into rs 2 (3011 when the database has no S000).
  explicit ListCursor(rc::RunContext& ctx);
  // Closes rs 2 and clears the slot.
  ~ListCursor();
  ListCursor(const ListCursor&) = delete;
  ListCursor& operator=(const ListCursor&) = delete;

  db::Recordset& rs() { return rs_; }

  // To the first row; false when the list has none.
  bool first();
  // Seeks `op` ("=" or ">") with the code; true when a row was found.
  bool seek(std::string_view op, std::string_view code);

  // Fields of the current row; a Null text reads as "" and a Null number
  // as 0.
  std::string code() const { return text("A000"); }
  std::string text(std::string_view field) const;
  int number(std::string_view field) const;

  // Sets one field of the current row (Edit, set, Update).
  void set(std::string_view field, const db::Value& value);
  // Adds a row of the given fields (the others stay Null).
  void add(std::initializer_list<std::pair<std::string_view, db::Value>> fields);
  // Deletes the row of `code` when there is one.
  void remove(std::string_view code);

 private:
  rc::RunContext& ctx_;
  db::Recordset& rs_;
};

// Codes compared by their character codes, as the numbering rules state
// them (not in Key00 order): true when first <= code <= last.
inline bool code_within(std::string_view code, std::string_view first, std::string_view last) {
  return code >= first && code <= last;
}

// The first four characters of `code` are exactly `prefix`.
inline bool has_prefix(std::string_view code, std::string_view prefix) {
  return code.substr(0, prefix.size()) == prefix;
}

}  // namespace zq::upgrade
