#include "upgrade/standard/formula_walks.h"

#include <initializer_list>
#include <string>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/helpers.h"
#include "runcontrol/run_context.h"
#include "upgrade/standard/block_support.h"

namespace zq::standard {

namespace {

constexpr int kTableSlot = 2;

// The table in rs 2 on Key00 for the length of a walk.
class SlotWalk {
 public:
  SlotWalk(rc::UpgradeContext& u, const std::string& table) : ctx_(u.rc) {
    db::Recordset& rs = ctx_.rs[kTableSlot];
    rs = u.database().open_recordset(table);
    rs.set_index("Key00");
  }
  ~SlotWalk() { rc::release_rs_slot(ctx_, kTableSlot); }
  SlotWalk(const SlotWalk&) = delete;
  SlotWalk& operator=(const SlotWalk&) = delete;

  // Calls `visit` on every row in Key00 order; the rewrite never moves the row.
  template <typename Visit>
  void each(Visit visit) {
    db::Recordset& rs = ctx_.rs[kTableSlot];
    if (rc::rs_movefirst(ctx_, kTableSlot) != 0) return;
    for (; !rs.eof(); rs.move_next()) visit(rs);
  }

 private:
  rc::RunContext& ctx_;
};

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A value the walk must read as a number; Null fails the stage.
long long required_number(rc::UpgradeContext& u, const std::string& table, const db::Recordset& row,
                          const char* field) {
  const db::Value v = row.get(field);
  if (v.is_null()) {
    throw rc::UpgradeError(table + " (" + key_text(u.database(), table, row) + ") の " + field +
                           " が空です。");
  }
  return v.to_int();
}

}  // namespace

void rewrite_price_formulas(rc::UpgradeContext& u, int mode, FormulaRewrite rewrite) {
  auto fields = [&](const std::string& table, std::initializer_list<std::string_view> names) {
    if (!has_table(u, table)) return;
    SlotWalk walk(u, table);
    walk.each([&](db::Recordset&) {
      for (std::string_view f : names) rewrite(u.rc, mode, kTableSlot, f, {}, {});
    });
  };
  fields("T184", {"M040", "M050", "M060"});
  fields("T182", {"M010", "M011"});
  if (!has_table(u, "T181")) return;
  SlotWalk walk(u, "T181");
  walk.each([&](db::Recordset& row) {
    const db::Value kind = row.get("A010");
    if (kind.is_null()) {
      throw rc::UpgradeError("T181 (" + key_text(u.database(), "T181", row) + ") の A010 が空です。");
    }
    const std::string k = trim_right(kind.to_text());
    if (k == "0" || k == "1" || k == "2") rewrite(u.rc, mode, kTableSlot, "M020", {}, {});
  });
}

void rewrite_formula_fields(rc::UpgradeContext& u, const std::string& table,
                            std::initializer_list<std::string_view> fields, int mode,
                            std::string_view find, std::string_view replacement,
                            FormulaRewrite rewrite) {
  if (!has_table(u, table)) return;
  SlotWalk walk(u, table);
  walk.each([&](db::Recordset&) {
    for (std::string_view f : fields) rewrite(u.rc, mode, kTableSlot, f, find, replacement);
  });
}

void rewrite_kind6_formulas(rc::UpgradeContext& u, int mode, FormulaRewrite rewrite) {
  if (!has_table(u, "T162")) return;
  SlotWalk walk(u, "T162");
  walk.each([&](db::Recordset& row) {
    const long long i010 = required_number(u, "T162", row, "I010");
    const long long i011 = required_number(u, "T162", row, "I011");
    const long long l003 = required_number(u, "T162", row, "L003");
    if (l003 > 0 && i010 >= 0 && i011 == 6) rewrite(u.rc, mode, kTableSlot, "M010", {}, {});
  });
}

void rewrite_table_formulas(rc::UpgradeContext& u, const std::string& table,
                            std::initializer_list<std::string_view> fields, int mode,
                            std::string_view find, std::string_view replacement,
                            FormulaRewrite rewrite) {
  if (!has_table(u, table)) return;
  SlotWalk walk(u, table);
  walk.each([&](db::Recordset&) {
    for (std::string_view f : fields) rewrite(u.rc, mode, kTableSlot, f, find, replacement);
  });
}

}  // namespace zq::standard
