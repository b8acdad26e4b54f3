// The version blocks of the design-document upgrade, one function each,
// named for what the block does. design_blocks.cpp lists them with their
// thresholds in release order; each lives in block_vNN_*.cpp.
//
// A block runs inside the frame's transaction on db 2 (the design-document
// database) with rs 4 on its version row; it fails by throwing, and the
// frame then rolls every change back. That is why no block guards against a
// repeat after a failed run: a failed run leaves nothing behind.
#pragma once

namespace zq::rc {
class UpgradeContext;
}  // namespace zq::rc

namespace zq::design {

// v<2: code conversion (generations 0, 1) on request; T031 rates from
// percentages to fractions; T040 fields from the template; the code part of
// T040 A016 moved into M900; labour corrections cleared, logged and listed.
void fraction_rates_code_notes_and_labour_corrections(rc::UpgradeContext& u);
// As fraction_rates_code_notes_and_labour_corrections, where blocks v<3 to
// v<6 follow in the same upgrade: the lines' M900 may be written with the
// separator of v<6 already in place, handed on to v<6 (SeparatedNotes).
void fraction_rates_code_notes_and_labour_corrections_separating(rc::UpgradeContext& u);

// v<3: T031 rates rounded to two decimals; T040 I045 from the template.
void round_rates_and_add_line_flag(rc::UpgradeContext& u);

// v<4: T030 A031 retyped and rebuilt from L013; D016-D020 from the
// template with D017 set; I013 defaults by installation category.
void document_unit_lists_and_dates(rc::UpgradeContext& u);

// v<5: T030 I013 renumbered by installation category.
void renumber_document_categories(rc::UpgradeContext& u);

// v<6: code conversion (generation 2) on request; the first CR of T040
// M900 becomes ";=;" (where block v<2 handed on SeparatedNotes, it is in
// place already).
void code_conversion_and_note_separator(rc::UpgradeContext& u);

// v<7: T030 A020-A024 retyped; rate fields of T031 and T040 from the
// templates with their starting values.
void retype_document_names_and_add_rates(rc::UpgradeContext& u);

// v<8: T000 L007, L008 from the template; T031 A016-A020 retyped and E010
// re-created.
void hierarchy_links_and_settings_texts(rc::UpgradeContext& u);

// v<9 and v<13: the work caches of T030 dropped; asks for a compaction.
void drop_document_list_caches(rc::UpgradeContext& u);

// v<10: T010, T020 get the template's missing indexes; T031 settings
// filled per document from T030; repeated standard-set entries cleared.
void reference_indexes_and_document_settings(rc::UpgradeContext& u);

// v<11: fixed values in T030 and T031.
void fixed_document_settings(rc::UpgradeContext& u);

// v<12: T030 L022 set; T040 A018, A019 retyped with their descriptions.
void document_flag_and_line_text_types(rc::UpgradeContext& u);

}  // namespace zq::design
