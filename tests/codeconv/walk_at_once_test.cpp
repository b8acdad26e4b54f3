// Every walk done in one set-based write where it can gives what the walk
// row by row gives: on random tables full of what makes a walk go its own
// way (codes of mixed case, equal keys, Nulls, groups told apart by case,
// types out of range, codes that move a row, new codes that do not fit), the
// rows, warnings, records and outcome of the two ways agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "codeconv/code_shape.h"
#include "codeconv/conversion_run.h"
#include "codeconv/grouped_walk.h"
#include "codeconv/prefix_walk.h"
#include "codeconv/sequential_walk.h"
#include "conversion_fixture.h"

namespace zq::codeconv {
namespace {

using namespace testing;  // the conversion fixture and its table builders

// Its message lands in every closing record, which convert() compares between the two ways.
constexpr ProcedureInfo kProbe{"probe", 99, "probe done"};

using Rng = std::mt19937;

// Whether the tables made now hold Nulls: without them more walks go at
// once.
bool with_nulls = true;

// One of `options`, now and then Null.
Json one_of(Rng& rng, const std::vector<Json>& options, int null_percent = 3) {
  // The Null draw is made only while with_nulls is set, so switching the flag shifts every later
  // draw of a seed, not just the Nulls. With null_percent 3, draws 0 to 2 of 100 give Null.
  if (with_nulls && static_cast<int>(rng() % 100) < null_percent) return nullptr;
  // Repeated options weight the pick: {0, 1, 1, 1, 2} gives 1 three times in five.
  return options[rng() % options.size()];
}

// Codes with lower-case twins (B1 and b1, S1 and s1) and codes that start others (B before B1 and
// BB1, S1 before S12). They serve both as old codes in tables and as keys of the random conversion
// tables.
const std::vector<Json> kCodes = {"B1", "B2", "b1", "B7", "S1", "S12", "s1", "X1", "B", "", "C1", "BB1"};

// A code in a field of `shape`: a head (sometimes too short) and a code.
Json shaped_code(Rng& rng, CodeShape shape) {
  // Heads in upper and lower case plus ones a character or more too short: KLM for six, XY for
  // three.
  static const std::vector<std::string> heads6 = {"KLMNPQ", "klmnpq", "KLM"};
  static const std::vector<std::string> heads3 = {"XYZ", "XY"};
  std::string head;
  if (shape == CodeShape::kHead6) head = heads6[rng() % heads6.size()];
  // Shapes other than these two get no head.
  if (shape == CodeShape::kHead3) head = heads3[rng() % heads3.size()];
  // The head is drawn before the code. A Null code makes the whole field Null, head included;
  // kHead3 with XYZ and B1 gives XYZB1.
  Json code = one_of(rng, kCodes);
  if (code.is_null()) return nullptr;
  return head + code.get<std::string>();
}

// Twelve characters that accept zero-length text. A six-character head plus the new code
// LONGCODE123 would need 17.
Json code_field(const char* name) { return {{"name", name}, {"type", "Text"}, {"size", 12}, {"allow_zero_length", true}}; }

// Every table gets a Long ID as its first field and a unique PK index on it. convert() reads rows
// by PK, so both ways are compared in one order whatever keys a walk rewrites.
Json table(const char* name, std::vector<Json> fields, std::vector<Json> indexes, Json rows) {
  fields.insert(fields.begin(), typed_field("ID", "Long"));
  indexes.push_back(index("PK", {"ID"}, true));
  return {{"name", name}, {"fields", fields}, {"indexes", indexes}, {"rows", std::move(rows)}};
}

// Used where rows_of() gets the same fields as its key.
Json unique_index(const char* name, std::vector<std::string> fields) {
  Json ix = index(name, std::move(fields));
  ix["unique"] = true;
  return ix;
}

// `count` rows made by `make` (a row without its ID), numbered from 1. With
// `key` (positions in the row), rows whose key equals an earlier row's (texts
// without case, Nulls alike) are left out.
Json rows_of(Rng& rng, int count, const std::function<Json(Rng&)>& make, const std::vector<std::size_t>& key = {}) {
  Json rows = Json::array();
  std::set<std::string> keys;
  for (int i = 0; i < count; ++i) {
    Json row = make(rng);
    if (!key.empty()) {
      std::string k;
      for (std::size_t at : key) {
        // dump() writes Null as null and texts in quotes. After lowering, "B1" and "b1" meet and
        // two Nulls meet, while the "|" joins keep the parts apart.
        std::string part = row[at].dump();
        for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        k += part + "|";
      }
      // A duplicate is skipped, so fewer than count rows may come out.
      if (!keys.insert(k).second) continue;
    }
    // IDs follow the kept rows and have no gaps: if the third draw is dropped, the fourth gets ID
    // 3.
    row.insert(row.begin(), static_cast<int>(rows.size()) + 1);
    rows.push_back(row);
  }
  return rows;
}

// One kind of walk: a name the hand-made cases look it up by, a maker of random tables for it, and
// its runner.
struct Kind {
  const char* name;
  std::function<Json(Rng&)> make_table;
  // Runs the walk, at once where it can or row by row.
  std::function<void(ConversionRun&, bool at_once)> walk;
};

template <typename Walk>
std::function<void(ConversionRun&, bool)> walking(const char* table, const char* index_name,
                                                  std::function<Walk(ConversionRun&)> make,
                                                  void (*at_once)(ConversionRun&, db::Recordset&, const Walk&),
                                                  void (*by_rows)(ConversionRun&, db::Recordset&, const Walk&)) {
  // Enters the table and builds the Walk for this run. It walks the table opened in kTableSlot on
  // the given index, then closes the slot. Both ways get a Walk built alike, so only the walk
  // function differs.
  return [=](ConversionRun& run, bool once) {
    run.enter_table(table);
    const Walk w = make(run);
    (once ? at_once : by_rows)(run, run.open_table(kTableSlot, table, index_name), w);
    run.close_slot(kTableSlot);
  };
}

// Both Date fields draw from these two values, so equal and differing dates both occur.
const std::vector<Json> kDates = {"2014/01/01 00:00:00", "2015/04/01 00:00:00"};

// Shared by the random kind and the hand-made case. Key00 is not unique, so equal keys may occur,
// and M010 is the only code field.
Json chosen_types_table(Json rows) {
  return table("T153",
               {typed_field("L000", "Long"), text_field("A000"), typed_field("I000", "Integer"),
                typed_field("L010", "Long"), typed_field("L003", "Long"), typed_field("L011", "Long"),
                code_field("M010")},
               {index("Key00", {"L000", "A000", "I000", "L010", "L003", "L011"})}, std::move(rows));
}

// Walked by both reference kinds, with A005 as the code field and Key02 ordering by L000, A005,
// the two dates and A000.
Json reference_table(Json rows) {
  return table("T014",
               {typed_field("L000", "Long"), code_field("A005"), text_field("A006"), text_field("A007"),
                typed_field("D000", "Date"), typed_field("D001", "Date"), text_field("A000")},
               {index("Key02", {"L000", "A005", "D000", "D001", "A000"})}, std::move(rows));
}

// The draws of each random table reach just below and above the range, level or group its walk
// takes, and mix case in texts that a group or condition compares.
std::vector<Kind> kinds() {
  std::vector<Kind> out;
  out.push_back({"composite codes (T042)",
                 [](Rng& rng) {
                   return table("T042",
                                {typed_field("L000", "Long"), typed_field("L001", "Long"), typed_field("L002", "Long"),
                                 typed_field("I000", "Integer"), code_field("A001"), code_field("A010")},
                                {unique_index("Key00", {"L000", "L001", "L002", "I000", "A001"})},
                                rows_of(
                                    rng, 10 + static_cast<int>(rng() % 40),
                                    [](Rng& r) {
                                      // Types 0 and 2 lie on either side of the single type 1 the
                                      // walk converts. Key positions 0 to 4 are the fields of the
                                      // unique Key00.
                                      return Json{one_of(r, {1, 2}, 2), one_of(r, {1, 2}, 2), one_of(r, {1, 2, 3}, 2),
                                                  one_of(r, {0, 1, 1, 1, 2}, 4), shaped_code(r, CodeShape::kHead6),
                                                  shaped_code(r, CodeShape::kHead3)};
                                    },
                                    {0, 1, 2, 3, 4}));
                 },
                 walking<GroupedWalk>(
                     "T042", "Key00",
                     [](ConversionRun&) {
                       // Groups by the three Long fields and converts type 1 only. Both code
                       // fields, with their six- and three-character heads, are tested by prefix,
                       // and warnings carry number 10 with rs(2)(*i000*).
                       GroupedWalk w;
                       w.group_fields = {"L000", "L001", "L002"};
                       w.type_field = "I000";
                       w.low = w.high = 1;
                       w.rest_fields = {"A001"};
                       w.warning_number = 10;
                       w.warning_expression = "rs(2)(*i000*)";
                       w.rule.fields = {
                           FieldRule{.field = "A001", .shape = CodeShape::kHead6, .test_prefix = true},
                           FieldRule{.field = "A010", .shape = CodeShape::kHead3, .test_prefix = true}};
                       return w;
                     },
                     grouped_walk, grouped_walk_row_by_row)});
  out.push_back({"learning codes (T352)",
                 [](Rng& rng) {
                   return table("T352",
                                {typed_field("L000", "Long"), text_field("A000"), typed_field("I000", "Integer"),
                                 text_field("A001"), code_field("A002"), text_field("A003"), code_field("A010")},
                                {unique_index("Key00", {"L000", "A000", "I000", "A001", "A002", "A003"})},
                                rows_of(
                                    rng, 10 + static_cast<int>(rng() % 40),
                                    [](Rng& r) {
                                      // L000 draws 1 and -1 around the level 0. Group names differ
                                      // only in case (g and G, K1 and k1), and so do the rest
                                      // fields.
                                      return Json{one_of(r, {0, 0, 0, 1, -1}, 2), one_of(r, {"g", "G", "h", "K1", "k1"}, 2),
                                                  one_of(r, {0, 1, 1, 2}, 3), one_of(r, {"a", "A", "b"}, 2),
                                                  shaped_code(r, CodeShape::kHead6), one_of(r, {"x", "X"}, 2),
                                                  shaped_code(r, CodeShape::kHead3)};
                                    },
                                    {0, 1, 2, 3, 4, 5}));
                 },
                 walking<GroupedWalk>(
                     "T352", "Key00",
                     [](ConversionRun&) {
                       // Same type range as T042, within groups at level 0, and no test_prefix is
                       // set on A002 or A010.
                       GroupedWalk w;
                       w.group_fields = {"L000", "A000"};
                       w.level = {db::Value(0)};
                       w.type_field = "I000";
                       w.low = w.high = 1;
                       w.rest_fields = {"A001", "A002", "A003"};
                       w.warning_number = 12;
                       w.warning_expression = "rs(2)(*i000*)";
                       w.rule.fields = {FieldRule{.field = "A002", .shape = CodeShape::kHead6},
                                        FieldRule{.field = "A010", .shape = CodeShape::kHead3}};
                       return w;
                     },
                     grouped_walk, grouped_walk_row_by_row)});
  out.push_back({"rows of type 5 (T152)",
                 [](Rng& rng) {
                   return table("T152",
                                {typed_field("L000", "Long"), text_field("A000"), typed_field("I011", "Integer"),
                                 typed_field("L010", "Long"), typed_field("L011", "Long"), typed_field("L003", "Long"),
                                 typed_field("I010", "Integer"), code_field("M011"), code_field("M015"),
                                 code_field("A014")},
                                {index("Key02", {"L000", "A000", "I011", "L010", "L011", "L003"})},
                                rows_of(rng, 10 + static_cast<int>(rng() % 40), [](Rng& r) {
                                  // No key is passed to rows_of(), so equal Key02 keys may repeat.
                                  // Types 3 and 7 fall outside the single type 5, and I010 draws
                                  // -1 against the rule's I010 >= 0.
                                  return Json{one_of(r, {0, 0, 0, 1}, 2),    one_of(r, {"g", "G", "h"}, 2),
                                              one_of(r, {3, 5, 5, 5, 7}, 3), one_of(r, {0, 1}, 2),
                                              one_of(r, {0, 1}, 2),          one_of(r, {0, 1}, 2),
                                              one_of(r, {-1, 0, 1}, 3),      shaped_code(r, CodeShape::kHead3),
                                              shaped_code(r, CodeShape::kHead6), shaped_code(r, CodeShape::kHead6)};
                                }));
                 },
                 walking<GroupedWalk>(
                     "T152", "Key02",
                     [](ConversionRun& run) {
                       // A Null M011 is left as it is. The second code field is A014 for
                       // kZeroingGeneration and M015 for any other.
                       GroupedWalk w;
                       w.group_fields = {"L000", "A000"};
                       w.level = {db::Value(0)};
                       w.type_field = "I011";
                       w.low = w.high = 5;
                       w.rest_fields = {"L010", "L011", "L003"};
                       w.warning_number = 21;
                       w.warning_expression = "rs(2)(*i011*)";
                       w.rule.when = {Condition::ge("I010", db::Value(0))};
                       w.rule.fields = {FieldRule{.field = "M011",
                                                  .shape = CodeShape::kHead3,
                                                  .on_null = FieldRule::OnNull::kLeave},
                                        FieldRule{.field = run.generation() == kZeroingGeneration ? "A014" : "M015",
                                                  .shape = CodeShape::kHead6}};
                       return w;
                     },
                     grouped_walk, grouped_walk_row_by_row)});
  out.push_back({"rows of chosen types (T153)",
                 [](Rng& rng) {
                   return chosen_types_table(rows_of(rng, 10 + static_cast<int>(rng() % 40), [](Rng& r) {
                                  // Types 10 and 60 fall below and above the range 20 to 52. Type
                                  // 30 lies inside the range but is not listed in within.
                                  return Json{one_of(r, {0, 0, 0, 1}, 2),
                                              one_of(r, {"g", "G", "h"}, 2),
                                              one_of(r, {10, 20, 23, 30, 50, 52, 60}, 3),
                                              one_of(r, {0, 1}, 2),
                                              one_of(r, {0, 1}, 2),
                                              one_of(r, {0, 1}, 2),
                                              shaped_code(r, CodeShape::kHead3)};
                                }));
                 },
                 walking<GroupedWalk>(
                     "T153", "Key00",
                     [](ConversionRun& run) {
                       // The rule converts M010 only for types 50 and 52 and, by generation,
                       // either 20 or 23.
                       GroupedWalk w;
                       w.group_fields = {"L000", "A000"};
                       w.level = {db::Value(0)};
                       w.type_field = "I000";
                       w.low = 20;
                       w.high = 52;
                       w.within = {20, 23, 50, 52};
                       w.rest_fields = {"L010", "L003", "L011"};
                       w.warning_number = 22;
                       w.warning_expression = "rs(2)(*i000*)";
                       const int type = run.generation() == kZeroingGeneration ? 20 : 23;
                       w.rule.when = {Condition::in("I000", {db::Value(type), db::Value(50), db::Value(52)})};
                       w.rule.fields = {FieldRule{.field = "M010", .shape = CodeShape::kHead3}};
                       return w;
                     },
                     grouped_walk, grouped_walk_row_by_row)});
  // One random T014 maker is shared by both reference kinds, so they differ only in the walk.
  const auto reference = [](Rng& rng) {
    return reference_table(rows_of(rng, 10 + static_cast<int>(rng() % 40), [](Rng& r) {
                   // A006 mixes B, b and C. The two dates are drawn apart, so D000 may fall after
                   // D001.
                   return Json{one_of(r, {0, 1, 2, -1}, 2), one_of(r, kCodes, 4), one_of(r, {"B", "B", "b", "C"}, 2),
                               one_of(r, {"1", "9"}, 2),    one_of(r, kDates, 2), one_of(r, kDates, 2),
                               one_of(r, {"a", "A"}, 2)};
                 }));
  };
  out.push_back({"reference codes across groups (T014)", reference,
                 walking<PrefixWalk>(
                     "T014", "Key02",
                     [](ConversionRun& run) { return reference_table_walk(0, run.generation(), true); }, prefix_walk,
                     prefix_walk_row_by_row)});
  // Walks the same T014 table as the kind above, with reference_table_walk(1, generation, false).
  out.push_back({"reference codes of one group (T114)", reference,
                 walking<PrefixWalk>(
                     "T014", "Key02",
                     [](ConversionRun& run) { return reference_table_walk(1, run.generation(), false); },
                     prefix_walk, prefix_walk_row_by_row)});
  out.push_back({"tables by code (T150)",
                 [](Rng& rng) {
                   return table("T150",
                                {code_field("A001"), typed_field("L000", "Long"), text_field("A000"),
                                 typed_field("L003", "Long"), text_field("A007")},
                                {index("Key01", {"A001", "L000", "A000", "L003"})},
                                rows_of(rng, 10 + static_cast<int>(rng() % 40), [](Rng& r) {
                                  // The code field leads Key01, so the walk goes in code order;
                                  // L000 draws 1 besides the 0 the rule needs.
                                  return Json{one_of(r, kCodes, 3), one_of(r, {0, 0, 1}, 2), one_of(r, {"a", "A"}, 2),
                                              one_of(r, {0, 1}, 2), one_of(r, {"1"}, 2)};
                                }));
                 },
                 walking<PrefixWalk>(
                     "T150", "Key01",
                     [](ConversionRun& run) {
                       // Converts A001 by prefix in rows with L000 0, with extra taken from
                       // zero_mark() for the generation.
                       PrefixWalk w;
                       w.code_field = "A001";
                       w.rest_fields = {"L000", "A000", "L003"};
                       w.rule.when = {Condition::eq("L000", db::Value(0))};
                       w.rule.fields = {FieldRule{
                           .field = "A001", .test_prefix = true, .extra = zero_mark(run.generation())}};
                       return w;
                     },
                     prefix_walk, prefix_walk_row_by_row)});
  out.push_back({"name tables (T156)",
                 [](Rng& rng) {
                   return table("T156",
                                {typed_field("L000", "Long"), code_field("A010"), typed_field("L001", "Long"),
                                 typed_field("D000", "Date"), typed_field("D001", "Date"), typed_field("L004", "Long"),
                                 text_field("A006"), text_field("A007")},
                                {index("Key02", {"L000", "A010", "L001", "D000", "D001"})},
                                rows_of(rng, 10 + static_cast<int>(rng() % 40), [](Rng& r) {
                                  // A006 draws b beside the B the rule compares with, and L004
                                  // draws 0 beside the 1 it needs.
                                  return Json{one_of(r, {0, 1}, 2),    one_of(r, kCodes, 3),
                                              one_of(r, {0, 1}, 2),    one_of(r, kDates, 2),
                                              one_of(r, kDates, 2),    one_of(r, {1, 1, 0}, 2),
                                              one_of(r, {"B", "b"}, 2), one_of(r, {"1"}, 2)};
                                }));
                 },
                 walking<PrefixWalk>(
                     "T156", "Key02",
                     [](ConversionRun& run) {
                       // Walks only group L000 0 by its A010 code.
                       PrefixWalk w;
                       w.group_fields = {"L000"};
                       w.group = {db::Value(0)};
                       w.code_field = "A010";
                       w.rest_fields = {"L001", "D000", "D001"};
                       w.rule.when = {Condition::eq("L004", db::Value(1)), Condition::eq("A006", db::Value("B"))};
                       w.rule.fields = {FieldRule{
                           .field = "A010", .test_prefix = true, .extra = zero_mark(run.generation())}};
                       return w;
                     },
                     prefix_walk, prefix_walk_row_by_row)});
  out.push_back({"lines of a settings row (T040)",
                 [](Rng& rng) {
                   return table("T040",
                                {typed_field("L000", "Long"), typed_field("L001", "Long"), typed_field("L002", "Long"),
                                 code_field("A001"), code_field("A004"), text_field("A007")},
                                {index("Key02", {"L000", "L001", "A004", "L002"})},
                                rows_of(rng, 10 + static_cast<int>(rng() % 40), [](Rng& r) {
                                  // L000 and L001 draw 2 at times, outside the group 1, 1 the walk
                                  // takes.
                                  return Json{one_of(r, {1, 1, 2}, 2), one_of(r, {1, 1, 2}, 2), one_of(r, {1, 2, 3}, 2),
                                              one_of(r, kCodes, 3),    one_of(r, kCodes, 3),    one_of(r, {"1"}, 2)};
                                }));
                 },
                 walking<PrefixWalk>(
                     "T040", "Key02",
                     [](ConversionRun& run) {
                       // A004 follows L001 in Key02, so within the group the walk goes by code.
                       // A001 is listed in also_set.
                       PrefixWalk w;
                       w.group_fields = {"L000", "L001"};
                       w.group = {db::Value(1), db::Value(1)};
                       w.code_field = "A004";
                       w.rest_fields = {"L002"};
                       w.rule.fields = {FieldRule{.field = "A004",
                                                  .test_prefix = true,
                                                  .also_set = {"A001"},
                                                  .extra = zero_mark(run.generation())}};
                       return w;
                     },
                     prefix_walk, prefix_walk_row_by_row)});
  out.push_back({"lines of group 0 (T151)",
                 [](Rng& rng) {
                   return table("T151",
                                {typed_field("L000", "Long"), text_field("A000"), typed_field("L003", "Long"),
                                 typed_field("I000", "Integer"), typed_field("I001", "Integer"),
                                 typed_field("L004", "Long"), code_field("M010")},
                                {unique_index("Key00", {"L000", "A000", "L003", "I000", "I001", "L004"})},
                                rows_of(
                                    rng, 10 + static_cast<int>(rng() % 40),
                                    [](Rng& r) {
                                      // L000 draws -1 and 1 around 0, and I000 and L004 draw
                                      // values that fail the rule. Key positions 0 to 5 are the
                                      // unique Key00.
                                      return Json{one_of(r, {0, 0, 1, -1}, 2), one_of(r, {"a", "A", "b"}, 2),
                                                  one_of(r, {0, 1}, 2),        one_of(r, {1, 1, 2}, 2),
                                                  one_of(r, {0, 1}, 2),        one_of(r, {0, 0, 1}, 2),
                                                  shaped_code(r, CodeShape::kHead3)};
                                    },
                                    {0, 1, 2, 3, 4, 5}));
                 },
                 walking<SequentialWalk>(
                     "T151", "Key00",
                     [](ConversionRun&) {
                       // Starts at L000 0 and goes on while L000 stays 0.
                       SequentialWalk w;
                       w.start = {db::Value(0)};
                       w.while_holds = Condition::eq("L000", db::Value(0));
                       w.rule.when = {Condition::eq("I000", db::Value(1)), Condition::eq("L004", db::Value(0))};
                       w.rule.fields = {FieldRule{.field = "M010", .shape = CodeShape::kHead3}};
                       return w;
                     },
                     sequential_walk, sequential_walk_row_by_row)});
  return out;
}

// Runs a kind both ways on separate files built from one table description and compares all that
// each run leaves.
class WalkAtOnce : public ConversionTest {
 protected:
  // What one run leaves: its return value, ctx->run afterwards, the rows in PK order, the new
  // warning boxes, and the new closing records flattened to a011|i001|m010|m011.
  struct Outcome {
    bool converted = false;
    long run = 0;
    Rows rows;
    std::vector<std::string> warnings;
    std::vector<std::string> records;
  };

