// The version blocks of the first stage (data_update_b_v10), below 4 to
// below 10. Each works on the standard database the frame opened (db 2) and
// writes no record of its own.
#pragma once

#include "runcontrol/frame/frame.h"

namespace zq::standard {

// v<4: code conversion of generations 0 (only below 3) and 1, the rates of
// T131 as fractions, A014 and A050 of T176 from the update-data database.
void convert_codes_rates_and_kind_fields(rc::UpgradeContext& u);
// v<5, first half: new fields of T130, T150, T170, T176, T182, T184 with
// their values; T130's single code L013 becomes the code list A031.
void fields_values_and_code_lists(rc::UpgradeContext& u);
// v<5, second half: product rows of T156, T166, T186 and T176.
void refresh_name_and_item_rows(rc::UpgradeContext& u);
// v<6: T130's I013 one step lower; category 1 takes T156 and T166 of "_1".
void lower_document_codes_and_category_names(rc::UpgradeContext& u);
// v<8: code conversion of generation 2.
void convert_codes_generation_2(rc::UpgradeContext& u);
// v<9: A020 to A024 of T130 retyped; S030 to S039 and I052 of T131.
void retype_document_texts_and_add_rates(rc::UpgradeContext& u);
// v<10: L041 of T184, item codes 1086 to 1089 moved up by 4 in T184 and
// T186, product rows of T186.
void item_flags_codes_and_rows(rc::UpgradeContext& u);

}  // namespace zq::standard
