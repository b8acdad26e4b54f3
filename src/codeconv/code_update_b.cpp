/*
 * Converts the codes of the standard price database by handing kStandard, with the path, table
 * name and generation, to convert_price_database. The file only fills in that description's table
 * lists, labels and warning numbers, and the label argument is not used. The main set covers the
 * T1xx tables.
 */
#include "codeconv/code_update.h"
#include "codeconv/price_conversion.h"
#include "runcontrol/run_context.h"

namespace zq::codeconv {

namespace {

using Names = std::string_view;

constexpr TableGroup kMainReference[] = {{"T114", 0}, {"T124", 0}, {"T154", 1}};
constexpr Names kMainKeyed[] = {"T154"};
constexpr Names kMainByCode[] = {"T150", "T170"};
constexpr Names kMainLines[] = {"T151", "T171"};
constexpr Names kMainTyped5[] = {"T152", "T172"};
constexpr Names kMainTyped20[] = {"T153", "T173"};
// T156 is listed twice, once with 0 and once with 1.
constexpr TableGroup kMainNames[] = {{"T156", 0}, {"T116", 0}, {"T126", 0},
                                     {"T146", 0}, {"T156", 1}, {"T176", 0}};

// The export set's reference tables are the main set's three followed by their T2xx counterparts
// with the same second values.
constexpr TableGroup kExportReference[] = {{"T114", 0}, {"T124", 0}, {"T154", 1},
                                           {"T214", 0}, {"T224", 0}, {"T254", 1}};
constexpr Names kExportKeyed[] = {"T154", "T254"};
constexpr TableGroup kExportNames[] = {{"T156", 0}};

// export_set reuses only the first table of each main list (T150, T151, T152, T153) through
// one-element spans over the main arrays.
const PriceConversion kStandard{
    .procedure = {"code_update_b", 20, "zq標準.mdb  新単価表コードを更新しました。"},
    .main_label = "基本_標準",
    .price_list_labels = {"書出_基礎単価_標準", "書出_損料単価_標準", "書出_機械運転単価表_標準"},
    .export_label = "書出_単価表_標準",
    .i011_warning = 21,
    .i000_warning = 22,
    .main = {kMainReference, kMainKeyed, kMainByCode, kMainLines, kMainTyped5, kMainTyped20,
             kMainNames},
    .export_set = {kExportReference, kExportKeyed, std::span(kMainByCode, 1),
                   std::span(kMainLines, 1), std::span(kMainTyped5, 1),
                   std::span(kMainTyped20, 1), kExportNames},
};

}  // namespace

bool code_update_b(rc::RunContext& ctx, const std::string& path, std::string& table_name,
                   const std::string& /*label*/, int generation) {
  return convert_price_database(ctx, kStandard, path, table_name, generation);
}

}  // namespace zq::codeconv
