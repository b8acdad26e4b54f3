// Step 54: every group of learning rows whose owning table can no longer be
// found, or no longer has the items its rows refer to, is deleted whole and
// recorded. A group is judged by three rules in turn: its key carries an
// update date; a header row of the user (else the standard) database has its
// learning code, update number and update date; every item its rows name is
// in the owner's item table.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/db/collation.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/ordered_scan.h"
#include "platform/db/recordset.h"
#include "platform/db/utf8.h"
#include "platform/ui/ui.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/learning/learning_steps.h"
#include "upgrade/learning/learning_table_step.h"

namespace zq::learning {

namespace {

// Recordset slots of the partner tables: standard 10 + i, user 20 + i.
constexpr int kStandardPartners = 10;
constexpr int kUserPartners = 20;
constexpr int kItemTable = 2;
constexpr int kHeaderTable = 4;

constexpr std::int32_t kFirstDatedKey = 100000;

constexpr const char* kNoDate = "は更新年月日が不正です、削除しました。";
constexpr const char* kNoHeader = "は対象のデータがありません、削除しました。";
constexpr const char* kBadReference = "は不正な学習のため、削除しました。";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
  if (c <= '9') return c - '0';
  if (c >= 'a') return c - 'a' + 10;
  return c - 'A' + 10;
}

[[noreturn]] void overflow() { throw db::Error(db::err::kOverflow, db::jet_description(db::err::kOverflow)); }

// A whole number written in decimal, as a 32-bit integer.
std::int32_t decimal_number(const db::Value& v) {
  const std::int64_t n = v.to_int();  // Null: 94; no number: 13
  if (n < INT32_MIN || n > INT32_MAX) overflow();
  return static_cast<std::int32_t>(n);
}

// Unexpected row kinds of one learning table: a box for each row when
// someone is there to read it; in an unattended run (the continuous run, or
// no terminal) one box for the table with the kinds met and their count.
class KindWarnings {
 public:
  KindWarnings(rc::RunContext& ctx, std::string table)
      : ctx_(ctx), table_(std::move(table)), batched_(ctx.continuous() || !ctx.ui.attended()) {}

  void unexpected(int kind) {
    const std::string value = std::to_string(kind);
    if (!batched_) {
      rc::unexpected_select(ctx_, rc::kModuleRun, 45, "data_update_d_sub03", "i000", value);
      return;
    }
    ++count_;
    if (std::find(kinds_.begin(), kinds_.end(), value) == kinds_.end()) kinds_.push_back(value);
  }

  void show_batched() {
    if (count_ == 0) return;
    std::string kinds;
    for (const std::string& k : kinds_) kinds += (kinds.empty() ? "" : ", ") + k;
    rc::warning_box(ctx_, rc::unexpected_select_text(rc::kModuleRun, 45, "data_update_d_sub03", "i000", kinds) +
                              " （" + table_ + " で " + std::to_string(count_) + " 件）");
    count_ = 0;
    kinds_.clear();
  }

 private:
  rc::RunContext& ctx_;
  std::string table_;
  bool batched_;
  long count_ = 0;
  std::vector<std::string> kinds_;
};

// An item table: whether it has the row (0, table code, item) that seek "="
// on its Key00 finds. Where the index lets the rows be read in its order
// (its first field a whole number, its second a text, its third a Long),
// the items of each table code are read once, in one pass over their rows;
// otherwise every item is sought.
class ItemTable {
 public:
  ItemTable(db::Database& d, const std::string& name, db::Recordset& rs) : rs_(rs) {
    const db::TableDef def = d.table_def(name);
    const db::Index* key = def.find_index("Key00");
    if (key == nullptr || key->fields.size() < 3) return;
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < 3; ++i) {
      const db::Field* f = def.find_field(key->fields[i].name);
      if (f == nullptr || key->fields[i].descending) return;
      fields.push_back(f->name);
    }
    const db::DataType first = def.find_field(fields[0])->type;
    const db::DataType second = def.find_field(fields[1])->type;
    const db::DataType third = def.find_field(fields[2])->type;
    const bool whole = first == db::DataType::Byte || first == db::DataType::Integer || first == db::DataType::Long;
    const bool text = second == db::DataType::Text || second == db::DataType::Memo;
    if (whole && text && third == db::DataType::Long) scan_.emplace(d, name, "Key00", fields);
  }

