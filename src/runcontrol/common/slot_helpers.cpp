// Helpers that work on the recordset slots: moving to the first or last row
// reading a field with a default for Null, and releasing a slot.
#include <exception>
#include <string>
#include <string_view>

#include "platform/db/error.h"
#include "platform/env/env.h"
#include "platform/env/local_time.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::rc {
namespace {

// The first character of `text` as a whole UTF-8 sequence.
std::string_view first_character(std::string_view text) {
  if (text.empty()) return text;
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return text.substr(0, n);
}

bool valid_slot(int slot) { return slot >= 0 && slot < kSlots; }

// 0 when the recordset in `slot` stands on a row after `move`, else -1.
// A fault of the machine (a lock, a failing disk, a damaged page) is no
// answer "no row": the caller would pass its walk over as if the table were
// empty. It goes on to the caller with its own reason.
template <typename Move>
int move_to(RunContext& ctx, int slot, Move move) {
  if (!valid_slot(slot)) return -1;
  try {
    db::Recordset& rs = ctx.rs[static_cast<std::size_t>(slot)];
    if (!rs.is_open()) return -1;
    move(rs);
    // An empty recordset stands on no row; that is a failure too.
    return rs.eof() || rs.bof() ? -1 : 0;
  } catch (const db::Error& e) {
    if (e.environmental()) throw;
    return -1;
  }
}

std::string describe(const std::exception& e) {
  if (const auto* dbe = dynamic_cast<const db::Error*>(&e)) return dbe->description();
  return e.what();
}

}  // namespace

int rs_movefirst(RunContext& ctx, int slot) {
  return move_to(ctx, slot, [](db::Recordset& rs) { rs.move_first(); });
}

int rs_movelast(RunContext& ctx, int slot) {
  return move_to(ctx, slot, [](db::Recordset& rs) { rs.move_last(); });
}

void release_rs_slot(RunContext& ctx, int slot) noexcept {
  db::Recordset& rs = ctx.rs[static_cast<std::size_t>(slot)];
  try {
    if (rs.is_open()) rs.close();
  } catch (...) {
  }
  rs = db::Recordset();
}

void release_db_slot(RunContext& ctx, int slot) noexcept {
  db::Database& db = ctx.db[static_cast<std::size_t>(slot)];
  try {
    if (db.is_open()) db.close();
  } catch (...) {
  }
  db = db::Database();
}

void rollback_passing_on(db::Database& d) noexcept {
  try {
    if (d.is_open() && d.in_transaction()) d.rollback();
  } catch (...) {
    // The frame's rollback, or the closing of the file, takes it back.
  }
}

db::Value snull(RunContext& ctx, int slot, std::string_view field) {
  try {
    if (!valid_slot(slot)) throw db::Error(9, "インデックスが有効範囲にありません。");
    db::Recordset& rs = ctx.rs[static_cast<std::size_t>(slot)];
    if (!rs.is_open()) throw db::Error(91, "オブジェクト変数が設定されていません。");
    db::Value v = rs.get(field);
    if (!v.is_null()) return v;
    std::string_view first = first_character(field);
    if (first == "A" || first == "E" || first == "M") return db::Value(std::string());
    if (first == "B" || first == "C" || first == "I" || first == "L" || first == "S" ||
        first == "O" || first == "Y") {
      return db::Value(0);
    }
    if (first == "D") return db::Value(env::format_date(ctx.env.now()));
    unexpected_select(ctx, kModuleGlobal, 2, "snull", "left$(txt, 1)", first);
    return db::Value();
  } catch (const std::exception& e) {
    critical_box(ctx, describe(e));
  } catch (...) {
    critical_box(ctx, "unknown error");
  }
  return db::Value();
}

}  // namespace zq::rc
