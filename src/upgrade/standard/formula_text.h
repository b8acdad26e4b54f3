// Rewriting of formula texts: the memo fields of the standard and user
// databases that hold expressions of the estimation system's formula
// language. When a release renames a function, renames the fields it refers
// to or adds an argument, the upgrades rewrite every stored formula that uses
// the old form, one field of the current row per call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::standard {

// The rewrite modes of data_update_cal.
inline constexpr int kCalRemarksToSpare = 0;  // 明細備考N -> 明細予備情報N in 取り出し( references
inline constexpr int kCalEditCodeArg = 1;     // adds 'ｺｰﾄﾞ_編集' in front of 'ｺｰﾄﾞ' in those
inline constexpr int kCalExpenseTotal = 2;    // 明細ﾕｰｻﾞｰ集計( -> 経費明細ﾕｰｻﾞｰ集計(
inline constexpr int kCalFree = 3;            // the caller's find text -> its replacement

// The find and replacement texts every free rewrite of this system passes.
inline constexpr std::string_view kCalLevelFind = "階層形式表示ﾚﾍﾞﾙ";
inline constexpr std::string_view kCalLevelReplace = "階層形式印刷ﾚﾍﾞﾙ";

// The text a rewrite of `mode` makes of `text`, or nullopt when the mode
// finds nothing to change (the row is then not written). `find` and
// `replacement` are read by the free mode only. Texts compare by exact
// character codes. Every mode replaces each occurrence in the original text
// once, from left to right, and never searches the text it inserted, so a
// rewrite always ends. A mode outside 0..3 gives nullopt.
std::optional<std::string> rewrite_formula(int mode, std::string_view text, std::string_view find,
                                           std::string_view replacement);

// Rewrites the field `field` of the current row of the recordset in rs slot
// `slot` by `mode`. A Null value is left alone. When the text changes the row
// is written once (edit, field := text, update); otherwise nothing is
// written. The row position is never moved. A mode outside 0..3 shows the
// unexpected-select warning and changes nothing. Engine errors (no such
// field, no current row, a refused update) reach the caller.
void data_update_cal(rc::RunContext& ctx, int mode, int slot, std::string_view field,
                     std::string_view find = {}, std::string_view replacement = {});

}  // namespace zq::standard
