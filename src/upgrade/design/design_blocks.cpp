// The release history of design-document databases: every version block in
// the order the frame runs it. A database at version v runs every block
// whose threshold lies above v.
#include "upgrade/design/design_blocks.h"
#include "upgrade/design/design_blocks_late.h"
#include "upgrade/design/design_upgrade.h"

namespace zq::design {

namespace {

const rc::Block kBlocks[] = {
    ZQ_BLOCK(2, fraction_rates_code_notes_and_labour_corrections),
    ZQ_BLOCK(3, round_rates_and_add_line_flag),
    ZQ_BLOCK(4, document_unit_lists_and_dates),
    ZQ_BLOCK(5, renumber_document_categories),
    ZQ_BLOCK(6, code_conversion_and_note_separator),
    ZQ_BLOCK(7, retype_document_names_and_add_rates),
    ZQ_BLOCK(8, hierarchy_links_and_settings_texts),
    ZQ_BLOCK(9, drop_document_list_caches),
    ZQ_BLOCK(10, reference_indexes_and_document_settings),
    ZQ_BLOCK(11, fixed_document_settings),
    ZQ_BLOCK(12, document_flag_and_line_text_types),
    ZQ_BLOCK(13, drop_document_list_caches),
    // Blocks v<14 to v<24 follow here, in release order.
    ZQ_BLOCK(14, align_dedicated_names_with_standard),
    ZQ_BLOCK(15, convert_codes_and_add_hierarchy_flags),
    ZQ_BLOCK(16, add_document_and_rounding_settings),
    ZQ_BLOCK(17, migrate_hierarchy_codes),
    ZQ_BLOCK(18, set_monthly_rate_text),
    ZQ_BLOCK(19, add_line_amount_fields),
    ZQ_BLOCK(20, retype_reference_and_line_texts),
    ZQ_BLOCK(21, remove_line_text_leftover),
    ZQ_BLOCK(22, add_line_flags),
    ZQ_BLOCK(23, record_data_step),
    ZQ_BLOCK(24, recreate_line_detail_memo),
};

}  // namespace

std::span<const rc::Block> design_blocks() { return kBlocks; }

}  // namespace zq::design
