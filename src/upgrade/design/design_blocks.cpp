// The release history of design-document databases: every version block in
// the order the frame runs it. A database at version v runs every block
// whose threshold lies above v.
#include "upgrade/design/design_blocks.h"
#include "upgrade/design/design_blocks_late.h"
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
    {14, align_dedicated_names_with_standard, "align_dedicated_names_with_standard"},
    {15, convert_codes_and_add_hierarchy_flags, "convert_codes_and_add_hierarchy_flags"},
    {16, add_document_and_rounding_settings, "add_document_and_rounding_settings"},
    {17, migrate_hierarchy_codes, "migrate_hierarchy_codes"},
    {18, set_monthly_rate_text, "set_monthly_rate_text"},
    {19, add_line_amount_fields, "add_line_amount_fields"},
    {20, retype_reference_and_line_texts, "retype_reference_and_line_texts"},
    {21, remove_line_text_leftover, "remove_line_text_leftover"},
    {22, add_line_flags, "add_line_flags"},
    {23, record_data_step, "record_data_step"},
    {24, recreate_line_detail_memo, "recreate_line_detail_memo"},
};

}  // namespace

std::span<const rc::Block> design_blocks() { return kBlocks; }

}  // namespace zq::design
