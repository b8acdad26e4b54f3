#include "upgrade/learning/learning_table_step.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/db/ascii.h"
#include "platform/db/collation.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/common/passwords.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/side_database.h"

namespace zq::learning {

namespace {

constexpr int kRowsSlot = 2;
const char* const kLearningTables[] = {"T352", "T362", "T372"};

bool is_learning_table(const std::string& name) {
  for (const char* t : kLearningTables) {
    if (name == t) return true;
  }
  return false;
}

// The standard and the user database, open for the length of one step and
// closed again also when it fails. A step only reads them, a few rows for
// every group of the learning table: each is read under one read transaction.
class PartnerDatabases {
 public:
  PartnerDatabases(rc::RunContext& ctx, const std::string& standard, const std::string& user)
      : standard_(ctx, kStandardDbSlot, standard, rc::DbKind::standard),
        user_(ctx, kUserDbSlot, user, rc::DbKind::user) {}

 private:
  rc::SideDatabase standard_;
  rc::SideDatabase user_;
};

// The recordset slots of one learning table, released when it is done.
class TableSlots {
 public:
  TableSlots(rc::RunContext& ctx, const std::vector<int>& slots) : ctx_(ctx), slots_(slots) {}
  ~TableSlots() {
    for (int s : slots_) rc::release_rs_slot(ctx_, s);
    rc::release_rs_slot(ctx_, kRowsSlot);
  }
  TableSlots(const TableSlots&) = delete;
  TableSlots& operator=(const TableSlots&) = delete;

 private:
  rc::RunContext& ctx_;
  std::vector<int> slots_;
};

}  // namespace

std::vector<db::Value> LearningKey::values() const {
  return {db::Value(l000), db::Value(a000), db::Value(i000), db::Value(a001), db::Value(a002),
          db::Value(a003)};
}

LearningRows::LearningRows(db::Database& d, const std::string& table, const std::vector<std::string>& extra)
    : d_(d), table_(table) {
  // Fields the table lacks are not read: asking for one fails as it would
  // on a recordset, when the step asks.
  const db::TableDef def = d.table_def(table);
  std::vector<std::string> wanted = {"L000", "A000", "I000", "A001", "A002", "A003"};
  wanted.insert(wanted.end(), extra.begin(), extra.end());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (const db::Field* f = def.find_field(wanted[i])) {
      if (i < 6) key_pos_[i] = static_cast<int>(names_.size());
      names_.push_back(f->name);
    }
  }
  read_group_only(false);
}

void LearningRows::read_group_only(bool only) {
  stop();
  group_only_ = only;
  column_.assign(names_.size(), -1);
  std::vector<std::string> read;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const bool in_group = static_cast<int>(i) == key_pos_[0] || static_cast<int>(i) == key_pos_[1];
    if (only && !in_group) continue;
    column_[i] = static_cast<int>(read.size());
    read.push_back(names_[i]);
  }
  scan_.emplace(d_, table_, "Key00", read);
  if (unless_ && column_[static_cast<std::size_t>(unless_->field)] >= 0 &&
      column_[static_cast<std::size_t>(unless_->test)] >= 0) {
    scan_->read_unless(static_cast<std::size_t>(column_[static_cast<std::size_t>(unless_->field)]),
                       static_cast<std::size_t>(column_[static_cast<std::size_t>(unless_->test)]), unless_->values);
  }
}

void LearningRows::read_unless(std::string_view field, std::string_view test, std::vector<std::int64_t> values) {
  const int f = position(field);
  const int t = position(test);
  if (f < 0 || t < 0) return;  // a field the table lacks raises when the step asks for it
  unless_ = ReadUnless{f, t, std::move(values)};
  read_group_only(group_only_);
}

void LearningRows::show(std::vector<GroupRow> view) {
  if (!group_only_) throw std::logic_error("LearningRows: a view holds only the group's fields");
  stop();
  view_ = std::move(view);
}

bool LearningRows::step() {
  if (view_) {
    if (current_) ++view_at_;
    current_ = view_at_ < view_->size();
    if (current_) ++rows_read_;
    return current_;
  }
  current_ = scan_->next();
  if (current_) ++rows_read_;
  if (kept_ && kept_->started && !kept_->broken && !kept_->complete) keep_current();
  return current_;
}

