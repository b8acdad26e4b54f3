// The code fields of a code table (A003, A010, A011, A012, A015) retyped to
// the definitions of its template, values kept. The standard and the user
// database each have a family of such tables and retype them the same way.
#pragma once

#include <string>

#include "platform/db/database.h"

namespace zq::rc {

enum class CodeTableForm {
  // Every code field retyped; Key03 and Key04 made again from the template.
  indexed,
  // Every code field retyped; the table's indexes stay.
  plain,
  // A003 keeps its definition and gets an empty twin A003W, which a later
  // step removes; the other four are retyped.
  twin_a003,
};

// Fails, naming the field, when the table or its template lacks one of the
// fields it retypes: each value is copied into a field of the template's
// definition. A field whose values an earlier run left in its "W" field
// alone is resumed from there (resume_retype_w), not missing.
void retype_code_table(db::Database& d, const db::Database& templ, const std::string& table, CodeTableForm form);

}  // namespace zq::rc
