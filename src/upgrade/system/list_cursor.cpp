/*
 * Keeps the list table open in recordset slot 2 of the run context on its index, so callers find
 * rows by code with seek and then read, edit, add or delete the current row; the destructor
 * releases the slot.
 */
#include "upgrade/system/list_cursor.h"

#include <string>

#include "runcontrol/ops/database_list.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::upgrade {

namespace {
constexpr int kListSlot = 2;
}  // namespace

// rs_ refers to the context's slot itself, so the recordset opened here is the one held in
// ctx.rs[2].
ListCursor::ListCursor(rc::RunContext& ctx) : ctx_(ctx), rs_(ctx.rs[kListSlot]) {
  rs_ = ctx.db[kListSlot].open_recordset(std::string(dblist::kTable));
  rs_.set_index(std::string(dblist::kIndex));
}

ListCursor::~ListCursor() { rc::release_rs_slot(ctx_, kListSlot); }

// False when rs_movefirst reports nonzero or the list is empty.
bool ListCursor::first() { return rc::rs_movefirst(ctx_, kListSlot) == 0 && !rs_.eof(); }

bool ListCursor::seek(std::string_view op, std::string_view code) {
  rs_.seek(op, {db::Value(code)});
  return !rs_.no_match();
}

std::string ListCursor::text(std::string_view field) const {
  const db::Value v = rs_.get(field);
  return v.is_null() ? std::string() : v.to_text();
}

int ListCursor::number(std::string_view field) const {
  const db::Value v = rs_.get(field);
  return v.is_null() ? 0 : static_cast<int>(v.to_int());
}

void ListCursor::set(std::string_view field, const db::Value& value) {
  rs_.edit();
  rs_.set(field, value);
  rs_.update();
}

void ListCursor::add(std::initializer_list<std::pair<std::string_view, db::Value>> fields) {
  rs_.add_new();
  for (const auto& [field, value] : fields) rs_.set(field, value);
  rs_.update();
}

// A code without a row changes nothing.
void ListCursor::remove(std::string_view code) {
  if (seek("=", code)) rs_.del();
}

}  // namespace zq::upgrade
