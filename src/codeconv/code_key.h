// Set codes of the single-database command line: three characters NNk, a
// set number NN and a side k (1 standard, 2 user), turned into the label of
// the database's version row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::codeconv {

// The description of the failure when a set code does not read as numbers.
inline constexpr std::string_view kSetCodeNotNumeric = "型が一致しません。";

// The label for `set_code`: "設計書" for set number 30 (nothing else read);
// otherwise "書出_" + set name + "_標準" (side 1) or "_ﾕｰｻﾞｰ" (side 2). An
// unknown set number gives an empty set name. Another side shows the
// unexpected-select warning and gives the bare set name. Nothing when the
// set number or the side (characters from the third on) is not a 16-bit
// integer: the caller treats that as an error (kSetCodeNotNumeric).
std::optional<std::string> code_key(rc::RunContext& ctx, std::string_view set_code);

// The set name of set number `number`; empty for a number without one.
std::string_view set_name(int number);

}  // namespace zq::codeconv
