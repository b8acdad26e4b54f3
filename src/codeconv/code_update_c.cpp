/*
 * Converts the codes of the user price database by handing kUser, with the path, table name and
 * generation, to convert_price_database. The file only fills in that description's table lists,
 * labels and warning numbers, and the label argument is not used. The main set covers the T2xx
 * tables.
 */
#include "codeconv/code_update.h"
#include "codeconv/price_conversion.h"
#include "runcontrol/run_context.h"

namespace zq::codeconv {

namespace {

using Names = std::string_view;

constexpr TableGroup kMainReference[] = {{"T214", 0}, {"T224", 0}, {"T254", 1}};
constexpr Names kMainKeyed[] = {"T254"};
constexpr Names kMainByCode[] = {"T250", "T270"};
constexpr Names kMainLines[] = {"T251", "T271"};
constexpr Names kMainTyped5[] = {"T252", "T272"};
constexpr Names kMainTyped20[] = {"T253", "T273"};
// T256 is listed twice, once with 0 and once with 1.
constexpr TableGroup kMainNames[] = {{"T256", 0}, {"T216", 0}, {"T226", 0},
                                     {"T246", 0}, {"T256", 1}, {"T276", 0}};

// The export set's reference tables are the main set's three followed by the T1xx counterparts,
// the reverse of code_update_b's order.
constexpr TableGroup kExportReference[] = {{"T214", 0}, {"T224", 0}, {"T254", 1},
                                           {"T114", 0}, {"T124", 0}, {"T154", 1}};
constexpr Names kExportKeyed[] = {"T254", "T154"};
constexpr TableGroup kExportNames[] = {{"T256", 0}};

// export_set reuses only the first table of each main list (T250, T251, T252, T253) through
// one-element spans over the main arrays.
const PriceConversion kUser{
    .procedure = {"code_update_c", 23, "zqユーザー.mdb  新単価表コードを更新しました。"},
    .main_label = "基本_ﾕｰｻﾞｰ",
    .price_list_labels = {"書出_基礎単価_ﾕｰｻﾞｰ", "書出_損料単価_ﾕｰｻﾞｰ",
                          "書出_機械運転単価表_ﾕｰｻﾞｰ"},
    .export_label = "書出_単価表_ﾕｰｻﾞｰ",
    .i011_warning = 24,
    .i000_warning = 25,
    .main = {kMainReference, kMainKeyed, kMainByCode, kMainLines, kMainTyped5, kMainTyped20,
             kMainNames},
    .export_set = {kExportReference, kExportKeyed, std::span(kMainByCode, 1),
                   std::span(kMainLines, 1), std::span(kMainTyped5, 1),
                   std::span(kMainTyped20, 1), kExportNames},
};

}  // namespace

bool code_update_c(rc::RunContext& ctx, const std::string& path, std::string& table_name,
                   const std::string& /*label*/, int generation) {
  return convert_price_database(ctx, kUser, path, table_name, generation);
}

}  // namespace zq::codeconv
