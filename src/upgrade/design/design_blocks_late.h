// The version blocks v<14 to v<24 of the design-document upgrade, one
// function each, named for what the block does. design_blocks.cpp lists them
// with their thresholds in release order; each lives in block_vNN_*.cpp.
//
// As for the earlier blocks, the frame's transaction makes a failed run
// leave nothing behind, so no block guards against being repeated.
#pragma once

namespace zq::rc {
class UpgradeContext;
}  // namespace zq::rc

namespace zq::design {

// v<14: T014 and T024 brought in line with the standard database's T114 and
// T124 (validity dates, codes, rows no partner refers to, missing rows).
// Finds the standard database by walking S000 (rs 1) on to its row "T154";
// called without the driver's list, through the row "T154" of ZQsys.mdb.
void align_dedicated_names_with_standard(rc::UpgradeContext& u);

// v<15: code conversion (generation 3) for categories 0 and 6; T000 I006
// re-created and derived from L006; fixed values in T030.
void convert_codes_and_add_hierarchy_flags(rc::UpgradeContext& u);

// v<16: T030 and T031 get their new setting fields, filled row by row with
// the rounding texts and the values moved out of T031 I055.
void add_document_and_rounding_settings(rc::UpgradeContext& u);

// v<17: category 4 with "B0U2" standard codes (the standard database of
// S000's row "T154"): hierarchy codes of documents of four price dates
// mapped through H004 (with template subtrees from H005) or shifted.
void migrate_hierarchy_codes(rc::UpgradeContext& u);

// v<18: T031 M014 := "あり_1ヶ月以上" for the documents whose T030 I000 is 0.
void set_monthly_rate_text(rc::UpgradeContext& u);

// v<19: T040 C060-C065 added and set to 0.
void add_line_amount_fields(rc::UpgradeContext& u);

// v<20: A003, A010, A011, A012, A015 of T014, T024 (and all but A003 of
// T040) retyped to the templates' definitions.
void retype_reference_and_line_texts(rc::UpgradeContext& u);

// v<21: a leftover A003W of T040 removed.
void remove_line_text_leftover(rc::UpgradeContext& u);

// v<22: T040 I046-I049 added and set to 0; writes the record "更新=20".
void add_line_flags(rc::UpgradeContext& u);

// v<23: the step record "更新=23" only.
void record_data_step(rc::UpgradeContext& u);

// v<24: T041 E010 re-created, empty, from the template.
void recreate_line_detail_memo(rc::UpgradeContext& u);

}  // namespace zq::design