// Assigned rather than emplace()d: clang takes a nested struct with member
// initialisers as not default-constructible inside std::optional's emplace.
void LearningRows::keep_level0_groups() { kept_ = Kept{}; }

void LearningRows::keep_current() {
  Kept& k = *kept_;
  if (!current_) {
    k.complete = true;
    return;
  }
  const db::Value& l000 = scan_->value(static_cast<std::size_t>(column_[static_cast<std::size_t>(key_pos_[0])]));
  const db::Value& a000 = scan_->value(static_cast<std::size_t>(column_[static_cast<std::size_t>(key_pos_[1])]));
  if (l000.is_null() || a000.kind() != db::Value::Kind::Text) {
    k.broken = true;
    return;
  }
  if (l000.to_int() != 0) {
    k.complete = true;
    return;
  }
  if (!k.groups.empty() && k.groups.back().a000.text() == a000.text()) return;
  k.groups.push_back({l000, a000});
}

std::optional<std::vector<LearningRows::GroupRow>> LearningRows::kept_level0_groups() {
  std::optional<std::vector<GroupRow>> groups;
  if (kept_ && kept_->started && !kept_->broken && kept_->complete) groups = std::move(kept_->groups);
  kept_.reset();
  return groups;
}

bool LearningRows::seek_group(std::int32_t l000, const std::string& a000) {
  rows_read_ = 0;
  if (view_) {
    // The first row at or after (l000, a000), as the index orders them.
    view_at_ = static_cast<std::size_t>(
        std::partition_point(view_->begin(), view_->end(),
                             [&](const GroupRow& r) {
                               const std::int64_t l = r.l000.to_int();
                               return l < l000 || (l == l000 && db::jet_compare(r.a000.to_text(), a000) < 0);
                             }) -
        view_->begin());
    current_ = false;
    return step();
  }
  if (kept_) {
    // Keeping starts at the first group of level 0, read from the table
    // group by group with both key fields.
    const bool first = !kept_->started && l000 == 0 && a000.empty() && group_only_ && key_pos_[0] >= 0 &&
                       key_pos_[1] >= 0;
    if (first) {
      kept_->started = true;
    } else {
      kept_->broken = true;
    }
  }
  scan_->start_at({db::Value(l000), db::Value(a000)});
  return step();
}

bool LearningRows::seek_after(const LearningKey& key) {
  if (view_) throw std::logic_error("LearningRows: a view is only sought from a group");
  if (kept_) kept_->broken = true;
  scan_->start_after(key.values());
  return step();
}

void LearningRows::move_next() {
  if (!current_) throw db::jet_error(db::err::kNoCurrentRecord, {"テーブル '" + table_ + "'"});
  step();
}

const db::Value& LearningRows::at(int pos, std::string_view field) const {
  if (pos < 0) throw db::jet_error(db::err::kItemNotFound, {"フィールド '" + std::string(field) + "'"});
  if (!current_) throw db::jet_error(db::err::kNoCurrentRecord, {"テーブル '" + table_ + "'"});
  const int column = column_[static_cast<std::size_t>(pos)];
  if (column < 0) throw std::logic_error("LearningRows: field " + std::string(field) + " is not read");
  if (view_) {
    const GroupRow& r = (*view_)[view_at_];
    return pos == key_pos_[0] ? r.l000 : r.a000;
  }
  return scan_->value(static_cast<std::size_t>(column));
}

int LearningRows::position(std::string_view field) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (db::detail::ascii_iequals(names_[i], field)) return static_cast<int>(i);
  }
  return -1;
}

const db::Value& LearningRows::get(std::string_view field) const { return at(position(field), field); }

namespace {
constexpr std::string_view kKeyFields[] = {"L000", "A000", "I000", "A001", "A002", "A003"};
}  // namespace

const db::Value& LearningRows::key_field(int i) const { return at(key_pos_[i], kKeyFields[i]); }

bool LearningRows::in_class_of(std::int32_t l000, const std::string& a000) const {
  if (!current_) return false;
  if (key_pos_[0] < 0 || key_pos_[1] < 0) return false;
  const db::Value& l = at(key_pos_[0], kKeyFields[0]);
  const db::Value& a = at(key_pos_[1], kKeyFields[1]);
  if (l.is_null() || l.to_int() != l000 || a.is_null()) return false;
  if (a.kind() == db::Value::Kind::Text) return db::jet_compare(a.text(), a000) == 0;
  return db::jet_compare(a.to_text(), a000) == 0;
}