  // The conversion table of `generation` in ZQW.mdb holds `codes`.
  void set_codes(int generation, const Pairs& codes) {
    // Replaces the rows of H00 plus the generation in ZQW.mdb; generation 1 gives H001.
    db::Database zqw = ctx->ws.open_database(folder + "ZQW.mdb", false, false, "upw");
    const std::string h = "H00" + std::to_string(generation);
    zqw.delete_rows(h);
    db::Recordset rs = zqw.open_recordset(h);
    // Each pair's first code goes to A000 and its second to A004.
    for (const auto& [from, to] : codes) {
      rs.add_new();
      rs.set("A000", db::Value(from));
      rs.set("A004", db::Value(to));
      rs.update();
    }
  }

  // A conversion table of random codes for `generation`, in ZQW.mdb.
  void random_codes(Rng& rng, int generation) {
    // New codes include ones also drawn as old codes (B1, B2, B7, S1), a lower-case one, and
    // LONGCODE123, which with a six-character head exceeds the 12-character code fields.
    static const std::vector<Json> news = {"B1", "B7", "S1", "N5", "b2", "LONGCODE123", "B2"};
    db::Database zqw = ctx->ws.open_database(folder + "ZQW.mdb", false, false, "upw");
    const std::string h = "H00" + std::to_string(generation);
    zqw.delete_rows(h);
    db::Recordset rs = zqw.open_recordset(h);
    std::set<std::string> keys;
    // Zero to six draws, so the table may end up empty, as with set_codes() given no pairs.
    const int count = static_cast<int>(rng() % 7);
    for (int i = 0; i < count; ++i) {
      const Json key = kCodes[rng() % kCodes.size()];
      std::string folded = key.get<std::string>();
      // Old codes are folded to lower case before the duplicate check, so B1 and b1 never both
      // become keys. A skipped draw makes no value draw.
      for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!keys.insert(folded).second) continue;
      rs.add_new();
      rs.set("A000", db::Value(key.get<std::string>()));
      // A Null new code is stored as a Null value, at most 4 times in 100 and only while
      // with_nulls is set.
      const Json value = one_of(rng, news, 4);
      rs.set("A004", value.is_null() ? db::Value() : db::Value(value.get<std::string>()));
      rs.update();
    }
  }

