/*
 * Walks over the formula fields of the standard database's tables and rewrites them, trying one
 * statement per table first and falling back to a row-by-row walk. Each public function checks
 * that the table exists, then hands rewrite_or_walk the fields, an optional row filter and a walk
 * lambda. rewrite_or_walk tries rewrite_formulas_at_once only when the rewrite is data_update_cal.
 * Otherwise, or when that declines, it runs the walk, which opens the table in rs slot 2 through
 * SlotWalk and calls the rewrite on each row. Either way slot 2 ends released.
 */
#include "upgrade/standard/formula_walks.h"

#include <initializer_list>
#include <string>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "upgrade/standard/block_support.h"
#include "upgrade/standard/formula_text.h"

namespace zq::standard {

namespace {

// The rs slot that the walk's rewrite calls receive, so that data_update_cal edits the row
// SlotWalk stands on.
constexpr int kTableSlot = 2;

// The table in rs 2 on Key00 for the length of a walk.
class SlotWalk {
 public:
  // Opening into the context slot rather than a local recordset lets the rewrite callback, which
  // takes only a slot number, reach the current row.
  SlotWalk(rc::UpgradeContext& u, const std::string& table) : ctx_(u.rc) {
    db::Recordset& rs = ctx_.rs[kTableSlot];
    rs = u.database().open_recordset(table);
    rs.set_index("Key00");
  }
  // Also runs when a rewrite or a stage error throws out of each, so the slot is freed on that
  // path too.
  ~SlotWalk() { rc::release_rs_slot(ctx_, kTableSlot); }
  SlotWalk(const SlotWalk&) = delete;
  SlotWalk& operator=(const SlotWalk&) = delete;

  // Calls `visit` on every row in Key00 order; the rewrite never moves the row.
  template <typename Visit>
  void each(Visit visit) {
    db::Recordset& rs = ctx_.rs[kTableSlot];
    // A nonzero result from rs_movefirst ends the walk with no row visited.
    if (rc::rs_movefirst(ctx_, kTableSlot) != 0) return;
    for (; !rs.eof(); rs.move_next()) visit(rs);
  }