  // Whether the table has item `item` of table code `code`.
  bool has(const std::string& code, std::int32_t item) {
    if (!scan_) {
      rs_.seek("=", {db::Value(0), db::Value(code), db::Value(item)});
      return !rs_.no_match();
    }
    if (last_ == nullptr || last_code_ != code) {
      last_code_ = code;
      auto [at, fresh] = items_.try_emplace(code);
      if (fresh) at->second = read_items(code);
      last_ = &at->second;
    }
    return std::binary_search(last_->begin(), last_->end(), item);
  }

 private:
  // The items of `code`: the third field of the rows from the first that
  // seek "=" with (0, code) finds on, while their first two fields stay
  // equal to it, in index order (so ascending).
  std::vector<std::int32_t> read_items(const std::string& code) {
    std::vector<std::int32_t> items;
    scan_->start_at({db::Value(0), db::Value(code)});
    while (scan_->next()) {
      const db::Value& level = scan_->value(0);
      const db::Value& table = scan_->value(1);
      if (level.is_null() || level.to_double() != 0) break;
      if (table.is_null() || db::jet_compare(table.text(), code) != 0) break;
      const db::Value& item = scan_->value(2);
      if (!item.is_null()) items.push_back(static_cast<std::int32_t>(item.to_int()));
    }
    scan_->stop();
    return items;
  }

  db::Recordset& rs_;
  std::optional<db::OrderedScan> scan_;
  std::unordered_map<std::string, std::vector<std::int32_t>> items_;
  std::string last_code_;
  const std::vector<std::int32_t>* last_ = nullptr;
};

// The owner of a group: the item table of the database whose header row it
// has, and the table code of that row.
struct Owner {
  ItemTable* items = nullptr;
  std::string table_code;
};

// The header and item tables of the user and the standard database, by the
// base of their recordset slots.
struct Partners {
  HeaderTable user_headers;
  HeaderTable standard_headers;
  ItemTable user_items;
  ItemTable standard_items;
  HeaderTable& headers(int base) { return base == kUserPartners ? user_headers : standard_headers; }
  ItemTable& items(int base) { return base == kUserPartners ? user_items : standard_items; }
};

// A header row is the group's when it would have given the group its key:
// its update number is the key's, and its update date, a day other than the
// zero date, codes to the key as step 53 coded it.
std::optional<Owner> find_owner(Partners& partners, const LearningKey& group) {
  const int number = group.l000 % 1000;
  for (int base : {kUserPartners, kStandardPartners}) {
    std::optional<Owner> owner;
    partners.headers(base).walk(group.a000, [&](const HeaderRow& h) {
      const db::Value i010 = h.get("I010");
      const db::Value d010 = h.get("D010");
      if (i010.is_null() || i010.to_int() != number || d010.is_null()) return true;
      const double day = date_only(d010.date_serial());
      if (day == 0 || update_key(day, number) != group.l000) return true;
      owner = Owner{&partners.items(base), h.get("A000").to_text()};
      return false;
    });
    if (owner) return owner;
  }
  return std::nullopt;
}

// The fields of a learning row that its references are read from, found
// once for the walk; the list of items is kept from row to row.
struct ReferenceFields {
  explicit ReferenceFields(const LearningRows& rows)
      : rows(rows), i000(rows.position("I000")), a001(rows.position("A001")), a011(rows.position("A011")) {}
  const db::Value& get(int position, std::string_view field) const { return rows.get_at(position, field); }

  const LearningRows& rows;
  int i000, a001, a011;
  std::vector<std::int32_t> items;
  std::string text;  // a value read as text when it is not one
};