void LearningRows::stop() {
  if (scan_) scan_->stop();
  view_.reset();
  view_at_ = 0;
  current_ = false;
}

namespace {

// The class of group (l000, a000): the same for exactly the groups an
// index holds equal (codes compared as Jet compares them).
std::string group_class(const db::Value& l000, const db::Value& a000) {
  std::string key = std::to_string(l000.to_int()) + '|';
  db::append_jet_equality_key(a000.to_text(), key);
  return key;
}

// to_text() into `out`, keeping its storage for a text.
void assign_text(const db::Value& v, std::string& out) {
  if (v.kind() == db::Value::Kind::Text) {
    out.assign(v.text());
  } else {
    out = v.to_text();  // a Null raises 94
  }
}

}  // namespace

void read_learning_key(const LearningRows& rs, LearningKey& k) {
  k.l000 = static_cast<std::int32_t>(rs.key_field(0).to_int());
  assign_text(rs.key_field(1), k.a000);
  if (rs.group_only()) {
    k.i000 = 0;
    k.a001.clear();
    k.a002.clear();
    k.a003.clear();
    return;
  }
  k.i000 = static_cast<std::int16_t>(rs.key_field(2).to_int());
  assign_text(rs.key_field(3), k.a001);
  assign_text(rs.key_field(4), k.a002);
  assign_text(rs.key_field(5), k.a003);
}

LearningKey read_learning_key(const LearningRows& rs) {
  LearningKey k;
  read_learning_key(rs, k);
  return k;
}

std::string LearningTable::partner(char database, int number) const {
  std::string t = "T";
  t += database;
  t += name.at(2);
  t += std::to_string(number);
  return t;
}

bool LearningTable::seek_first_group() {
  after.reset();
  return rows.seek_group(0, "");
}

bool LearningTable::seek_after(const LearningKey& key) {
  if (after && *after == key) {
    after.reset();
    return !rows.eof();
  }
  after.reset();
  return rows.seek_after(key);
}

LearningKey LearningTable::last_key_of_group(const LearningKey& first) {
  LearningKey last = first;
  LearningKey next;
  for (rows.move_next(); !rows.eof(); rows.move_next()) {
    read_learning_key(rows, next);
    if (!next.same_group(first)) break;
    std::swap(last, next);
  }
  stand_after(last);
  return last;
}

void LearningTable::move_group(std::int32_t from_l000, const std::string& from_a000, std::int32_t to_l000,
                               const std::string& to_a000) {
  if (held) {
    if (to_l000 >= held->first_level && to_l000 <= held->last_level) throw MoveCannotWait();
    // The statements would convert the new values in this order, and fail
    // at the first that does not fit.
    db::convert_for_field(db::Value(to_l000), held->l000.type, held->l000.size);
    db::convert_for_field(db::Value(to_a000), held->a000.type, held->a000.size);
    // A later move to the same target empties it of the rows moved there.
    const std::string target = group_class(db::Value(to_l000), db::Value(to_a000));
    const std::size_t index = held->moves.size();
    const auto [at, fresh] = held->by_target.emplace(target, index);
    if (!fresh) {
      held->replaced[at->second] = true;
      at->second = index;
    }
    held->moves.push_back({{db::Value(from_l000), db::Value(from_a000)}, {db::Value(to_l000), db::Value(to_a000)}});
    held->replaced.push_back(false);
    // The whole group, every code equal to its own but for case, leaves
    // the levels the walk reads: the rows still ahead of it are passed over,
    // and the rows stand after `after` as they did.
    while (rows.in_class_of(from_l000, from_a000)) rows.move_next();
    return;
  }
  after.reset();
  rows.stop();
  db::Database& d = u.database();
  // The engine compares codes without case: a target that differs from the
  // group only in case is the group itself, with nothing else to empty.
  if (to_l000 != from_l000 || db::jet_compare(to_a000, from_a000) != 0) delete_group(to_l000, to_a000);
  d.update_rows(name, {{"L000", db::Value(to_l000)}, {"A000", db::Value(to_a000)}},
                {{"L000", "=", db::Value(from_l000)}, {"A000", "=", db::Value(from_a000)}});
}

