// Category variants of update-data tables: a table such as T330 can exist as
// T330_0, T330_1, T330_3 and T330_4. Each block that reads one names a fixed
// rule; the installation category picks the suffix under that rule.
#pragma once

#include <string>

namespace zq::rc {

struct RunContext;

enum class SuffixRule {
  r1_0,      // "_1"/"_0"
  r1_4_0,    // "_1"/"_4"/"_0"
  r1_3_4_0,  // "_1"/"_3"/"_4"/"_0"
  r3_0,      // "_3"/"_0"
  r0,        // always "_0"
};

// Category 1 takes "_1", categories 3, 9, 15 and 18 take "_3", category 4
// takes "_4", each only where the rule has that variant; every other case
// takes "_0" (so does an unresolved category 5).
std::string template_suffix(int category, SuffixRule rule);
std::string template_suffix(const RunContext& ctx, SuffixRule rule);

}  // namespace zq::rc
