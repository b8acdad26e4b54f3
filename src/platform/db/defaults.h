// Default values of fields: the Jet expression text kept in the catalog, and
// what it gives for a new row. Understood forms: literal numbers, quoted
// texts ("abc" or 'abc'), True/False (also Yes/No, On/Off), Null, date
// literals #yyyy/mm/dd#, Date() and Now(), optionally after a leading "=".
// Any other text is kept as it is and raises 3075 when a new row needs it.
// Internal to the database layer.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/value.h"

namespace zq::db::detail {

struct DefaultExpr {
  enum class Kind { None, Literal, Today, Now, Invalid };
  Kind kind = Kind::None;
  Value literal;
  std::string text;  // the expression as written
};

DefaultExpr parse_default(std::string_view text);

// The value a new row takes (before conversion to the field's type).
Value evaluate_default(const DefaultExpr& d);

// The current local date and time as Jet serials.
double today_serial();
double now_serial();

}  // namespace zq::db::detail