namespace {

bool is_integer_type(db::DataType t) {
  return t == db::DataType::Byte || t == db::DataType::Integer || t == db::DataType::Long;
}

bool is_text_type(db::DataType t) { return t == db::DataType::Text || t == db::DataType::Memo; }

// Whether the table's layout lets moves wait: Key00 is a unique index of
// the six key fields, in order and ascending, and no other unique index
// holds L000 or A000, so that the moves take keys no other row holds; L000
// is a whole number and A000 a text; no field is required or refuses an
// empty text, so that no move fails on a row's other fields.
bool plain_layout(const db::TableDef& def) {
  const db::Index* key = def.find_index("Key00");
  if (key == nullptr || !(key->unique || key->primary) || key->fields.size() != std::size(kKeyFields)) return false;
  for (std::size_t i = 0; i < std::size(kKeyFields); ++i) {
    if (key->fields[i].descending || !db::detail::ascii_iequals(key->fields[i].name, kKeyFields[i])) return false;
  }
  for (const db::Index& x : def.indexes) {
    if (&x == key || (!x.unique && !x.primary)) continue;
    for (const db::IndexField& f : x.fields) {
      if (db::detail::ascii_iequals(f.name, kKeyFields[0]) || db::detail::ascii_iequals(f.name, kKeyFields[1])) {
        return false;
      }
    }
  }
  const db::Field* l000 = def.find_field(kKeyFields[0]);
  const db::Field* a000 = def.find_field(kKeyFields[1]);
  if (l000 == nullptr || a000 == nullptr || !is_integer_type(l000->type) || !is_text_type(a000->type)) return false;
  for (const db::Field& f : def.fields) {
    if (f.required || (is_text_type(f.type) && !f.allow_zero_length)) return false;
  }
  return true;
}

}  // namespace

bool LearningTable::hold_moves(std::int32_t first_level, std::int32_t last_level) {
  held.reset();
  db::Database& d = u.database();
  const db::TableDef def = d.table_def(name);
  if (!plain_layout(def)) return false;
  // A walk reads rows from level 0 on; a Null in a key field of one of them
  // fails the walk where it reads the row, and which rows it reads at the
  // end of its levels depends on the moves made before. Moves handed on
  // were held after the same test of the same rows, and take rows only from
  // level 0 and write no Null: the rows they leave pass it too.
  const std::string null_key = "SELECT " + name + ".* FROM " + name +
                               " WHERE (L000 >= 0) AND ((A000 IS NULL) OR (I000 IS NULL) OR (A001 IS NULL) OR "
                               "(A002 IS NULL) OR (A003 IS NULL))";
  if (!earlier && d.selects_rows(null_key)) return false;
  held.emplace();
  held->first_level = first_level;
  held->last_level = last_level;
  held->l000 = *def.find_field(kKeyFields[0]);
  held->a000 = *def.find_field(kKeyFields[1]);
  return true;
}

namespace {

// Makes held moves: the rows of a move whose target a later move emptied
// are deleted, the others moved in one statement.
void make_moves(db::Database& d, const std::string& table, HeldMoves h) {
  std::vector<db::GroupMove> moves;
  for (std::size_t i = 0; i < h.moves.size(); ++i) {
    if (!h.replaced[i]) {
      moves.push_back(std::move(h.moves[i]));
      continue;
    }
    // Its rows went where a later move emptied its target.
    const std::vector<db::Value>& from = h.moves[i].from;
    d.delete_rows(table, {{"L000", "=", from[0]}, {"A000", "=", from[1]}});
  }
  d.move_groups(table, {"L000", "A000"}, moves);
}

// The moves `first` and then `later` (made by a walk of the rows `first`
// left) as one set of moves, where that comes to the same: no move of
// either replaced, no target of `first` among the later walk's levels held
// rows, and no target of `later` is one of `first`. A group `first` moves
// and `later` moves again goes straight to its last target; the other
// moves stay as they are. The set keeps move_groups' rules: the groups
// `first` moves lie at the levels its walk read, its targets outside them,
// and the same holds for `later`, whose walk did not meet the groups
// `first` emptied.
std::optional<std::vector<db::GroupMove>> composed(HeldMoves& first, HeldMoves& later) {
  auto any_replaced = [](const HeldMoves& h) {
    return std::find(h.replaced.begin(), h.replaced.end(), true) != h.replaced.end();
  };
  if (any_replaced(first) || any_replaced(later) || first.walked_targets_held_rows) return std::nullopt;
  std::unordered_map<std::string, std::size_t> later_from;
  for (std::size_t i = 0; i < later.moves.size(); ++i) {
    const db::GroupMove& m = later.moves[i];
    if (first.by_target.count(group_class(m.to[0], m.to[1])) != 0) return std::nullopt;
    later_from.emplace(group_class(m.from[0], m.from[1]), i);
  }
  std::vector<bool> taken(later.moves.size(), false);
  std::vector<db::GroupMove> all;
  for (db::GroupMove& m : first.moves) {
    const auto again = later_from.find(group_class(m.to[0], m.to[1]));
    if (again != later_from.end()) {
      taken[again->second] = true;
      m.to = later.moves[again->second].to;
    }
    all.push_back(std::move(m));
  }
  for (std::size_t i = 0; i < later.moves.size(); ++i) {
    if (!taken[i]) all.push_back(std::move(later.moves[i]));
  }
  return all;
}

// The moves of `moves` (held or handed on), taken out of it, with the rows
// stopped before the table is written.
HeldMoves take_moves(LearningTable& t, std::optional<HeldMoves>& moves) {
  HeldMoves taken = std::move(*moves);
  moves.reset();
  t.after.reset();
  t.rows.stop();
  return taken;
}

}  // namespace