// The text of a value as to_text() gives it, without a copy for a text.
std::string_view text_of(const db::Value& v, std::string& scratch) {
  if (v.kind() == db::Value::Kind::Text) return v.text();
  scratch = v.to_text();  // a Null raises 94
  return scratch;
}

// The kinds of row whose A011 references_found never reads.
const std::vector<std::int64_t> kKindsWithoutA011 = {-1, 2, 11, 13, 21};

// Whether the owner's item table has every item the current row names.
bool references_found(ReferenceFields& row, const Owner& owner, KindWarnings& warnings) {
  const int kind = static_cast<int>(row.get(row.i000, "I000").to_int());
  auto found = [&](std::int32_t item) { return item <= 0 || owner.items->has(owner.table_code, item); };
  auto list_found = [&] {
    reference_list(text_of(row.get(row.a001, "A001"), row.text), row.items);
    for (std::int32_t item : row.items) {
      if (!found(item)) return false;
    }
    return true;
  };
  switch (kind) {
    case 0:
    case 1:
      return list_found() && found(decimal_number(row.get(row.a011, "A011")));
    case 2:
      return list_found();
    case 3: {
      if (!list_found()) return false;
      const db::Value& a011 = row.get(row.a011, "A011");
      return found(a011.is_null() ? 0 : hex_number(text_of(a011, row.text)));
    }
    case 21:
      return found(decimal_number(row.get(row.a001, "A001")));
    case -1:
    case 11:
    case 13:
      return true;
    default:
      warnings.unexpected(kind);
      return true;
  }
}

// Judges the group whose first row is current; returns the reason to delete
// it (nullptr: it stays) and sets `last` to the key of the last row read.
const char* judge_group(LearningTable& t, Partners& partners, ReferenceFields& fields, const LearningKey& first,
                        KindWarnings& warnings, LearningKey& last) {
  last = first;
  if (!carries_update_date(first.l000)) return kNoDate;
  const std::optional<Owner> owner = find_owner(partners, first);
  if (!owner) return kNoHeader;
  LearningKey next;
  while (true) {
    if (!references_found(fields, *owner, warnings)) return kBadReference;
    t.rows.move_next();
    if (t.rows.eof()) {
      t.stand_after(last);
      return nullptr;
    }
    read_learning_key(t.rows, next);
    if (!next.same_group(first)) {
      t.stand_after(last);
      return nullptr;
    }
    std::swap(last, next);
  }
}

// Which groups go, in the order the walk met them, and whether every row of
// the table goes with them.
class Deletions {
 public:
  // The first row of a group: a new class of rows begins unless its code
  // equals the last one's but for case.
  void group(const LearningKey& first) {
    if (class_ && class_->first == first.l000 && db::jet_compare(class_->second, first.a000) == 0) return;
    if (class_ && !class_gone_) all_gone_ = false;
    class_.emplace(first.l000, first.a000);
    class_gone_ = false;
  }
  void remove(const LearningKey& first) {
    groups_.emplace_back(first.l000, first.a000);
    class_gone_ = true;
  }
  // Deletes the groups: one statement each, or one for the whole table
  // when the walk read every row of it and each row's class went.
  void apply(LearningTable& t) {
    if (groups_.empty()) return;
    if (class_ && !class_gone_) all_gone_ = false;
    if (all_gone_ && t.rows.rows_read() == t.u.database().open_recordset(t.name).record_count()) {
      t.delete_all();
      return;
    }
    for (const auto& [l000, a000] : groups_) t.delete_group(l000, a000);
  }

 private:
  std::vector<std::pair<std::int32_t, std::string>> groups_;
  std::optional<std::pair<std::int32_t, std::string>> class_;
  bool class_gone_ = false;
  bool all_gone_ = true;
};

