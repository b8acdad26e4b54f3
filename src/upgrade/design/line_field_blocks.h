// What blocks v<19 and v<22 share: numbered fields of the document lines
// T040 added from the template where missing and set to 0 in every row.
#pragma once

#include <string_view>

namespace zq::rc {
class UpgradeContext;
}  // namespace zq::rc

namespace zq::design {

// Adds the template fields of T040 from `first` to `last` (an inclusive name
// range, e.g. "C060".."C065") that the table lacks, sets every field of the
// numbered group to 0 in every row, drops the caches of T040. Nothing when
// the database has no T040. Asks for a compaction either way.
void add_zeroed_line_fields(rc::UpgradeContext& u, std::string_view first, std::string_view last);

}  // namespace zq::design
