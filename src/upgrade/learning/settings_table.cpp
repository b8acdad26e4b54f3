/*
 * Row-level primitives for the settings table T330, whose rows are keyed by level (L000), section
 * (A000), sub-kind (I000) and item (A001), with value M010 and caption M900. SettingsTable wraps
 * the run context, T330's recordset on Key00 and an optional defaults recordset. Its find methods
 * position the current row by seek, so callers read, edit or delete whatever the last successful
 * find left current. The free functions build step operations on top of these: group deletes and
 * replaces, key remaps and shifts, additions from the defaults table, and value rotation.
 */
#include "upgrade/learning/settings_table.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "platform/db/error.h"
#include "runcontrol/common/captions.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"

namespace zq::learning {

namespace {

std::vector<db::Value> full_key(int level, const Group& g, std::string_view item) {
  return {db::Value(level), db::Value(g.section), db::Value(g.sub_kind), db::Value(item)};
}

// Leaves out the item, so a seek on it lands relative to the group's first or last row.
std::vector<db::Value> group_key(int level, const Group& g) {
  return {db::Value(level), db::Value(g.section), db::Value(g.sub_kind)};
}

// The current row's item key.
std::string key_of(const db::Recordset& rs) { return rs.get("A001").to_text(); }

void rename_current(db::Recordset& rs, const std::string& key) {
  rs.edit();
  rs.set("A001", db::Value(key));
  rs.update();
}

// Renames (level, g, from) to `to` when present.
void move_if_present(SettingsTable& t, int level, const Group& g, const std::string& from,
                     const std::string& to) {
  if (t.find(level, g, from)) rename_current(t.rows(), to);
}

}  // namespace

// Ten-digit zero padding: item_key(42) is "0000000042" and item_key(-7) is "-0000000007". Among
// non-negative keys of up to ten digits, text order then matches numeric order.
std::string item_key(long long n) {
  char buf[32];
  if (n < 0) {
    std::snprintf(buf, sizeof buf, "-%010lld", -n);
  } else {
    std::snprintf(buf, sizeof buf, "%010lld", n);
  }
  return buf;
}

std::vector<std::string> item_keys(std::initializer_list<int> numbers) {
  std::vector<std::string> out;
  for (int n : numbers) out.push_back(item_key(n));
  return out;
}

std::string defaults_table_name(int category, rc::SuffixRule rule) {
  return std::string(kSettingsTable) + rc::template_suffix(category, rule);
}

// Null values, and values to_int rejects with db::Error, both become a type-mismatch error that
// names the row's four key fields.
std::int64_t require_number(const db::Recordset& row, const db::Value& v, std::string_view field) {
  if (v.is_null()) throw_not_a_number(row, field, v);
  try {
    return v.to_int();
  } catch (const db::Error&) {
    throw_not_a_number(row, field, v);
  }
}

void throw_not_a_number(const db::Recordset& row, std::string_view field, const db::Value& v) {
  auto text = [&row](const char* f) {
    const db::Value x = row.get(f);
    // Null key fields print as the word Null.
    return x.is_null() ? std::string("Null") : x.to_text();
  };
  throw db::Error(db::err::kTypeMismatch,
                  "T330 (L000=" + text("L000") + ", A000=" + text("A000") + ", I000=" + text("I000") +
                      ", A001=" + text("A001") + ") の " + std::string(field) + " 「" +
                      (v.is_null() ? std::string("Null") : v.to_text()) + "」は数値ではありません。");
}

// --- SettingsTable -----------------------------------------------------------

SettingsTable::SettingsTable(rc::RunContext& ctx, db::Recordset& rows, db::Recordset* defaults)
    : ctx_(ctx), database_(ctx.db[2]), rows_(rows), defaults_(defaults) {}

// Throws instead of returning null when the step opened no defaults or the recordset is closed.
db::Recordset& SettingsTable::defaults() {
  if (defaults_ == nullptr || !defaults_->is_open()) {
    throw db::Error(db::err::kObjectInvalid, "T330 の初期値テーブルが開かれていません。");
  }
  return *defaults_;
}

// An exact seek on all four key fields; on a match, that row becomes current for the caller.
bool SettingsTable::find(int level, const Group& g, std::string_view item) {
  rows_.seek("=", full_key(level, g, item));
  return !rows_.no_match();
}

bool SettingsTable::find_default(const Group& g, std::string_view item) {
  db::Recordset& d = defaults();
  // Defaults are looked up only at kProductLevel, whatever level the caller then writes.
  d.seek("=", full_key(kProductLevel, g, item));
  return !d.no_match();
}

// Ends group scans: false once the recordset has run off either end, the last seek failed, or any
// key field is Null.
bool SettingsTable::in_group(const db::Recordset& rs, int level, const Group& g) {
  if (rs.no_match() || rs.eof() || rs.bof()) return false;
  const db::Value l = rs.get("L000");
  const db::Value s = rs.get("A000");
  const db::Value k = rs.get("I000");
  if (l.is_null() || s.is_null() || k.is_null()) return false;
  return l.to_int() == level && s.to_text() == g.section && k.to_int() == g.sub_kind;
}

bool SettingsTable::holds_group(int level, const Group& g) {
  rows_.seek("=", group_key(level, g));
  return !rows_.no_match();
}

bool SettingsTable::has_group(int level, const Group& g) {
  // Seeks past the three-field prefix, then uses in_group to check that the row it lands on
  // belongs to the group.
  rows_.seek(">", group_key(level, g));
  return in_group(rows_, level, g);
}

void SettingsTable::show_deleting(std::string_view section) {
  rc::set_step_line(ctx_, std::string(section) + " 削除中");
}

void SettingsTable::show_updating(std::string_view section) {
  rc::set_step_line(ctx_, std::string(section) + " 更新中");
}

// --- shared row writes -------------------------------------------------------

void add_row(SettingsTable& t, int level, const Group& g, std::string_view item,
             std::string_view value, std::string_view caption, bool flag_zero) {
  db::Recordset& rs = t.rows();
  rs.add_new();
  // B000 is set only when flag_zero is asked for; otherwise the field keeps whatever a new row
  // gets.
  if (flag_zero) rs.set("B000", db::Value(0));
  rs.set("L000", db::Value(level));
  rs.set("A000", db::Value(g.section));
  rs.set("I000", db::Value(g.sub_kind));
  rs.set("A001", db::Value(item));
  rs.set("M010", db::Value(value));
  rs.set("M900", db::Value(caption));
  rs.update();
}

// Adds (level, g, item) with the value and caption of the current defaults
// row.
void add_from_default(SettingsTable& t, int level, const Group& g, std::string_view item) {
  // Requires the defaults recordset to be on the wanted row already, after find_default or during
  // a group scan. Value and caption are read before add_new on the other recordset.
  const db::Recordset& d = t.defaults();
  const db::Value value = d.get("M010");
  const db::Value caption = d.get("M900");
  db::Recordset& rs = t.rows();
  rs.add_new();
  rs.set("L000", db::Value(level));
  rs.set("A000", db::Value(g.section));
  rs.set("I000", db::Value(g.sub_kind));
  rs.set("A001", db::Value(item));
  rs.set("M010", value);
  rs.set("M900", caption);
  rs.update();
}

long delete_group_rows(SettingsTable& t, int level, const Group& g) {
  // The seek first means an absent group shows no caption, runs no delete and returns 0; otherwise
  // the count comes from delete_rows.
  if (!t.has_group(level, g)) return 0;
  t.show_deleting(g.section);
  // The section compares exactly, as in_group does: a section that differs
  // only in case is another group and stays.
  return t.database().delete_rows(std::string(kSettingsTable),
                                  {{"L000", "=", db::Value(level)},
                                   {"A000", "==", db::Value(g.section)},
                                   {"I000", "=", db::Value(g.sub_kind)}});
}

// --- the primitives ----------------------------------------------------------

void replace_group(SettingsTable& t, const Group& g, Levels clear) {
  // Clears each listed level, then copies every product-level row of the group from the defaults
  // with rc::copy_current_row.
  for (int level : clear) delete_group_rows(t, level, g);
  db::Recordset& d = t.defaults();
  d.seek(">", group_key(kProductLevel, g));
  while (SettingsTable::in_group(d, kProductLevel, g)) {
    t.show_updating(g.section);
    rc::copy_current_row(t.rows(), d);
    d.move_next();
  }
}

std::vector<int> remap_keys(SettingsTable& t, const Group& g, Levels levels, const KeyRule& rule,
                            const ValueRule& value) {
  // Collects the levels that held the group, in the order given.
  std::vector<int> had;
  db::Recordset& rs = t.rows();
  for (int level : levels) {
    if (!t.has_group(level, g)) continue;
    had.push_back(level);
    // From the group's last row down: a move into the next higher key
    // succeeds once that key has moved on.
    rs.seek("<", group_key(level, Group{g.section, g.sub_kind + 1}));
    while (SettingsTable::in_group(rs, level, g)) {
      const std::string key = key_of(rs);
      const std::string target = rule(rs, key);
      // An empty target deletes the row.
      if (target.empty()) {
        rs.del();
      } else if (target != key && !t.find(level, g, target) && t.find(level, g, key)) {
        if (value) {
          // value computes the new M010 from the row before the edit starts.
          const db::Value v = value(rs);
          rs.edit();
          rs.set("A001", db::Value(target));
          rs.set("M010", v);
          rs.update();
        } else {
          rename_current(rs, target);
        }
      }
      // Re-seeks to the row just below the original key, whatever happened to this row, so deleted
      // and renamed rows do not break the walk.
      rs.seek("<", full_key(level, g, key));
    }
  }
  return had;
}

// Keys absent from the table map to themselves, which remap_keys leaves alone. When a source key
// appears twice, the map keeps its first pair.
KeyRule key_table(std::vector<std::pair<std::string, std::string>> table) {
  std::map<std::string, std::string> m(table.begin(), table.end());
  return [m = std::move(m)](const db::Recordset&, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? key : it->second;
  };
}

void delete_group(SettingsTable& t, Levels levels, const Group& g) {
  for (int level : levels) delete_group_rows(t, level, g);
}

void delete_item(SettingsTable& t, Levels levels, const Group& g, std::string_view item,
                 bool caption) {
  for (int level : levels) {
    if (!t.find(level, g, item)) continue;
    // The caption names the section read from the found row.
    if (caption) t.show_deleting(t.rows().get("A000").to_text());
    t.rows().del();
  }
}

void set_item_value(SettingsTable& t, Levels levels, const Group& g, std::string_view item,
                    std::string_view value) {
  for (int level : levels) {
    if (!t.find(level, g, item)) continue;
    db::Recordset& rs = t.rows();
    rs.edit();
    rs.set("M010", db::Value(value));
    rs.update();
  }
}

namespace {

// Runs `shift` for k from high down to low, at each level inside. The
// shifts only rename and delete rows of the group, so a level that holds no
// row of it after the first key has nothing more to find: it is passed over
// from there on (the first key's seeks have met every error a seek of the
// group can meet).
template <typename Shift>
void each_key_at_levels(SettingsTable& t, const Group& g, Levels levels, int high, int low, const Shift& shift) {
  std::vector<int> live(levels.begin(), levels.end());
  for (int k = high; k >= low; --k) {
    for (int level : live) shift(k, level);
    // For example, with levels {1,2}, high 5 and low 1: both levels shift key 5, then a level left
    // with no row of the group is skipped for keys 4 down to 1.
    if (k == high) std::erase_if(live, [&](int level) { return !t.holds_group(level, g); });
  }
}

}  // namespace

// Moves k to k+d only when k+d is free. With d 1, high 3, low 1 it moves 3→4, 2→3, 1→2; if 4 is
// taken, 3 stays, and 2→3 is blocked as well.
void shift_keys_guarded(SettingsTable& t, const Group& g, Levels levels, int high, int low, int d) {
  each_key_at_levels(t, g, levels, high, low, [&](int k, int level) {
    const std::string target = item_key(k + d);
    if (t.find(level, g, target)) return;
    move_if_present(t, level, g, item_key(k), target);
  });
}

// Deletes whatever holds k+d before the move, so the shifted key replaces it; the target is
// deleted even when k is absent.
void shift_keys_overwrite(SettingsTable& t, const Group& g, Levels levels, int high, int low,
                          int d) {
  each_key_at_levels(t, g, levels, high, low, [&](int k, int level) {
    const std::string target = item_key(k + d);
    if (t.find(level, g, target)) t.rows().del();
    move_if_present(t, level, g, item_key(k), target);
  });
}

// Renames without looking at the target first.
void shift_keys_plain(SettingsTable& t, const Group& g, Levels levels, int high, int low, int d) {
  each_key_at_levels(t, g, levels, high, low,
                     [&](int k, int level) { move_if_present(t, level, g, item_key(k), item_key(k + d)); });
}

// Clears the target, then renames k into it. When k is absent, it adds the target instead, with
// value "0", an empty caption and B000 set to 0.
void move_or_create_key(SettingsTable& t, const Group& g, int level, int k, int d) {
  const std::string target = item_key(k + d);
  if (t.find(level, g, target)) t.rows().del();
  if (t.find(level, g, item_key(k))) {
    rename_current(t.rows(), target);
  } else {
    add_row(t, level, g, target, "0", "", true);
  }
}

// Checks every level for each item. Levels other than the product level are filled only when they
// already hold rows of the group, and only items found in the defaults are added.
void add_missing_from_update(SettingsTable& t, const Group& g, std::span<const std::string> items) {
  for (const std::string& item : items) {
    for (int level : kAllLevels) {
      if (level != kProductLevel && !t.has_group(level, g)) continue;
      if (!t.find_default(g, item)) continue;
      if (t.find(level, g, item)) continue;
      add_from_default(t, level, g, item);
    }
  }
}

// The defaults group is scanned again for each level because add_from_default reads its current
// row. Levels are filled whether or not they already hold the group.
void add_missing_group_from_update(SettingsTable& t, const Group& g, Levels levels) {
  db::Recordset& d = t.defaults();
  for (int level : levels) {
    d.seek(">", group_key(kProductLevel, g));
    while (SettingsTable::in_group(d, kProductLevel, g)) {
      const std::string item = key_of(d);
      if (!t.find(level, g, item)) add_from_default(t, level, g, item);
      d.move_next();
    }
  }
}

void add_missing_default(SettingsTable& t, const Group& g, int level,
                         std::span<const std::string> items) {
  for (const std::string& item : items) {
    // Missing items get value "0" with add_row's default caption and flag.
    if (!t.find(level, g, item)) add_row(t, level, g, item, "0");
  }
}

// Moves values one key down in a ring: key k takes the value of k+1, and last takes first's value.
// With first 1, last 3 and values a, b, c the result is b, c, a. Missing keys count as "0" and are
// created; levels holding none of the keys are skipped.
void rotate_values(SettingsTable& t, const Group& g, int first, int last) {
  if (last < first) return;
  for (int level : kAllLevels) {
    std::vector<db::Value> values;
    bool any = false;
    for (int k = first; k <= last; ++k) {
      if (t.find(level, g, item_key(k))) {
        any = true;
        const db::Value v = t.rows().get("M010");
        values.push_back(v.is_null() ? db::Value("") : v);  // a Null passes on as ""
      } else {
        values.push_back(db::Value("0"));
      }
    }
    if (!any) continue;
    for (int k = first; k <= last; ++k) {
      // Index k - first + 1 is the next key's slot; at last it wraps to 0, the first key's value.
      const db::Value& next = values[static_cast<std::size_t>(k == last ? 0 : k - first + 1)];
      const std::string key = item_key(k);
      db::Recordset& rs = t.rows();
      if (t.find(level, g, key)) {
        rs.edit();
      } else {
        rs.add_new();
        rs.set("B000", db::Value(0));
        rs.set("L000", db::Value(level));
        rs.set("A000", db::Value(g.section));
        rs.set("I000", db::Value(g.sub_kind));
        rs.set("A001", db::Value(key));
        rs.set("M900", db::Value(""));
      }
      rs.set("M010", next);
      rs.update();
    }
  }
}

}  // namespace zq::learning