// Deleting a group deletes the rows of every code that equals its own but
// for case, which stand next to it in the index: the walk passes over them
// and the table is not written before the walk is done, when the groups
// are deleted in the order met. Nothing reads the deleted rows in between.
void validate_groups(LearningTable& t) {
  rc::RunContext& ctx = t.u.rc;
  for (int i = 0; i <= 4; ++i) {
    open_partner(ctx, kStandardPartners + i, kStandardDbSlot, t.partner('1', i), "Key00");
    open_partner(ctx, kUserPartners + i, kUserDbSlot, t.partner('2', i), "Key00");
  }
  ctx.rs[kStandardPartners + kHeaderTable].set_index("Key01");
  ctx.rs[kUserPartners + kHeaderTable].set_index("Key01");
  Partners partners{
      HeaderTable(ctx.db[kUserDbSlot], t.partner('2', kHeaderTable), ctx.rs[kUserPartners + kHeaderTable]),
      HeaderTable(ctx.db[kStandardDbSlot], t.partner('1', kHeaderTable), ctx.rs[kStandardPartners + kHeaderTable]),
      ItemTable(ctx.db[kUserDbSlot], t.partner('2', kItemTable), ctx.rs[kUserPartners + kItemTable]),
      ItemTable(ctx.db[kStandardDbSlot], t.partner('1', kItemTable), ctx.rs[kStandardPartners + kItemTable])};

  KindWarnings warnings(ctx, t.name);
  // A011 lies outside Key00: it is fetched only for the rows that read it.
  t.rows.read_unless("A011", "I000", kKindsWithoutA011);
  ReferenceFields fields(t.rows);
  {
    // A record for every group deleted: one commit of the log for them all,
    // made before the warnings are shown.
    rc::LogBatch records(ctx);
    Deletions deletions;
    bool found = t.seek_first_group();
    while (found) {
      const LearningKey first = read_learning_key(t.rows);
      deletions.group(first);
      LearningKey last;
      if (const char* reason = judge_group(t, partners, fields, first, warnings, last)) {
        // The rows stand on `last`.
        deletions.remove(first);
        t.u.info_record("更新=54", "zq学習.mdb " + t.name + " 更新年月日+更新番号=" + std::to_string(first.l000),
                        first.a000 + reason);
        t.rows.move_next();
        while (t.rows.in_class_of(first.l000, first.a000)) t.rows.move_next();
        t.stand_after(last);
      }
      found = t.seek_after(last);
    }
    deletions.apply(t);
  }
  warnings.show_batched();
}

std::vector<int> partner_slots() {
  std::vector<int> s;
  for (int i = 0; i <= 4; ++i) {
    s.push_back(kStandardPartners + i);
    s.push_back(kUserPartners + i);
  }
  return s;
}

}  // namespace

std::int32_t hex_number(std::string_view text) {
  std::uint64_t n = 0;
  int digits = 0;  // significant ones
  for (char c : text) {
    if (!is_hex(c)) break;
    n = n * 16 + static_cast<std::uint64_t>(hex_value(c));
    if (n != 0 && ++digits > 8) overflow();
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
}

std::vector<std::int32_t> reference_list(std::string_view list) {
  std::vector<std::int32_t> items;
  reference_list(list, items);
  return items;
}

void reference_list(std::string_view list, std::vector<std::int32_t>& items) {
  items.clear();
  std::size_t i = 0;
  while (i < list.size()) {
    const std::size_t start = i;
    for (int chars = 0; chars < 8 && i < list.size(); ++chars) db::utf8::next(list, i);
    const std::string_view entry = list.substr(start, i - start);
    if (entry.find('_') != std::string_view::npos) continue;
    items.push_back(hex_number(entry));
  }
}

bool carries_update_date(std::int32_t key) {
  if (key < kFirstDatedKey) return false;
  const int d = key / 1000;
  const int year = d / 10000;
  const int month = d % 10000 / 100;
  const int day = d % 100;
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Two year digits name a leap year in some century exactly when they are
  // a multiple of 4 (00: 2000).
  const bool leap = year % 4 == 0 && (year < 100 || year % 100 != 0 || year % 400 == 0);
  return day <= kDays[month - 1] && (month != 2 || day != 29 || leap);
}

void validate_learning_rows(rc::UpgradeContext& u) {
  run_learning_table_step(u, 54, partner_slots(), validate_groups, {"A011"});
}

}  // namespace zq::learning