void LearningTable::write_held_moves() {
  if (!held) return;
  HeldMoves h = take_moves(*this, held);
  if (hand_on) {
    if (!u.handed_on.has_value()) u.handed_on = HandedMoves{};
    std::any_cast<HandedMoves&>(u.handed_on)[name] = std::move(h);
    return;
  }
  if (earlier) {
    HeldMoves first = take_moves(*this, earlier);
    if (std::optional<std::vector<db::GroupMove>> both = composed(first, h)) {
      u.database().move_groups(name, {"L000", "A000"}, *both);
      return;
    }
    make_moves(u.database(), name, std::move(first));
  }
  make_moves(u.database(), name, std::move(h));
}

void LearningTable::write_earlier_moves() {
  if (earlier) make_moves(u.database(), name, take_moves(*this, earlier));
}

bool LearningTable::show_earlier_moves() {
  HeldMoves& first = *earlier;
  // The groups the earlier moves empty or leave.
  std::unordered_set<std::string> targets, left;
  for (const db::GroupMove& m : first.moves) {
    targets.insert(group_class(m.to[0], m.to[1]));
    left.insert(group_class(m.from[0], m.from[1]));
  }
  std::vector<LearningRows::GroupRow> view;
  bool targets_held_rows = false;
  // A row of the table as it stands; false past the levels read.
  auto take = [&](const db::Value& l000, const db::Value& a000) {
    if (l000.to_int() > held->last_level) return false;
    const std::string group = group_class(l000, a000);
    if (targets.count(group) != 0) {
      targets_held_rows = true;
      return true;
    }
    if (left.count(group) != 0) return true;
    if (!view.empty() && view.back().l000.to_int() == l000.to_int() && view.back().a000.to_text() == a000.to_text()) {
      return true;
    }
    view.push_back({l000, a000});
    return true;
  };
  // The rows that stay, from the first group on (as seek_first_group),
  // each run of rows of one group (the same codes exactly) read as one. The
  // groups of level 0 the earlier walk read stand for its rows: the table
  // is read from level 1 on.
  bool found = false;
  if (first.level0_groups) {
    bool within = true;
    for (const LearningRows::GroupRow& g : *first.level0_groups) {
      if (!(within = take(g.l000, g.a000))) break;
    }
    found = within && rows.seek_group(1, "");
  } else {
    found = rows.seek_group(0, "");
  }
  for (; found; rows.move_next(), found = !rows.eof()) {
    if (!take(rows.key_field(0), rows.key_field(1))) break;
  }
  // The groups the earlier moves fill within the levels read, with the
  // values the statement would store.
  std::vector<LearningRows::GroupRow> filled;
  for (std::size_t i = 0; i < first.moves.size(); ++i) {
    const std::vector<db::Value>& to = first.moves[i].to;
    if (first.replaced[i] || to[0].to_int() < 0 || to[0].to_int() > held->last_level) continue;
    filled.push_back({db::convert_for_field(to[0], first.l000.type, first.l000.size),
                      db::convert_for_field(to[1], first.a000.type, first.a000.size)});
  }
  // Key00 order of the groups: distinct groups never compare equal.
  auto order = [](const LearningRows::GroupRow& x, const LearningRows::GroupRow& y) {
    const std::int64_t a = x.l000.to_int();
    const std::int64_t b = y.l000.to_int();
    if (a != b) return a < b ? -1 : 1;
    return db::jet_compare(x.a000.to_text(), y.a000.to_text());
  };
  std::sort(filled.begin(), filled.end(), [&](const auto& x, const auto& y) { return order(x, y) < 0; });
  for (std::size_t k = 1; k < filled.size(); ++k) {
    if (order(filled[k - 1], filled[k]) == 0) return false;
  }
  std::vector<LearningRows::GroupRow> merged;
  merged.reserve(view.size() + filled.size());
  std::size_t i = 0, j = 0;
  while (i < view.size() || j < filled.size()) {
    if (j == filled.size()) {
      merged.push_back(std::move(view[i++]));
      continue;
    }
    if (i == view.size()) {
      merged.push_back(std::move(filled[j++]));
      continue;
    }
    const int c = order(view[i], filled[j]);
    if (c == 0) return false;
    merged.push_back(c < 0 ? std::move(view[i++]) : std::move(filled[j++]));
  }
  first.walked_targets_held_rows = targets_held_rows;
  rows.show(std::move(merged));
  return true;
}