 private:
  rc::RunContext& ctx_;
};

// Drops trailing ASCII spaces only: "1  " becomes "1", but tabs and leading blanks stay, so " 1"
// matches no kind.
std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A value the walk must read as a number; Null fails the stage.
long long required_number(rc::UpgradeContext& u, const std::string& table, const db::Recordset& row,
                          const char* field) {
  const db::Value v = row.get(field);
  // The message names the table, the row's Key00 values and the field, so the failed stage points
  // at the row.
  if (v.is_null()) {
    throw rc::UpgradeError(table + " (" + rc::key00_text(u.database(), table, row) + ") の " + field +
                           " が空です。");
  }
  return v.to_int();
}

// Thrown by a row rewrite to leave the rows to the walk.
struct LeaveToWalk {};

// Compares ASCII letters without regard to case and every other byte exactly: "m010" equals
// "M010", and names of different length never match.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The walk's rewrite through data_update_cal made in one statement where it
// can be; the walk itself otherwise. After either, the table slot is free.
template <typename Walk>
void rewrite_or_walk(rc::UpgradeContext& u, FormulaRewrite rewrite, const std::string& table,
                     const std::vector<std::string>& fields, int mode, std::string_view find,
                     std::string_view replacement, const std::vector<std::string>& filter_fields,
                     const FormulaRowFilter& filter, Walk walk) {
  // Only data_update_cal is matched by the one-statement path, which applies rewrite_formula to
  // each field itself; any other rewrite function always takes the walk.
  if (rewrite == &data_update_cal &&
      rewrite_formulas_at_once(u, table, fields, mode, find, replacement, filter_fields, filter)) {
    // rewrite_formulas_at_once does not use slot 2; releasing it here leaves the slot in the same
    // state the walk's SlotWalk leaves.
    rc::release_rs_slot(u.rc, kTableSlot);
    return;
  }
  walk();
}

std::vector<std::string> names_of(std::initializer_list<std::string_view> names) {
  return std::vector<std::string>(names.begin(), names.end());
}

// A row of a price table whose kind A010, without trailing blanks, is "0",
// "1" or "2"; a Null kind is left to the walk.
std::optional<bool> price_formula_kind(const std::vector<db::Value>& values) {
  // values holds only A010, the single filter field. A Null gives nullopt, so the one-statement
  // path gives up and the walk throws its UpgradeError at that row.
  if (values[0].is_null()) return std::nullopt;
  const std::string k = trim_right(values[0].to_text());
  return k == "0" || k == "1" || k == "2";
}

}  // namespace

bool rewrite_formulas_at_once(rc::UpgradeContext& u, const std::string& table,
                              const std::vector<std::string>& fields, int mode, std::string_view find,
                              std::string_view replacement, const std::vector<std::string>& filter_fields,
                              const FormulaRowFilter& filter) {
  // Modes outside 0..3 are declined so that data_update_cal's unexpected-select warning still
  // appears through the walk.
  if (mode < kCalRemarksToSpare || mode > kCalFree) return false;
  db::Database& d = u.database();
  const db::TableDef def = d.table_def(table);
  // The walk goes in Key00 order; a rewrite that moved a row there could
  // meet it again or pass it over.
  const db::Index* key = def.find_index("Key00");
  if (key == nullptr) return false;
  for (const std::string& f : fields) {
    if (def.find_field(f) == nullptr) return false;
    for (const db::IndexField& kf : key->fields) {
      // A rewritten field that belongs to Key00 sends the whole table to the walk.
      if (same_name(kf.name, f)) return false;
    }
  }
  for (const std::string& f : filter_fields) {
    if (def.find_field(f) == nullptr) return false;
  }
  // Each row arrives as the rewritten fields followed by the filter fields, so the filter values
  // start at index n. For example, T162 reads {M010, I010, I011, L003} and the filter gets {I010,
  // I011, L003}.
  std::vector<std::string> read = fields;
  read.insert(read.end(), filter_fields.begin(), filter_fields.end());
  const std::size_t n = fields.size();
  auto rewrite = [&](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
    if (filter) {
      std::optional<bool> keep;
      try {
        keep = filter(std::vector<db::Value>(row.begin() + static_cast<std::ptrdiff_t>(n), row.end()));
      } catch (const db::Error& e) {
        // A value the filter cannot read: the walk meets it at its row.
        if (e.environmental()) throw;
        throw LeaveToWalk{};
      }
      // nullopt aborts the statement through LeaveToWalk; false leaves this row alone and the
      // statement goes on.
      if (!keep) throw LeaveToWalk{};
      if (!*keep) return std::nullopt;
    }
    // out starts from the stored values, so a field whose text is unchanged keeps its value in the
    // returned row while another field of the row changes.
    std::vector<db::Value> out(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
    bool changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (row[i].is_null()) continue;
      std::optional<std::string> text = rewrite_formula(mode, row[i].to_text(), find, replacement);
      if (!text) continue;
      out[i] = db::Value(std::move(*text));
      changed = true;
    }
    // A row with no changed field gives nullopt, just as data_update_cal writes nothing then.
    if (!changed) return std::nullopt;
    return out;
  };
  try {
    // True only when rewrite_rows returns a value; a LeaveToWalk thrown at any row ends in false.
    return d.rewrite_rows(table, read, fields, rewrite).has_value();
  } catch (const LeaveToWalk&) {
    return false;
  }
}

void rewrite_price_formulas(rc::UpgradeContext& u, int mode, FormulaRewrite rewrite) {
  auto fields = [&](const std::string& table, std::initializer_list<std::string_view> names) {
    if (!has_table(u, table)) return;
    // The price tables use only the fixed modes, so find and replacement are empty; with no
    // filter, every row is taken.
    rewrite_or_walk(u, rewrite, table, names_of(names), mode, {}, {}, {}, {}, [&] {
      SlotWalk walk(u, table);
      walk.each([&](db::Recordset&) {
        for (std::string_view f : names) rewrite(u.rc, mode, kTableSlot, f, {}, {});
      });
    });
  };
  // T184, then T182, then T181, each table finished before the next one starts.
  fields("T184", {"M040", "M050", "M060"});
  fields("T182", {"M010", "M011"});
  if (!has_table(u, "T181")) return;
  // The walk below applies the same A010 test as price_formula_kind, so both paths rewrite the
  // same rows.
  rewrite_or_walk(u, rewrite, "T181", {"M020"}, mode, {}, {}, {"A010"}, price_formula_kind, [&] {
    SlotWalk walk(u, "T181");
    walk.each([&](db::Recordset& row) {
      const db::Value kind = row.get("A010");
      if (kind.is_null()) {
        throw rc::UpgradeError("T181 (" + rc::key00_text(u.database(), "T181", row) + ") の A010 が空です。");
      }
      const std::string k = trim_right(kind.to_text());
      if (k == "0" || k == "1" || k == "2") rewrite(u.rc, mode, kTableSlot, "M020", {}, {});
    });
  });
}

void rewrite_formula_fields(rc::UpgradeContext& u, const std::string& table,
                            std::initializer_list<std::string_view> fields, int mode,
                            std::string_view find, std::string_view replacement,
                            FormulaRewrite rewrite) {
  if (!has_table(u, table)) return;
  rewrite_or_walk(u, rewrite, table, names_of(fields), mode, find, replacement, {}, {}, [&] {
    SlotWalk walk(u, table);
    walk.each([&](db::Recordset&) {
      for (std::string_view f : fields) rewrite(u.rc, mode, kTableSlot, f, find, replacement);
    });
  });
}

void rewrite_kind6_formulas(rc::UpgradeContext& u, int mode, FormulaRewrite rewrite) {
  if (!has_table(u, "T162")) return;
  // v is {I010, I011, L003} in filter_fields order. I010 0, I011 6, L003 1 is rewritten; L003 0 or
  // I011 5 is not. Any Null gives nullopt, so the walk reports it.
  auto kind6 = [](const std::vector<db::Value>& v) -> std::optional<bool> {
    for (const db::Value& x : v) {
      if (x.is_null()) return std::nullopt;
    }
    return v[2].to_int() > 0 && v[0].to_int() >= 0 && v[1].to_int() == 6;
  };
  rewrite_or_walk(u, rewrite, "T162", {"M010"}, mode, {}, {}, {"I010", "I011", "L003"}, kind6, [&] {
    SlotWalk walk(u, "T162");
    walk.each([&](db::Recordset& row) {
      // The fields are read in this order, so a row with several Nulls reports I010 first.
      const long long i010 = required_number(u, "T162", row, "I010");
      const long long i011 = required_number(u, "T162", row, "I011");
      const long long l003 = required_number(u, "T162", row, "L003");
      if (l003 > 0 && i010 >= 0 && i011 == 6) rewrite(u.rc, mode, kTableSlot, "M010", {}, {});
    });
  });
}

void rewrite_table_formulas(rc::UpgradeContext& u, const std::string& table,
                            std::initializer_list<std::string_view> fields, int mode,
                            std::string_view find, std::string_view replacement,
                            FormulaRewrite rewrite) {
  if (!has_table(u, table)) return;
  rewrite_or_walk(u, rewrite, table, names_of(fields), mode, find, replacement, {}, {}, [&] {
    SlotWalk walk(u, table);
    walk.each([&](db::Recordset&) {
      for (std::string_view f : fields) rewrite(u.rc, mode, kTableSlot, f, find, replacement);
    });
  });
}

void rewrite_print_level_wording(rc::UpgradeContext& u, const std::string& table,
                                 std::initializer_list<std::string_view> fields) {
  // Passes data_update_cal itself, so the one-statement path is always tried first.
  rewrite_table_formulas(u, table, fields, kCalFree, kCalLevelFind, kCalLevelReplace, data_update_cal);
  // Runs after the rewrite, whichever path carried it out.
  drop_caches(u, table);
}

}  // namespace zq::standard
