// Steps 65 to 67 of the learning upgrade: new columns in the E200, E230 and
// E250 sheet layouts, the step-66 value rework (width setting, value
// rotations, columns 38 to 44) and three columns inserted by a move of three.
#pragma once

#include <string_view>

namespace zq::rc {
class UpgradeContext;
struct RunContext;
}  // namespace zq::rc

namespace zq::learning {

// Step 65: E230_ss/E250_ss 20 get columns 8, 9, 13 and 14, the 42 E200_ss
// layouts of step 55 columns 12, 16 and 17, from the defaults table.
void insert_sheet_columns_from_defaults(rc::UpgradeContext& u);

// Step 66: "VSE.1.Width" of E200 set to "1950" where the installation serves
// prefecture "1014"; the values of E200_ss items 16 to 18 and 30 to 34 and
// of E230_ss/E250_ss items 13, 14 and 17 to 20 rotated by one; E200_ss
// items 38 to 44 of the sub-kinds ending in 11 and 31 rebuilt.
void rework_sheet_values(rc::UpgradeContext& u);

// Step 67: three columns inserted into the 99 E200_ss layouts (at 44) and
// into E230_ss/E250_ss 21 (at 28), filled with the value of the column
// before them.
void insert_three_columns(rc::UpgradeContext& u);

// The prefecture code that step 66 tests for.
inline constexpr std::string_view kWidePrefecture = "1014";

// Whether the installation serves `code`: the per-application setting
// "対応県コード" of section "INI" holds it between two carriage returns.
// Categories 3, 9, 15 and 18 serve none (the registry is not read).
bool serves_prefecture(rc::RunContext& ctx, std::string_view code);

// The number a value text begins with (leading blanks skipped, a sign, digits
// with a decimal part and exponent); a text that begins with no number
// counts as 0.
double leading_number(std::string_view text);

}  // namespace zq::learning