void walk_with_held_moves(LearningTable& t, std::int32_t first_level, std::int32_t last_level,
                          const std::function<void()>& walk) {
  if (!t.hold_moves(first_level, last_level)) {
    t.write_earlier_moves();
    walk();
    return;
  }
  // The walk needs no more of a row than its group key.
  t.rows.read_group_only(true);
  // A walk that hands its moves on keeps the groups it reads at level 0:
  // the next walk reads them from there, the table unchanged in between.
  if (t.hand_on && !t.earlier) t.rows.keep_level0_groups();
  // Moves an earlier step handed on: the walk reads the rows as they would
  // stand after them (where that view cannot be made, they are made first).
  if (t.earlier && !t.show_earlier_moves()) {
    t.rows.read_group_only(true);
    t.write_earlier_moves();
  }
  try {
    walk();
  } catch (const MoveCannotWait&) {
    t.drop_held_moves();
    t.rows.kept_level0_groups();
    t.rows.read_group_only(false);
    t.write_earlier_moves();
    walk();
    return;
  }
  if (std::optional<std::vector<LearningRows::GroupRow>> level0 = t.rows.kept_level0_groups()) {
    t.held->level0_groups = std::move(level0);
  }
  t.rows.read_group_only(false);
  t.write_held_moves();
}

void LearningTable::delete_group(std::int32_t l000, const std::string& a000) {
  after.reset();
  rows.stop();
  u.database().delete_rows(name, {{"L000", "=", db::Value(l000)}, {"A000", "=", db::Value(a000)}});
}

void LearningTable::delete_all() {
  after.reset();
  rows.stop();
  u.database().delete_rows(name);
}

db::Recordset& open_partner(rc::RunContext& ctx, int rs_slot, int db_slot, const std::string& table,
                            const std::string& index) {
  db::Recordset& rs = ctx.rs[rs_slot];
  rs = ctx.db[db_slot].open_recordset(table);
  rs.set_index(index);
  return rs;
}

void run_learning_table_step(rc::UpgradeContext& u, int number, const std::vector<int>& rs_slots,
                             const std::function<void(LearningTable&)>& work, const std::vector<std::string>& extra) {
  const std::string& standard = u.args.standard_path;
  const std::string& user = u.args.user_path;
  if (standard.empty() || user.empty()) {
    // Without both partner databases nothing can be looked up: the rows stay
    // as they are.
    u.info_record("更新=" + std::to_string(number), kMissingPathsMessage);
    return;
  }
  {
    PartnerDatabases partners(u.rc, standard, user);
    for (const std::string& name : u.database().table_names()) {
      if (!is_learning_table(name)) continue;
      u.step_caption(kLearningCaption);
      TableSlots slots(u.rc, rs_slots);
      // Opened as a recordset first, for the errors of a table without
      // its index; then read by an ordered scan.
      db::Recordset& rs = u.rc.rs[kRowsSlot];
      rs = u.database().open_recordset(name);
      rs.set_index("Key00");
      LearningRows rows(u.database(), name, extra);
      LearningTable table{u, name, rows};
      if (HandedMoves* handed = std::any_cast<HandedMoves>(&u.handed_on)) {
        if (const auto it = handed->find(name); it != handed->end()) {
          table.earlier = std::move(it->second);
          handed->erase(it);
        }
      }
      work(table);
      // Only a step that walks the table with held moves takes moves on.
      if (table.earlier) throw std::logic_error("learning table " + name + ": moves handed on were not made");
    }
  }
  u.step_record(number, kLearningTablesText);
}

