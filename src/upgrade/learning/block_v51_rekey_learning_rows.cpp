// Step 51: the learning rows still filed under the code of their table move
// to the learning code and update number of the table's header row. A table
// code whose second character is "0" belongs to the standard database, one
// whose second character is "Z" to the user database; a code without a
// header row keeps its group where it is.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/ascii.h"
#include "platform/db/collation.h"
#include "platform/db/error.h"
#include "platform/db/ordered_scan.h"
#include "platform/db/recordset.h"
#include "platform/db/utf8.h"
#include "runcontrol/run_context.h"
#include "upgrade/learning/learning_steps.h"
#include "upgrade/learning/learning_table_step.h"

namespace zq::learning {

namespace {

constexpr int kStandardHeaderSlot = 5;
constexpr int kUserHeaderSlot = 6;

struct Target {
  std::string code;  // empty: the group stays
  std::int16_t number = 0;
};

// The second character of a code (0 when it has none).
std::uint32_t second_character(const std::string& code) {
  std::size_t i = 0;
  if (code.empty()) return 0;
  db::utf8::next(code, i);
  return i < code.size() ? db::utf8::next(code, i) : 0;
}

// A header table on Key00 as the walk looks codes up in it: the row a seek
// "=" with (0, code) finds. Where Key00 begins with L000 (a whole number)
// and A000 (a text), both ascending, and the table has A004 and I010, its
// rows of level 0 are read into memory in Key00 order at the first lookup
// and each code is found among them; otherwise each lookup seeks.
class HeaderCodes {
 public:
  HeaderCodes(db::Database& d, std::string table, db::Recordset& rs) : d_(d), table_(std::move(table)), rs_(rs) {}

  // The A004 and I010 of the row found; false when there is none.
  bool find(const std::string& code, db::Value& a004, db::Value& i010) {
    if (!in_memory_) in_memory_ = load();
    if (!*in_memory_) {
      rs_.seek("=", {db::Value(0), db::Value(code)});
      if (rs_.no_match()) return false;
      a004 = rs_.get("A004");
      i010 = rs_.get("I010");
      return true;
    }
    // The first row of the code as the index orders codes (without case).
    const auto at = std::partition_point(rows_.begin(), rows_.end(),
                                         [&](const Row& r) { return db::jet_compare(r.a000, code) < 0; });
    if (at == rows_.end() || db::jet_compare(at->a000, code) != 0) return false;
    a004 = at->a004;
    i010 = at->i010;
    return true;
  }

 private:
  struct Row {
    std::string a000;
    db::Value a004, i010;
  };

  bool load() {
    const db::TableDef def = d_.table_def(table_);
    const db::Index* key = def.find_index("Key00");
    if (key == nullptr || key->fields.size() < 2) return false;
    const char* const leading[] = {"L000", "A000"};
    for (std::size_t i = 0; i < 2; ++i) {
      if (key->fields[i].descending || !db::detail::ascii_iequals(key->fields[i].name, leading[i])) return false;
    }
    std::vector<std::string> names;
    for (std::string_view name : {"L000", "A000", "A004", "I010"}) {
      const db::Field* f = def.find_field(name);
      if (f == nullptr) return false;
      names.push_back(f->name);
    }
    const db::DataType level = def.find_field(names[0])->type;
    const db::DataType code = def.find_field(names[1])->type;
    const bool whole = level == db::DataType::Byte || level == db::DataType::Integer || level == db::DataType::Long;
    if (!whole || (code != db::DataType::Text && code != db::DataType::Memo)) return false;
    try {
      // Rows below level 0 (and with a Null level) lie before every row a
      // lookup finds, those above it after them: neither is read.
      db::OrderedScan scan(d_, table_, "Key00", names);
      scan.start_at({db::Value(0)});
      while (scan.next()) {
        const db::Value& l000 = scan.value(0);
        const db::Value& a000 = scan.value(1);
        if (l000.kind() != db::Value::Kind::Integer) return fail();
        if (l000.to_int() != 0) break;
        if (a000.is_null()) continue;  // sought by no code
        if (a000.kind() != db::Value::Kind::Text) return fail();
        rows_.push_back({a000.text(), scan.value(2), scan.value(3)});
      }
    } catch (const db::Error& e) {
      // Values the seeks would meet as they are: each lookup seeks. A
      // failure of the machine is passed on.
      if (e.environmental()) throw;
      return fail();
    }
    return true;
  }

  bool fail() {
    rows_.clear();
    return false;
  }

  db::Database& d_;
  std::string table_;
  db::Recordset& rs_;
  std::optional<bool> in_memory_;  // decided at the first lookup
  std::vector<Row> rows_;
};

// The header row of table code `code` in the database the code belongs to.
Target header_target(HeaderCodes& standard, HeaderCodes& user, const std::string& code) {
  Target t;
  HeaderCodes* headers = nullptr;
  const std::uint32_t second = second_character(code);
  if (second == U'0') headers = &standard;
  if (second == U'Z') headers = &user;
  if (headers == nullptr) return t;
  db::Value a004, i010;
  if (!headers->find(code, a004, i010)) return t;
  t.code = a004.to_text();  // a Null raises 94
  t.number = static_cast<std::int16_t>(i010.to_int());
  return t;
}

// Walks the groups of level 0 in Key00 order. A group moved to a code that
// sorts after its own at level 0 is met again further on and handled as a
// group of its own.
void rekey_groups(LearningTable& t) {
  rc::RunContext& ctx = t.u.rc;
  HeaderCodes standard(ctx.db[kStandardDbSlot], t.partner('1', 4),
                       open_partner(ctx, kStandardHeaderSlot, kStandardDbSlot, t.partner('1', 4), "Key00"));
  HeaderCodes user(ctx.db[kUserDbSlot], t.partner('2', 4),
                   open_partner(ctx, kUserHeaderSlot, kUserDbSlot, t.partner('2', 4), "Key00"));

  // The moves go out of level 0 and are made at the end of the walk; a
  // move within level 0, which the walk would meet again, has the walk
  // start again with each move made at once.
  walk_with_held_moves(t, 0, 0, [&] {
    bool found = t.seek_first_group();
    while (found) {
      const LearningKey first = read_learning_key(t.rows);
      if (first.l000 != 0) break;  // the rows at level 0 come first
      const LearningKey last = t.last_key_of_group(first);
      const Target target = header_target(standard, user, first.a000);
      const bool in_place = target.code == first.a000 && target.number == 0;
      if (!target.code.empty() && !in_place) t.move_group(0, first.a000, target.number, target.code);
      found = t.seek_after(last);
    }
  });
}

}  // namespace

void rekey_learning_rows(rc::UpgradeContext& u) {
  run_learning_table_step(u, 51, {kStandardHeaderSlot, kUserHeaderSlot}, rekey_groups);
}

void rekey_learning_rows_handing_on(rc::UpgradeContext& u) {
  run_learning_table_step(u, 51, {kStandardHeaderSlot, kUserHeaderSlot}, [](LearningTable& t) {
    t.hand_on = true;
    rekey_groups(t);
  });
}

}  // namespace zq::learning