  // Rebuilds the table in `file` from its description and opens it as database slot 2. Then it
  // runs the kind's walk under run_conversion and gathers the outcome.
  Outcome convert(const std::string& file, const Json& description, int generation, const Kind& kind, bool at_once) {
    std::filesystem::remove(file);
    db::create_database_from_json(ctx->ws, file, Json{{"tables", {description}}});
    ctx->db[2] = ctx->ws.open_database(file);
    const std::size_t boxes = ui.boxes().size();
    const std::size_t records = log_rows().size();
    // A known starting value, so whatever the run writes to ctx->run shows in Outcome::run.
    ctx->run = 5;
    std::string table_name;
    Outcome out;
    out.converted = run_conversion(*ctx, kProbe, "target", table_name, generation,
                                   [&](ConversionRun& run) { kind.walk(run, at_once); });
    out.run = ctx->run;
    std::vector<std::string> fields;
    // Field names come from the description, led by the ID that table() put first.
    for (const Json& f : description["fields"]) fields.push_back(f["name"].get<std::string>());
    out.rows = rows(description["name"].get<std::string>(), "PK", fields);
    for (std::size_t i = boxes; i < ui.boxes().size(); ++i) out.warnings.push_back(ui.boxes()[i].text);
    const auto log = log_rows();
    for (std::size_t i = records; i < log.size(); ++i) {
      out.records.push_back(log[i].a011 + "|" + std::to_string(log[i].i001) + "|" + log[i].m010 + "|" + log[i].m011);
    }
    ctx->db[2].close();
    return out;
  }

