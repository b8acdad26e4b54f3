// The code conversions of the database kinds. Each rewrites the
// unit-price-table codes of the database open in database slot 2 from the
// codes of an older release to those of the next, through the conversion
// table of one generation (0 to 3) in the update-data database, and writes
// one closing record to the update log.
//
// Arguments: `path` is A010 of the records; `table_name` (callers pass an
// empty text) receives the name of each table as the conversion reaches it
// and keeps the last one; `label` is not read. The update-data database is
// left open in database slot 3.
//
// Result: true when the conversion ran to its end. False after a failure: an
// error record naming the table at hand has been written and ctx.run is -1;
// the caller's upgrade must then end as failed (its frame rolls back).
#pragma once

#include <optional>
#include <string>

#include "platform/db/database.h"

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::codeconv {

// Design-document databases: reference tables T014 and T024, the codes of
// T040 and the composite codes of T042.
bool code_update_a(rc::RunContext& ctx, const std::string& path, std::string& table_name,
                   const std::string& label, int generation);

// code_update_a, save that the codes of T040 are left to the caller where
// they would be written in one set-based write without a failure: nothing
// of T040 is written then, and `lines` receives that write
// (Database::map_text_fields), to be made before anything else reads or
// writes the codes of T040. Else `lines` is left empty and the codes are
// written as code_update_a writes them.
bool code_update_a_leaving_lines(rc::RunContext& ctx, const std::string& path, std::string& table_name,
                                 int generation, std::optional<db::TextFieldsMap>& lines);

// Standard databases and the export sets taken from them: what is converted
// depends on the label of the database at hand (ctx.gstrname); see
// price_conversion.h.
bool code_update_b(rc::RunContext& ctx, const std::string& path, std::string& table_name,
                   const std::string& label, int generation);

// User databases and their export sets: the conversion of code_update_b over
// the user tables.
bool code_update_c(rc::RunContext& ctx, const std::string& path, std::string& table_name,
                   const std::string& label, int generation);

// Learning databases: the composite codes of T352.
bool code_update_d(rc::RunContext& ctx, const std::string& path, std::string& table_name,
                   const std::string& label, int generation);

}  // namespace zq::codeconv
