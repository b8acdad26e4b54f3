// The code conversion of the unit-price databases (standard and user) and of
// the export sets taken from them. One procedure serves both kinds; what sets
// them apart (labels, table lists, warning numbers, closing text) is a
// PriceConversion description.
//
// The target kind comes from the label of the database at hand (gstrname):
//  - the main database (empty label, or the database's own label) and the
//    unit-price-table export set get all seven passes;
//  - the three price-list export sets get the reference-table pass over
//    their eight-entry list only;
//  - any other label converts nothing and writes the closing record only.
//
// The passes, in order, each table named in the step line:
//  1. reference tables (Key02): rows of kind "B" of one group whose A005
//     begins with the prefix;
//  2. A004 of group 0 by the two-phase key conversion (not in generation 3);
//  3. tables ordered by their code A001 (Key01): rows with L000 = 0;
//  4. group 0 in Key00 order: M010 (3-character head) of rows with
//     I000 = 1 and L004 = 0;
//  5. rows of type I011 = 5 in every group of level 0 (Key02), I010 >= 0:
//     M011 (3-character head, Null left alone), then M015 (generations 0 to
//     2) or A014 (generation 3), 6-character head;
//  6. rows of types 20, 23, 50, 52 in every group of level 0 (Key00): M010
//     (3-character head) of type 20 in generation 3, 23 in generations 0 to
//     2, 50 and 52 in all;
//  7. name tables (Key02): rows of one group whose A010 begins with the
//     prefix, with L004 = 1 and A006 = "B".
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "codeconv/conversion_run.h"

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::codeconv {

// A table walked within one group (L000) only.
struct TableGroup {
  std::string_view table;
  int group = 0;
};

// The tables of passes 1 to 7 in one form (main database or export set).
struct PriceTables {
  std::span<const TableGroup> reference;      // pass 1
  std::span<const std::string_view> keyed;    // pass 2: A004 in Key00 / Key01
  std::span<const std::string_view> by_code;  // pass 3: A001 in Key01
  std::span<const std::string_view> lines;    // pass 4: M010 in Key00
  std::span<const std::string_view> typed5;   // pass 5: I011 = 5 in Key02
  std::span<const std::string_view> typed20;  // pass 6: I000 20..52 in Key00
  std::span<const TableGroup> names;          // pass 7
};

// Pass 1 of the price-list export sets, standard and user alike: the
// standard tables first, then the user's; group 1 of T154 and T254 before
// group 0.
inline constexpr TableGroup kPriceListReference[] = {
    {"T114", 0}, {"T124", 0}, {"T154", 1}, {"T154", 0},
    {"T214", 0}, {"T224", 0}, {"T254", 1}, {"T254", 0}};

struct PriceConversion {
  ProcedureInfo procedure;
  std::string_view main_label;                      // converted as the main database
  std::array<std::string_view, 3> price_list_labels;  // target kinds 1, 2, 3
  std::string_view export_label;                    // the unit-price-table export set
  int i011_warning = 0;  // Null I011 at the start of a group (pass 5)
  int i000_warning = 0;  // Null I000 at the start of a group (pass 6)
  PriceTables main;
  PriceTables export_set;
};

enum class PriceTarget {
  kMain,       // target kind 6, main database
  kExportSet,  // target kind 6, unit-price-table export set
  kPriceList,  // target kinds 1 to 3
  kNone,       // target kind -1
};

// The target kind of the database labelled `label` (exact comparison).
PriceTarget price_target(const PriceConversion& conv, const std::string& label);

// Runs the conversion of the database in slot 2; see code_update.h for the
// arguments and result.
bool convert_price_database(rc::RunContext& ctx, const PriceConversion& conv,
                            const std::string& path, std::string& table_name, int generation);

}  // namespace zq::codeconv
