// The walks over the formula texts of the standard database: which rows and
// fields each rewrite visits. The rewrite of one field of the current row is
// data_update_cal (formula_text.h), handed in as `rewrite`, so that the walks
// and the rewriting stay apart.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/value.h"
#include "runcontrol/frame/frame.h"

namespace zq::standard {

// Rewrites the field `field` of the current row of the recordset in rs slot
// `slot` by `mode` (the form of data_update_cal).
using FormulaRewrite = void (*)(rc::RunContext& ctx, int mode, int slot, std::string_view field,
                                std::string_view find, std::string_view replacement);

// Whether a row's formulas are rewritten, from the values of the row's
// `filter_fields`; nullopt where the walk would fail at that row (a Null it
// must read), so that the walk meets and reports it.
using FormulaRowFilter = std::function<std::optional<bool>(const std::vector<db::Value>& values)>;

// The rewrite data_update_cal makes by `mode` of `fields`, for every row of
// `table` that `filter` accepts (every row without one), written in one
// statement: a changed row is written once with all its new texts. True when
// done. False, with nothing changed, where that might not give what the walk
// in Key00 order gives (no Key00, a field missing or part of Key00, a mode
// data_update_cal does not know, a row the filter gives up on, a changed row
// that breaks a rule of its table): the caller then walks the rows, which
// meets the failing row as before.
bool rewrite_formulas_at_once(rc::UpgradeContext& u, const std::string& table,
                              const std::vector<std::string>& fields, int mode, std::string_view find,
                              std::string_view replacement, const std::vector<std::string>& filter_fields = {},
                              const FormulaRowFilter& filter = {});

// The formulas of the price tables, every row in Key00 order: T184 M040,
// M050 and M060; T182 M010 and M011; T181 M020 of the rows whose kind A010,
// without trailing blanks, is "0", "1" or "2" (a Null kind fails the stage).
// Tables the database lacks are passed over.
void rewrite_price_formulas(rc::UpgradeContext& u, int mode, FormulaRewrite rewrite);

// Rewrites the fields `fields` of every row of `table` (Key00 order) by
// `mode` with `find` and `replacement`, one field after the other. A table
// the database lacks is passed over.
void rewrite_formula_fields(rc::UpgradeContext& u, const std::string& table,
                            std::initializer_list<std::string_view> fields, int mode,
                            std::string_view find, std::string_view replacement,
                            FormulaRewrite rewrite);

// The formulas M010 of the kind-6 rows of T162 (L003 above 0, I010 0 or
// above, I011 6) by `mode`; a Null in one of the three fails the stage.
void rewrite_kind6_formulas(rc::UpgradeContext& u, int mode, FormulaRewrite rewrite);

// Rewrites the fields `fields` of every row of `table` in Key00 order by
// `mode` with `find` and `replacement`. A table the database lacks is passed
// over.
void rewrite_table_formulas(rc::UpgradeContext& u, const std::string& table,
                            std::initializer_list<std::string_view> fields, int mode,
                            std::string_view find, std::string_view replacement,
                            FormulaRewrite rewrite);

// The print-level wording "階層形式表示ﾚﾍﾞﾙ" in the fields `fields` of every
// row of `table` rewritten by data_update_cal in its free mode, then the
// table's work caches dropped (the report forms of the standard and the user
// database alike).
void rewrite_print_level_wording(rc::UpgradeContext& u, const std::string& table,
                                 std::initializer_list<std::string_view> fields);

}  // namespace zq::standard
