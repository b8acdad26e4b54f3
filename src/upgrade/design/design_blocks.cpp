// The release history of design-document databases: every version block in
// the order the frame runs it. A database at version v runs every block
// whose threshold lies above v.
#include "upgrade/design/design_blocks.h"
#include "upgrade/design/design_upgrade.h"

namespace zq::design {

namespace {

const rc::Block kBlocks[] = {
    {2, fraction_rates_code_notes_and_labour_corrections,
     "fraction_rates_code_notes_and_labour_corrections"},
    {3, round_rates_and_add_line_flag, "round_rates_and_add_line_flag"},
    {4, document_unit_lists_and_dates, "document_unit_lists_and_dates"},
    {5, renumber_document_categories, "renumber_document_categories"},
    {6, code_conversion_and_note_separator, "code_conversion_and_note_separator"},
    {7, retype_document_names_and_add_rates, "retype_document_names_and_add_rates"},
    {8, hierarchy_links_and_settings_texts, "hierarchy_links_and_settings_texts"},
    {9, drop_document_list_caches, "drop_document_list_caches"},
    {10, reference_indexes_and_document_settings, "reference_indexes_and_document_settings"},
    {11, fixed_document_settings, "fixed_document_settings"},
    {12, document_flag_and_line_text_types, "document_flag_and_line_text_types"},
    {13, drop_document_list_caches, "drop_document_list_caches"},
    // Blocks v<14 to v<24 follow here, in release order.
};

}  // namespace

std::span<const rc::Block> design_blocks() { return kBlocks; }

}  // namespace zq::design