  // The walk of `kind` over the table `description`, at once where it can
  // and row by row, gives the same outcome.
  void expect_same_as_row_by_row(const Kind& kind, const Json& description, int generation) {
    // Row by row first, each way on its own file, so neither run meets the other's writes.
    const Outcome by_rows = convert(folder + "rows.mdb", description, generation, kind, false);
    const Outcome at_once = convert(folder + "once.mdb", description, generation, kind, true);
    EXPECT_EQ(at_once.converted, by_rows.converted);
    EXPECT_EQ(at_once.run, by_rows.run);
    EXPECT_EQ(at_once.rows, by_rows.rows);
    EXPECT_EQ(at_once.warnings, by_rows.warnings);
    EXPECT_EQ(at_once.records, by_rows.records);
  }
};

TEST_F(WalkAtOnce, GivesWhatTheWalkRowByRowGivesWhereRowsOfOtherTypesOrMovedRowsSteerIt) {
  make_update_db({});
  const std::string d = kDates[0].get<std::string>();
  struct Case {
    const char* what;
    const char* kind;
    Pairs codes;
    Json table;
  };
  // The T153 rows all hold XYZB1 and the pair B1 to B2 applies, so every row the walk converts
  // shows as XYZB2. The T014 rows differ only in ID and A005.
  const std::vector<Case> cases = {
      // The row of B1 takes the key of the row of B7 added before it, which
      // the walk then meets first and takes for the row it moved.
      {"a converted row moves onto a key ahead",
       "reference codes across groups (T014)",
       {{"B1", "B7"}, {"B7", "B2"}},
       reference_table({{1, 0, "B7", "B", "1", d, d, "a"}, {2, 0, "B1", "B", "1", d, d, "a"}})},
      {"the same, the row ahead added after it",
       "reference codes across groups (T014)",
       {{"B1", "B7"}, {"B7", "B2"}},
       reference_table({{1, 0, "B1", "B", "1", d, d, "a"}, {2, 0, "B7", "B", "1", d, d, "a"}})},
      // A group starting below the range is sought at the range; a type of
      // the range not chosen then passes the group; starting the group, it
      // is passed over alone.
      {"types of the range not chosen",
       "rows of chosen types (T153)",
       {{"B1", "B2"}},
       chosen_types_table({{1, 0, "g", 23, 0, 0, 0, "XYZB1"},
                           {2, 0, "h", 10, 0, 0, 0, "XYZB1"},
                           {3, 0, "h", 30, 0, 0, 0, "XYZB1"},
                           {4, 0, "h", 50, 0, 0, 0, "XYZB1"},
                           {5, 0, "k", 30, 0, 0, 0, "XYZB1"},
                           {6, 0, "k", 52, 0, 0, 0, "XYZB1"},
                           {7, 0, "m", 30, 0, 0, 0, "XYZB1"},
                           {8, 0, "m", 30, 1, 0, 0, "XYZB1"},
                           {9, 0, "m", 50, 0, 0, 0, "XYZB1"}})},
  };
  const std::vector<Kind> all = kinds();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Looks the kind up by name; the assertion stops a case whose name matches no kind.
    const auto kind = std::find_if(all.begin(), all.end(), [&](const Kind& k) { return std::string(k.name) == c.kind; });
    ASSERT_NE(kind, all.end());
    set_codes(1, c.codes);
    const Outcome by_rows = convert(folder + "rows.mdb", c.table, 1, *kind, false);
    const Outcome at_once = convert(folder + "once.mdb", c.table, 1, *kind, true);
    // Checks the row-by-row walk succeeds; ctx->run is not compared in this test.
    EXPECT_TRUE(by_rows.converted);
    EXPECT_EQ(at_once.converted, by_rows.converted);
    EXPECT_EQ(at_once.rows, by_rows.rows);
    EXPECT_EQ(at_once.warnings, by_rows.warnings);
    EXPECT_EQ(at_once.records, by_rows.records);
  }
}

