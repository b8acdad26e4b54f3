// Block v<10, numeric names in formula texts: a name row of the "2" table of
// a family (kinds -11 and -12) whose name is a number gives that number's
// whole-token occurrences in the formula texts of its code their marks "｢"
// and "｣", so that the formula reads it as a name, not as a number.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "upgrade/user/block_v10.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user {

namespace {

// Recordset slots of the scan: the "0" table, T251 and the "2" table.
constexpr int kZeroSlot = 10;
constexpr int kOneSlot = 11;
constexpr int kTwoSlot = 12;

constexpr int kNameKinds[] = {-11, -12};

bool left_separator(char c) { return c == ' ' || c == '(' || c == ','; }
bool right_separator(char c) { return c == ' ' || c == ')' || c == ','; }

// A Null never equals.
bool equals(const db::Value& v, std::int64_t n) { return !v.is_null() && v.to_int() == n; }
bool equals(const db::Value& v, std::string_view text) { return !v.is_null() && v.to_text() == text; }

// The current row belongs to the group (L000 0, A000 the code).
bool in_code(const db::Recordset& rs, std::string_view code) {
  return equals(rs.get("L000"), 0) && equals(rs.get("A000"), code);
}

// The formula fields of a "2" table row, by its kind I011.
std::vector<std::string_view> two_fields(std::int64_t kind) {
  switch (kind) {
    case 2:
    case 3: return {"M012", "M017"};
    case 4: return {"M011", "M012", "M018"};
    case 5: return {"M012", "M018"};
    case 6: return {"M010", "M012", "M016", "M018"};
    default: return {};
  }
}

// The T251 rows of one "0" row (code, L003): kinds 1 to 4 where L004 > 0
// (A003 for kind 1, M010 else), then the fixed rows of kinds 5 and 6.
void scan_t251(rc::UpgradeContext& u, const std::string& code, std::int64_t l003, std::string_view name) {
  SlotTable one(u, kOneSlot, "T251");
  db::Recordset& rs = one.rs();
  for (int kind = 1; kind <= 4; ++kind) {
    rs.seek(">=", {db::Value(0), db::Value(code), db::Value(l003), db::Value(kind)});
    if (rs.no_match()) continue;
    for (; !rs.eof() && in_code(rs, code) && equals(rs.get("L003"), l003) && equals(rs.get("I000"), kind);
         rs.move_next()) {
      const db::Value l004 = rs.get("L004");
      if (!l004.is_null() && l004.to_int() > 0) {
        bracket_name_refs(u, kOneSlot, kind == 1 ? "A003" : "M010", name);
      }
    }
  }
  for (const auto& [kind, last] : {std::pair{5, 6}, std::pair{6, 5}}) {
    for (int m = 0; m <= last; ++m) {
      rs.seek("=", {db::Value(0), db::Value(code), db::Value(l003), db::Value(kind), db::Value(0), db::Value(m)});
      if (!rs.no_match()) bracket_name_refs(u, kOneSlot, "M010", name);
    }
  }
}

// Every formula field of the code's rows in the family's "0", "1" and "2"
// tables, for one name.
void name_ref_scan(rc::UpgradeContext& u, const std::string& prefix, const std::string& code,
                   std::string_view name) {
  const bool t25 = prefix == "T25";
  {
    SlotTable zero(u, kZeroSlot, prefix + "0");
    db::Recordset& rs = zero.rs();
    rs.seek(">=", {db::Value(0), db::Value(code)});
    if (!rs.no_match()) {
      for (; !rs.eof() && in_code(rs, code); rs.move_next()) {
        const std::int64_t l003 = number_in_row(u, rs, "L003");
        if (l003 == 0) {
          for (std::string_view f : {"M012", "M022"}) bracket_name_refs(u, kZeroSlot, f, name);
          continue;
        }
        for (std::string_view f : {"M010", "M011", "M012", "M013"}) bracket_name_refs(u, kZeroSlot, f, name);
        if (!t25) continue;
        for (std::string_view f : {"M014", "M015", "M020", "M022"}) bracket_name_refs(u, kZeroSlot, f, name);
        scan_t251(u, code, l003, name);
      }
    }
  }
  SlotTable two(u, kTwoSlot, prefix + "2");
  db::Recordset& rs = two.rs();
  rs.seek(">=", {db::Value(0), db::Value(code)});
  if (rs.no_match()) return;
  for (; !rs.eof() && in_code(rs, code); rs.move_next()) {
    const std::int64_t i010 = number_in_row(u, rs, "I010");
    const std::int64_t i011 = number_in_row(u, rs, "I011");
    const std::int64_t l003 = number_in_row(u, rs, "L003");
    if (l003 <= 0 || i010 < 0) continue;
    for (std::string_view f : two_fields(i011)) bracket_name_refs(u, kTwoSlot, f, name);
  }
}

// The codes whose name rows of kinds -11 and -12 can make the walk below do
// something: a numeric name, or a Null (or a value not stored as a whole
// number) the walk would stop on. For any other code the walk's seeks find
// nothing to do. The rows of those kinds are picked by the table's kind
// field, which then must hold whole numbers only; nullopt when it does not or
// the table cannot be read so: every code is then walked.
std::optional<std::unordered_set<std::string>> codes_with_name_work(db::Database& d, const std::string& table) {
  const auto whole = [](const db::Value& v) { return v.kind() == db::Value::Kind::Integer; };
  try {
    const db::TableDef def = d.table_def(table);
    const db::Field* kind_field = def.find_field("I011");
    if (kind_field == nullptr) return std::nullopt;
    switch (kind_field->type) {
      case db::DataType::Byte:
      case db::DataType::Integer:
      case db::DataType::Long: break;
      default: return std::nullopt;
    }
    db::Recordset rs = d.open_recordset("SELECT " + table + ".* FROM " + table + " WHERE (I011 = " +
                                        std::to_string(kNameKinds[0]) + ") OR (I011 = " +
                                        std::to_string(kNameKinds[1]) + ")");
    std::unordered_set<std::string> codes;
    for (; !rs.eof(); rs.move_next()) {
      const db::Value l000 = rs.get("L000");
      const db::Value a000 = rs.get("A000");
      // Rows the walk never takes as its code's name rows.
      if (l000.is_null() || a000.is_null()) continue;
      if (whole(l000) && l000.to_int() != 0) continue;
      const db::Value a010 = rs.get("A010");
      const bool quiet = whole(rs.get("L010")) && whole(rs.get("L011")) && whole(rs.get("L003")) &&
                         (a010.is_null() || (a010.kind() == db::Value::Kind::Text && !numeric_name(a010.to_text())));
      if (!quiet) codes.insert(a000.to_text());
    }
    return codes;
  } catch (const db::Error& e) {
    if (e.environmental()) throw;
    return std::nullopt;
  }
}

}  // namespace

