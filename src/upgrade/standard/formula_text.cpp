#include "upgrade/standard/formula_text.h"

#include <array>
#include <string>
#include <utility>

#include "platform/db/value.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::standard {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

constexpr std::array<Pair, 4> kRemarksToSpare{{
    {"取り出し(明細備考1, 'ｺｰﾄﾞ')", "取り出し(明細予備情報1, 'ｺｰﾄﾞ')"},
    {"取り出し(明細備考2, 'ｺｰﾄﾞ')", "取り出し(明細予備情報2, 'ｺｰﾄﾞ')"},
    {"取り出し(明細備考3, 'ｺｰﾄﾞ')", "取り出し(明細予備情報3, 'ｺｰﾄﾞ')"},
    {"取り出し(明細備考4, 'ｺｰﾄﾞ')", "取り出し(明細予備情報4, 'ｺｰﾄﾞ')"},
}};

constexpr std::array<Pair, 4> kEditCodeArg{{
    {"取り出し(明細予備情報1, 'ｺｰﾄﾞ')", "取り出し(明細予備情報1, 'ｺｰﾄﾞ_編集', 'ｺｰﾄﾞ')"},
    {"取り出し(明細予備情報2, 'ｺｰﾄﾞ')", "取り出し(明細予備情報2, 'ｺｰﾄﾞ_編集', 'ｺｰﾄﾞ')"},
    {"取り出し(明細予備情報3, 'ｺｰﾄﾞ')", "取り出し(明細予備情報3, 'ｺｰﾄﾞ_編集', 'ｺｰﾄﾞ')"},
    {"取り出し(明細予備情報4, 'ｺｰﾄﾞ')", "取り出し(明細予備情報4, 'ｺｰﾄﾞ_編集', 'ｺｰﾄﾞ')"},
}};

constexpr std::string_view kUserTotal = "明細ﾕｰｻﾞｰ集計(";
constexpr std::string_view kExpense = "経費";

// Replaces every occurrence of `find` in `text` by `replacement`, from left
// to right, each occurrence of the original text once: the search goes on
// after the inserted text, so a replacement is never searched again, also
// when it holds `find` or forms a new occurrence with the text around it.
// An empty `find` finds nothing. True when something was replaced. UTF-8
// keeps character boundaries, so a byte search matches whole characters only.
bool replace_all(std::string& text, std::string_view find, std::string_view replacement) {
  if (find.empty()) return false;
  std::size_t at = text.find(find);
  if (at == std::string::npos) return false;
  std::string out;
  std::size_t from = 0;
  for (; at != std::string::npos; at = text.find(find, from)) {
    out.append(text, from, at - from).append(replacement);
    from = at + find.size();
  }
  out.append(text, from);
  text = std::move(out);
  return true;
}

bool replace_pairs(std::string& text, const std::array<Pair, 4>& pairs) {
  bool found = false;
  for (const auto& [find, replacement] : pairs) found = replace_all(text, find, replacement) || found;
  return found;
}

// Puts "経費" in front of every call of 明細ﾕｰｻﾞｰ集計( from left to right,
// each occurrence once. A call that already reads 経費明細ﾕｰｻﾞｰ集計( keeps its
// one prefix, so a text that holds the new name is not given it twice.
bool prefix_expense(std::string& text) {
  std::string out;
  std::size_t from = 0;
  bool changed = false;
  for (std::size_t at = text.find(kUserTotal); at != std::string::npos;
       at = text.find(kUserTotal, from)) {
    out.append(text, from, at - from);
    const bool prefixed = std::string_view(out).ends_with(kExpense);
    if (!prefixed) out.append(kExpense);
    changed = changed || !prefixed;
    out.append(kUserTotal);
    from = at + kUserTotal.size();
  }
  if (!changed) return false;
  out.append(text, from);
  text = std::move(out);
  return true;
}

}  // namespace

std::optional<std::string> rewrite_formula(int mode, std::string_view text, std::string_view find,
                                           std::string_view replacement) {
  std::string result(text);
  bool changed = false;
  switch (mode) {
    case kCalRemarksToSpare: changed = replace_pairs(result, kRemarksToSpare); break;
    case kCalEditCodeArg: changed = replace_pairs(result, kEditCodeArg); break;
    case kCalExpenseTotal: changed = prefix_expense(result); break;
    case kCalFree: changed = replace_all(result, find, replacement); break;
    default: return std::nullopt;
  }
  if (!changed) return std::nullopt;
  return result;
}

void data_update_cal(rc::RunContext& ctx, int mode, int slot, std::string_view field,
                     std::string_view find, std::string_view replacement) {
  if (mode < kCalRemarksToSpare || mode > kCalFree) {
    rc::unexpected_select(ctx, rc::kModuleRun, 35, "data_update_cal", "mode", std::to_string(mode));
    return;
  }
  db::Recordset& rs = ctx.rs.at(static_cast<std::size_t>(slot));
  const db::Value value = rs.get(field);
  if (value.is_null()) return;
  std::optional<std::string> result = rewrite_formula(mode, value.to_text(), find, replacement);
  if (!result) return;
  rs.edit();
  rs.set(field, db::Value(std::move(*result)));
  rs.update();
}

}  // namespace zq::standard
