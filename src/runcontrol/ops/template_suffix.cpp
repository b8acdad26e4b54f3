/*
 * Maps an installation category and a block's fixed rule to a table-name suffix, falling back to
 * "_0".
 */
#include "runcontrol/ops/template_suffix.h"

#include "runcontrol/run_context.h"

namespace zq::rc {

// Example: category 4 gives "_4" under r1_3_4_0 but "_0" under r3_0; r0 sets none of the three
// flags, so it always yields "_0".
std::string template_suffix(int category, SuffixRule rule) {
  const bool has1 = rule == SuffixRule::r1_0 || rule == SuffixRule::r1_4_0 ||
                    rule == SuffixRule::r1_3_4_0;
  const bool has3 = rule == SuffixRule::r1_3_4_0 || rule == SuffixRule::r3_0;
  const bool has4 = rule == SuffixRule::r1_4_0 || rule == SuffixRule::r1_3_4_0;
  if (category == 1 && has1) return "_1";
  if ((category == 3 || category == 9 || category == 15 || category == 18) && has3) return "_3";
  if (category == 4 && has4) return "_4";
  return "_0";
}

std::string template_suffix(const RunContext& ctx, SuffixRule rule) {
  return template_suffix(ctx.gintkub, rule);
}

}  // namespace zq::rc