// Thirty seeds for each kind, each giving its own conversion table and random table.
TEST_F(WalkAtOnce, GivesWhatTheWalkRowByRowGives) {
  make_update_db({});
  for (const Kind& kind : kinds()) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE(std::string(kind.name) + ", seed " + std::to_string(seed));
      Rng rng(seed);
      // Generation 3 for seeds 3, 6, ... 30 and 1 for the rest; with_nulls holds on even seeds.
      const int generation = seed % 3 == 0 ? 3 : 1;
      with_nulls = seed % 2 == 0;
      // The codes are drawn from rng before the table, so both depend on the seed.
      random_codes(rng, generation);
      expect_same_as_row_by_row(kind, kind.make_table(rng), generation);
    }
  }
}

// Without a code no row converts, but where a walk meets a Null it needs it
// still fails or warns there.
TEST_F(WalkAtOnce, WithoutACodeGivesWhatTheWalkRowByRowGives) {
  // Tables hold Nulls on every seed but 4, 8, ... 24.
  make_update_db({});
  for (const Kind& kind : kinds()) {
    for (unsigned seed = 1; seed <= 24; ++seed) {
      SCOPED_TRACE(std::string(kind.name) + ", seed " + std::to_string(seed));
      Rng rng(seed);
      const int generation = seed % 3 == 0 ? 3 : 1;
      with_nulls = seed % 4 != 0;
      // Emptying the conversion table means no row converts.
      set_codes(generation, {});
      expect_same_as_row_by_row(kind, kind.make_table(rng), generation);
    }
  }
  // with_nulls is a global shared across tests; this puts back the true it started with.
  with_nulls = true;
}

}  // namespace
}  // namespace zq::codeconv
