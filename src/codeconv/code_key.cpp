/*
 * Turns a set code into a version-row label. The first two characters are read as the set number
 * and the rest as the side, both through read_int16 over character-counted cuts. The number is
 * looked up in kSets, and the side picks the suffix. Any reading failure gives nothing, and the
 * caller reports it.
 */
#include "codeconv/code_key.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "codeconv/code_shape.h"
#include "runcontrol/common/helpers.h"

namespace zq::codeconv {

namespace {

// This number returns the design label at once, before the side is read, so its side is never
// checked.
constexpr int kDesignSet = 30;

struct SetEntry {
  int number;
  std::string_view name;
};

constexpr SetEntry kSets[] = {
    {1, "基礎単価"},        {2, "損料単価"},         {3, "機械運転単価表"},
    {4, "機械運転ﾊﾟﾀｰﾝ"},   {6, "単価表"},           {7, "経費区分"},
    {8, "階層条件"},        {9, "ﾌﾛｰ図"},            {10, "出力帳票"},
    {11, "出力帳票ﾊﾟﾀｰﾝ"},  {14, "単価ﾊﾟﾀｰﾝ"},        {15, "初期値設定"},
    {16, "印刷ﾊﾟﾀｰﾝ"},      {17, "発注者"},          {33, "学習情報"},
    {34, "条件自動設定キーワード"}, {40, "名称情報"}, {41, "自動読込情報"},
};

// Reads `text` as a 16-bit integer: optional blanks around an optional sign
// and decimal digits. Anything else (an empty text included) is nothing.
std::optional<int> read_int16(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars accepts a leading minus but not a plus, so the plus is dropped here. For example, "
  // +12 " reads as 12, while "40000" falls outside int16 and gives nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace

std::string_view set_name(int number) {
  // This is a linear scan. Numbers missing from kSets, such as 5 or 12, fall through to an empty
  // name.
  for (const auto& e : kSets) {
    if (e.number == number) return e.name;
  }
  return {};
}

std::optional<std::string> code_key(rc::RunContext& ctx, std::string_view set_code) {
  const auto number = read_int16(mid_chars(set_code, 1, 2));
  if (!number) return std::nullopt;
  if (*number == kDesignSet) return std::string("設計書");
  const std::string name(set_name(*number));
  // The side is everything from the third character on. "141" gives 1, but "1412" gives 12, which
  // reaches the default case.
  const std::string side_text = mid_chars(set_code, 3);
  const auto side = read_int16(side_text);
  if (!side) return std::nullopt;
  switch (*side) {
    case 1:
      return "書出_" + name + "_標準";
    case 2:
      return "書出_" + name + "_ﾕｰｻﾞｰ";
    default:
      // The warning does not stop the run: the bare set name is still returned as the label.
      rc::unexpected_select(ctx, rc::kModuleRun, 19, "code_key", "cint(mid$(strtxt, 3))",
                            std::to_string(*side));
      return name;
  }
}

}  // namespace zq::codeconv