namespace {

// Whether a header row has L000 0, learning code `code` and the validity
// dates (d000, d001); a Null is never the same.
bool same_dates(const db::Value& l000, const db::Value& a004, const db::Value& from, const db::Value& to,
                const std::string& code, const db::Value& d000, const db::Value& d001) {
  if (l000.is_null() || a004.is_null() || from.is_null() || to.is_null()) return false;
  return l000.to_int() == 0 && a004.to_text() == code && from.date_serial() == d000.date_serial() &&
         to.date_serial() == d001.date_serial();
}

class RecordsetRow : public HeaderRow {
 public:
  explicit RecordsetRow(const db::Recordset& rs) : rs_(rs) {}
  db::Value get(std::string_view field) const override { return rs_.get(field); }

 private:
  const db::Recordset& rs_;
};

class ValuesRow : public HeaderRow {
 public:
  ValuesRow(const db::Value& i010, const db::Value& d010, const db::Value& a000)
      : i010_(i010), d010_(d010), a000_(a000) {}
  db::Value get(std::string_view field) const override {
    if (db::detail::ascii_iequals(field, "I010")) return i010_;
    if (db::detail::ascii_iequals(field, "D010")) return d010_;
    if (db::detail::ascii_iequals(field, "A000")) return a000_;
    throw std::logic_error("HeaderRow: field " + std::string(field) + " is not read");
  }

 private:
  const db::Value& i010_;
  const db::Value& d010_;
  const db::Value& a000_;
};

constexpr std::string_view kHeaderKey[] = {"L000", "A004", "D000", "D001"};

// A number of a header row's key as the index orders it.
double key_number(const db::Value& v) {
  return v.kind() == db::Value::Kind::Date ? v.date_serial() : static_cast<double>(v.to_int());
}

}  // namespace

void HeaderTable::walk(const std::string& code, const std::function<bool(const HeaderRow&)>& test) {
  if (!in_memory_) in_memory_ = load();
  if (*in_memory_) {
    walk_rows(code, test);
  } else {
    walk_recordset(code, test);
  }
}

bool HeaderTable::load() {
  rows_.clear();
  const db::TableDef def = d_.table_def(table_);
  const db::Index* key = def.find_index("Key01");
  if (key == nullptr || key->fields.size() < std::size(kHeaderKey)) return false;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::size(kHeaderKey); ++i) {
    if (key->fields[i].descending || !db::detail::ascii_iequals(key->fields[i].name, kHeaderKey[i])) return false;
  }
  for (std::string_view name : {"L000", "A004", "D000", "D001", "I010", "D010", "A000"}) {
    const db::Field* f = def.find_field(name);
    if (f == nullptr) return false;
    names.push_back(f->name);
  }
  auto type = [&](std::size_t i) { return def.find_field(names[i])->type; };
  const bool whole = type(0) == db::DataType::Byte || type(0) == db::DataType::Integer || type(0) == db::DataType::Long;
  const bool text = type(1) == db::DataType::Text || type(1) == db::DataType::Memo;
  if (!whole || !text || type(2) != db::DataType::Date || type(3) != db::DataType::Date) return false;
  key_fields_ = key->fields.size();
  // Rows below level 0 (and with a Null level) lie before every row a walk
  // seeks: they are not read.
  try {
    db::OrderedScan scan(d_, table_, "Key01", names);
    scan.start_at({db::Value(0)});
    while (scan.next()) {
      Row r{scan.value(0), scan.value(1), scan.value(2), scan.value(3), scan.value(4), scan.value(5), scan.value(6)};
      auto is = [](const db::Value& v, db::Value::Kind k) { return v.is_null() || v.kind() == k; };
      if (!is(r.l000, db::Value::Kind::Integer) || !is(r.a004, db::Value::Kind::Text) ||
          !is(r.d000, db::Value::Kind::Date) || !is(r.d001, db::Value::Kind::Date)) {
        rows_.clear();
        return false;
      }
      rows_.push_back(std::move(r));
    }
  } catch (const db::Error& e) {
    // Values the seeks would meet as they are: each walk seeks. A failure
    // of the machine is passed on.
    if (e.environmental()) throw;
    rows_.clear();
    return false;
  }
  return true;
}