std::string enclose_name(std::string_view text, std::string_view name, bool& changed) {
  changed = false;
  if (name.empty()) return std::string(text);
  // Byte positions serve as character positions here: in UTF-8 a name can
  // only match at a character's start, and the separators are ASCII, which
  // never occurs inside a multibyte character.
  std::string out;
  std::size_t copied = 0;
  std::size_t previous_end = std::string_view::npos;
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + name.size())) {
    const std::size_t end = at + name.size();
    const bool left = at == 0 || (at != previous_end && left_separator(text[at - 1]));
    const bool right = end == text.size() || right_separator(text[end]);
    previous_end = end;
    if (!left || !right) continue;
    out.append(text.substr(copied, at - copied));
    out.append(kNameOpen);
    out.append(name);
    out.append(kNameClose);
    copied = end;
    changed = true;
  }
  out.append(text.substr(copied));
  return out;
}

bool numeric_name(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digit = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

void bracket_name_refs(rc::UpgradeContext& u, int slot, std::string_view field, std::string_view name) {
  db::Recordset& rs = u.rc.rs[slot];
  const db::Value old = rs.get(field);
  if (old.is_null()) return;
  bool changed = false;
  const std::string text = enclose_name(old.to_text(), name, changed);
  if (!changed) return;
  try {
    rs.edit();
    rs.set(field, db::Value(text));
    rs.update();
  } catch (const db::Error& e) {
    if (e.number() != db::err::kFieldTooSmall) throw;
    const std::string& table = rs.table_name();
    throw db::Error(e.number(), table + " (" + rc::key00_text(u.database(), table, rs) + "): " + std::string(field) +
                                    " は名前 " + std::string(name) + " を ｢｣ で囲むと長さが足りません。");
  }
}

void enclose_family_names(rc::UpgradeContext& u, const std::string& driving_table) {
  const std::string prefix = driving_table.substr(0, 3);
  const bool t25 = prefix == "T25";
  // The T260 family has no "1" table.
  int members = t25 ? 0 : 1;
  for (const char* digit : {"0", "1", "2"}) {
    if (!t25 && std::string_view(digit) == "1") continue;
    if (has_table(u, prefix + digit)) ++members;
  }
  if (members != 3) return;

  const std::string two = prefix + "2";
  const auto with_work = codes_with_name_work(u.database(), two);
  SlotTable codes(u, kTableSlot, driving_table);
  SlotTable names(u, kSideSlot, two, "Key02");
  if (!codes.first()) return;
  for (db::Recordset& c = codes.rs(); !c.eof(); c.move_next()) {
    const db::Value a000 = c.get("A000");
    if (a000.is_null()) {
      throw db::Error(db::err::kInvalidUseOfNull, driving_table + " (" + rc::key00_text(u.database(), driving_table, c) +
                                                      "): A000 が Null のためコードとして読めません。");
    }
    const std::string code = a000.to_text();
    if (with_work && !with_work->contains(code)) continue;
    for (const int kind : kNameKinds) {
      db::Recordset& n = names.rs();
      n.set_index("Key02");
      n.seek(">", {db::Value(0), db::Value(code), db::Value(kind)});
      while (!n.no_match() && !n.eof() && in_code(n, code) && equals(n.get("I011"), kind)) {
        const std::int64_t l010 = number_in_row(u, n, "L010");
        const std::int64_t l011 = number_in_row(u, n, "L011");
        const std::int64_t l003 = number_in_row(u, n, "L003");
        const db::Value a010 = n.get("A010");
        if (!a010.is_null() && numeric_name(a010.to_text())) name_ref_scan(u, prefix, code, a010.to_text());
        n.set_index("Key02");
        n.seek(">", {db::Value(0), db::Value(code), db::Value(kind), db::Value(l010), db::Value(l011),
                     db::Value(l003)});
      }
    }
  }
}

}  // namespace zq::user
