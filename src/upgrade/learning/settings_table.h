// The settings table T330 of the learning database and the row operations the
// learning steps apply to it again and again.
//
// Layout (from step 24 on): L000 level (0 the product's defaults, reloaded
// from the update-data database; 1 a middle level; 2 the user's level),
// A000 section, I000 sub-kind, A001 item key, M010 value (text), M900
// caption, B000 flag; unique index Key00 = (L000, A000, I000, A001).
//
// A group is the rows of one (level, section, sub-kind). Numeric item keys
// are ten digits with leading zeros, so their text order in Key00 is their
// numeric order. Every operation works through Key00 on the table that the
// step holds open (recordset slot 2), and reads defaults from the category's
// defaults table T330_0/_1/_3/_4 of the update-data database (slot 3), whose
// rows are level 0 only.
//
// Levels are handled in the order the caller lists them. Errors (a missing
// field, a duplicate key) pass to the step, which fails the upgrade.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/ops/template_suffix.h"

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::learning {

inline constexpr std::string_view kSettingsTable = "T330";

// The levels of the table.
inline constexpr int kProductLevel = 0;
inline constexpr int kUserLevel = 2;
inline constexpr int kAllLevels[] = {0, 1, 2};
using Levels = std::span<const int>;

// Item key of a number: ten digits with leading zeros (a sign before them
// for a negative number, as the number format "0000000000" writes it).
std::string item_key(long long n);
// The item keys of several numbers, in their order.
std::vector<std::string> item_keys(std::initializer_list<int> numbers);

// Section and sub-kind: the part of a group's key beside the level.
struct Group {
  std::string section;
  int sub_kind = 0;
};

// The defaults table of a category rule: "T330" followed by the suffix.
std::string defaults_table_name(int category, rc::SuffixRule rule);

// T330 (and, for the steps that need it, its defaults table), both on
// Key00, with the progress window's step line.
class SettingsTable {
 public:
  SettingsTable(rc::RunContext& ctx, db::Recordset& rows, db::Recordset* defaults = nullptr);

  // The learning database (db 2), for set-based writes on T330.
  db::Database& database() { return database_; }
  db::Recordset& rows() { return rows_; }
  // The defaults table; a step that opened none gets an error here.
  db::Recordset& defaults();
  rc::RunContext& ctx() { return ctx_; }

  // Seek "=" on the full key; true (and the row current) when present.
  bool find(int level, const Group& g, std::string_view item);
  bool find_default(const Group& g, std::string_view item);
  // Whether the level holds at least one row of the group; when it does,
  // the group's first row is current.
  bool has_group(int level, const Group& g);
  // Whether Key00 holds a row whose level, section and sub-kind are equal
  // to the group's as the index compares them (sections without case): a
  // find of an item of the group at that level can only succeed then.
  bool holds_group(int level, const Group& g);
  // Whether the current row of `rs` belongs to (level, group).
  static bool in_group(const db::Recordset& rs, int level, const Group& g);

  // Step line: `section` followed by " 削除中" or " 更新中".
  void show_deleting(std::string_view section);
  void show_updating(std::string_view section);

 private:
  rc::RunContext& ctx_;
  db::Database& database_;
  db::Recordset& rows_;
  db::Recordset* defaults_;
};

// The number that `v` (field `field` of the current row) holds. A Null or a
// text that is not a number fails the step with an error naming the row's
// group and item.
std::int64_t require_number(const db::Recordset& row, const db::Value& v, std::string_view field);
[[noreturn]] void throw_not_a_number(const db::Recordset& row, std::string_view field,
                                     const db::Value& v);

// A row made up by a step: (level, group, item) with value and caption, and
// B000 := 0 when `flag_zero` (otherwise the field's default applies).
void add_row(SettingsTable& t, int level, const Group& g, std::string_view item,
             std::string_view value, std::string_view caption = "", bool flag_zero = false);

// Deletes every row of (level, group) in one statement, after one caption
// (the section and " 削除中") when the level has the group. Returns the
// number of rows deleted.
long delete_group_rows(SettingsTable& t, int level, const Group& g);

// --- the primitives --------------------------------------------------------

// Deletes the group at each level of `clear`, then copies the defaults
// table's group (level 0) into T330, every field by name. A group the
// defaults lack ends up absent.
void replace_group(SettingsTable& t, const Group& g, Levels clear);

// New key of a row in a remap: "" deletes the row, the row's own key keeps it.
using KeyRule = std::function<std::string(const db::Recordset& row, const std::string& key)>;

// New value of a row that a remap moves (the row as it stands before).
using ValueRule = std::function<db::Value(const db::Recordset& row)>;

// At each level that has the group: walks it from its highest key down and
// gives each row the key the rule names, when that key is free at the level
// (a taken key leaves the row as it is); a moved row also takes the value of
// `value` when given. Returns the levels that had the group.
std::vector<int> remap_keys(SettingsTable& t, const Group& g, Levels levels, const KeyRule& rule,
                            const ValueRule& value = {});

// An old-to-new key table as a key rule; keys the table does not list stay.
KeyRule key_table(std::vector<std::pair<std::string, std::string>> table);

// Deletes the group at each level (delete_group_rows).
void delete_group(SettingsTable& t, Levels levels, const Group& g);

// Deletes (level, group, item) where present, at each level in the order
// given; with `caption`, the row's section and " 削除中" first.
void delete_item(SettingsTable& t, Levels levels, const Group& g, std::string_view item,
                 bool caption = false);

// M010 := value where (level, group, item) is present; nothing is added.
void set_item_value(SettingsTable& t, Levels levels, const Group& g, std::string_view item,
                    std::string_view value);

// For k from high down to low, at each level inside: item k becomes item
// k + d when the target is free (a present target leaves both as they are).
void shift_keys_guarded(SettingsTable& t, const Group& g, Levels levels, int high, int low, int d);
// As guarded, but a present target is deleted first (also when item k is
// absent).
void shift_keys_overwrite(SettingsTable& t, const Group& g, Levels levels, int high, int low, int d);
// As guarded, without testing the target (the step has emptied it).
void shift_keys_plain(SettingsTable& t, const Group& g, Levels levels, int high, int low, int d);

// At one level: deletes item k + d when present, then moves item k there,
// or adds item k + d with value "0", an empty caption and B000 0.
void move_or_create_key(SettingsTable& t, const Group& g, int level, int k, int d);

// Item form: adds each item that the defaults hold and T330 lacks, at level
// 0 always and at levels 1 and 2 only where the level has the group, with
// the default row's value and caption (B000 keeps its default).
void add_missing_from_update(SettingsTable& t, const Group& g, std::span<const std::string> items);
// Group form: at each of `levels` (the levels that had the group before a
// remap), adds every item of the defaults' group that the level lacks.
void add_missing_group_from_update(SettingsTable& t, const Group& g, Levels levels);

// At one level: adds each item T330 lacks with value "0" and an empty
// caption (B000 keeps its default).
void add_missing_default(SettingsTable& t, const Group& g, int level,
                         std::span<const std::string> items);

// At each level where at least one of the items first..last exists: each
// item takes the value the next one had (the last takes the first's); an
// absent item counts as "0" and is added (B000 0, empty caption); a Null
// value passes on as an empty text.
void rotate_values(SettingsTable& t, const Group& g, int first, int last);

}  // namespace zq::learning