int HeaderTable::compare(const Row& r, const std::vector<db::Value>& key) {
  const db::Value* fields[] = {&r.l000, &r.a004, &r.d000, &r.d001};
  for (std::size_t k = 0; k < key.size(); ++k) {
    const db::Value& v = *fields[k];
    if (v.is_null()) return -1;  // Null sorts lowest
    int c = 0;
    if (k == 1) {
      c = db::jet_compare(v.text(), key[k].text());
    } else {
      const double a = key_number(v);
      const double b = key_number(key[k]);
      c = a < b ? -1 : (a > b ? 1 : 0);
    }
    if (c != 0) return c;
  }
  return 0;
}

std::size_t HeaderTable::first_at(const std::vector<db::Value>& key, bool strict) const {
  const auto at = std::partition_point(rows_.begin(), rows_.end(), [&](const Row& r) {
    const int c = compare(r, key);
    return strict ? c <= 0 : c < 0;
  });
  return static_cast<std::size_t>(at - rows_.begin());
}

void HeaderTable::walk_rows(const std::string& code, const std::function<bool(const HeaderRow&)>& test) {
  // Seek "=": the first row of (0, code), when there is one.
  const std::vector<db::Value> group = {db::Value(0), db::Value(code)};
  std::size_t i = first_at(group, false);
  bool on_row = i < rows_.size() && compare(rows_[i], group) == 0;
  while (on_row) {
    const Row& r = rows_[i];
    // The row's group is checked before its dates are read (see
    // walk_recordset).
    if (r.l000.is_null() || r.l000.to_int() != 0) return;
    if (r.a004.is_null() || r.a004.to_text() != code) return;
    const db::Value d000 = db::Value::date(r.d000.date_serial());
    const db::Value d001 = db::Value::date(r.d001.date_serial());
    if (!test(ValuesRow(r.i010, r.d010, r.a000))) return;
    // Seek ">" with the four values: strictly after them where Key01 has
    // no more fields, else at or after them (the missing fields count
    // lowest), and past the rows with the same dates.
    i = first_at({db::Value(0), db::Value(code), d000, d001}, key_fields_ == std::size(kHeaderKey));
    while (i < rows_.size() && same_dates(rows_[i].l000, rows_[i].a004, rows_[i].d000, rows_[i].d001, code, d000, d001)) {
      ++i;
    }
    on_row = i < rows_.size();
  }
}

void HeaderTable::walk_recordset(const std::string& code, const std::function<bool(const HeaderRow&)>& test) {
  db::Recordset& headers = rs_;
  // Seek "=" finds the row seek ">" would when the code has a header row;
  // when it has none, the row ">" finds belongs to another code (or level)
  // and ends the walk at once, before anything of it is read.
  headers.seek("=", {db::Value(0), db::Value(code)});
  bool on_row = !headers.no_match();
  while (on_row) {
    // The row's group is checked before its dates are read: the seek can
    // land on a header of another code, whose dates may be Null.
    const db::Value l000 = headers.get("L000");
    const db::Value a004 = headers.get("A004");
    if (l000.is_null() || l000.to_int() != 0) return;
    if (a004.is_null() || a004.to_text() != code) return;
    const db::Value d000 = db::Value::date(headers.get("D000").date_serial());
    const db::Value d001 = db::Value::date(headers.get("D001").date_serial());
    if (!test(RecordsetRow(headers))) return;
    headers.seek(">", {db::Value(0), db::Value(code), d000, d001});
    // Where the index holds further fields after the two dates, the seek
    // lands on rows with the same dates: they are passed over as well, and
    // the walk never meets the same row twice.
    on_row = !headers.no_match();
    while (on_row && same_dates(headers.get("L000"), headers.get("A004"), headers.get("D000"), headers.get("D001"),
                                code, d000, d001)) {
      headers.move_next();
      on_row = !headers.eof();
    }
  }
}

double date_only(double serial) {
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  db::date_parts(serial, y, m, d, hh, mm, ss);
  return db::date_serial(y, m, d);
}

}  // namespace zq::learning
