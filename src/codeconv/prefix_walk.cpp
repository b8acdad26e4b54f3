#include "codeconv/prefix_walk.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "codeconv/conversion_run.h"
#include "codeconv/field_read.h"
#include "codeconv/row_tracker.h"

namespace zq::codeconv {

namespace {

// Whether `code` lies in the index range of codes that begin with `prefix`:
// the index compares ASCII letters without case.
bool in_prefix_range(const std::string& code, char prefix) {
  if (code.empty()) return false;
  const auto c = static_cast<unsigned char>(code.front());
  return std::toupper(c) == std::toupper(static_cast<unsigned char>(prefix));
}

std::vector<db::Value> with(std::vector<db::Value> key, const db::Value& v) {
  key.push_back(v);
  return key;
}

}  // namespace

void prefix_walk(ConversionRun& run, db::Recordset& rs, const PrefixWalk& walk) {
  const bool across = walk.across_groups && walk.group_fields.size() == 1;
  const db::Value prefix(std::string(1, run.prefix()));
  RowTracker tracker(run, rs, walk.rule);

  std::vector<db::Value> group = walk.group;
  std::vector<db::Value> key = with(group, prefix);
  const char* op = ">";
  for (;;) {
    rs.seek(op, key);
    if (rs.no_match()) return;
    op = ">";

    const std::vector<db::Value> row_group = read_all(rs, walk.group_fields);
    const bool arrived = !all_equal(row_group, group);
    if (arrived) {
      if (!across) return;
      group = required_all(rs, walk.group_fields);
    }
    const db::Value code_value = rs.get(walk.code_field);
    const std::string code = code_value.is_null() && walk.null_code_is_empty
                                 ? std::string()
                                 : required_text(rs, walk.code_field);
    if (!in_prefix_range(code, run.prefix())) {
      if (arrived) {
        // The first row of a later group: start that group at its range.
        key = with(group, prefix);
        continue;
      }
      // Past the range of this group.
      if (!across) return;
      const std::int64_t g = group.front().to_int();
      if (g >= std::numeric_limits<std::int32_t>::max()) return;
      key = {db::Value(static_cast<long long>(g + 1))};
      op = ">=";
      continue;
    }
    std::vector<db::Value> next = with(group, db::Value(code));
    for (const auto& v : required_all(rs, walk.rest_fields)) next.push_back(v);
    if (code.front() == run.prefix()) tracker.convert_current();
    key = std::move(next);
  }
}

PrefixWalk reference_table_walk(int group, int generation, bool across_groups) {
  PrefixWalk w;
  w.group_fields = {"L000"};
  w.group = {db::Value(group)};
  w.across_groups = across_groups;
  w.code_field = "A005";
  w.null_code_is_empty = true;
  w.rest_fields = {"D000", "D001", "A000"};
  w.rule.when = {Condition::eq("A006", db::Value("B"))};
  w.rule.fields = {FieldRule{.field = "A005", .test_prefix = true, .extra = zero_mark(generation)}};
  return w;
}

}  // namespace zq::codeconv
