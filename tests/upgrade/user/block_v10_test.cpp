// Block 10 of the user first stage: T230 and T231 fields, numeric names in
// the formula texts of the T250 and T260 families, T286 rows of the "2010"
// report forms.
#include "upgrade/user/block_v10.h"

#include <filesystem>
#include <string_view>

#include "platform/db/recordset.h"
#include "runcontrol/ops/schema_ops.h"
#include "user_fixture.h"

namespace zq::user::testing {
namespace {

using Strings = std::vector<std::string>;

// --- enclosing a name in a text ---

struct EncloseCase {
  const char* name;
  const char* before;
  const char* after;  // nullptr: unchanged
};

// Each case runs enclose_name once and checks both the text and the changed flag, then runs it
// again on the result to prove the output is stable. The cases show that only the start or end of
// the text, a space, a comma or an ASCII parenthesis bound a whole token. A plus sign, letters,
// digits, a tab, a newline, full-width parentheses and the ｢｣ marks all leave "12" untouched.
TEST(EncloseNameTest, WholeTokensOnlyGetTheirMarks) {
  const EncloseCase cases[] = {
      {"12", "12", "｢12｣"},
      {"12", "12 + 3", "｢12｣ + 3"},
      {"12", "(12)", "(｢12｣)"},
      {"12", "X(1,12)", "X(1,｢12｣)"},
      {"12", "12,12", "｢12｣,｢12｣"},
      {"12", "12 12", "｢12｣ ｢12｣"},
      {"12", "12 \r\n3", "｢12｣ \r\n3"},
      {"12", "幅*(12)", "幅*(｢12｣)"},
      {"12", "12+3", nullptr},
      {"12", "112", nullptr},
      {"12", "12A", nullptr},
      {"12", "A12", nullptr},
      {"12", "1212", nullptr},
      {"12", "｢12｣", nullptr},
      {"12", "（12）", nullptr},
      {"12", "12\n", nullptr},
      {"12", "\t12", nullptr},
      {"12", "", nullptr},
      {"1", "1 12 1", "｢1｣ 12 ｢1｣"},
      // A character of the previous occurrence separates nothing.
      {"1,", "1,1,", nullptr},
      {",1", ",1,1", "｢,1｣,1"},
  };
  // A case with a null after expects the text back unchanged and the flag false.
  for (const EncloseCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.before);
    // The flag starts true, so an unchanged text proves that the function clears it rather than
    // leaving it as it was.
    bool changed = true;
    const std::string out = enclose_name(c.before, c.name, changed);
    EXPECT_EQ(out, c.after != nullptr ? c.after : c.before);
    EXPECT_EQ(changed, c.after != nullptr);
    // Enclosed texts stay as they are.
    bool again = true;
    // A second pass must find every name already enclosed: nothing changes and the flag goes
    // false.
    EXPECT_EQ(enclose_name(out, c.name, again), out);
    EXPECT_FALSE(again);
  }
}

// The accepted names show an optional sign, digits and at most one decimal point, which may lead
// or trail. Empty text, exponents, spaces, full-width digits, thousands commas, a lone sign or
// point, and two points are all rejected.
TEST(EncloseNameTest, NumericNames) {
  for (const char* yes : {"12", "3.5", "-1", "+7", ".5", "12."}) EXPECT_TRUE(numeric_name(yes)) << yes;
  for (const char* no : {"", "幅", "12A", "1E5", " 12", "1.2.3", "-", ".", "１２", "1,000"}) {
    EXPECT_FALSE(numeric_name(no)) << no;
  }
}

// --- the block on a user database ---

Json field_json(const std::string& name, const std::string& type, int size = 0) {
  // The size is set only when positive, so numeric fields carry none.
  Json f{{"name", name}, {"type", type}};
  if (size > 0) f["size"] = size;
  // Text and Memo fields get allow_zero_length, so rows in the tests can hold "" as well as Null.
  if (type == "Text" || type == "Memo") f["allow_zero_length"] = true;
  return f;
}

Json key(const std::string& name, const Strings& fields, bool primary = true) {
  // A primary key is also unique; passing false gives a plain, non-unique index such as Key02.
  return Json{{"name", name}, {"fields", fields}, {"primary", primary}, {"unique", primary}};
}

class BlockTenTest : public UserTest {
 protected:
  // The first stage from version 9: block 10 alone, then version 10.
  bool run_stage() {
    // The database is rebuilt from the `user` description at version 9 on every call, so each edit
    // to `user` must come before this. A second call starts again from the edited description, not
    // from the converted file.
    make_user(9);
    return data_update_c_v10(*ctx, path, "T254", kUserLabel, work);
  }

  void set_table(const std::string& name, const Json& fields, const Json& indexes, const Json& rows) {
    // The old entry is dropped first, so a table name appears only once in the description.
    drop_table(name);
    user["tables"].push_back({{"name", name}, {"fields", fields}, {"indexes", indexes}, {"rows", rows}});
  }

  // The families in the shape the block reads them; no rows.
  void make_families() {
    // The code tables T254 and T264 are keyed by (L000, A000).
    const Json code_fields = {field_json("L000", "Long"), field_json("A000", "Text", 50)};
    const Json code_key = {key("Key00", {"L000", "A000"})};
    // The "0" tables carry the formula memo fields M010 to M022 and are keyed on (L000, A000,
    // L003).
    Json zero = {field_json("L000", "Long"), field_json("A000", "Text", 50), field_json("L003", "Long")};
    for (const char* m : {"M010", "M011", "M012", "M013", "M014", "M015", "M020", "M022"}) {
      zero.push_back(field_json(m, "Memo"));
    }
    const Json zero_key = {key("Key00", {"L000", "A000", "L003"})};
    const Json one = {field_json("L000", "Long"), field_json("A000", "Text", 50), field_json("L003", "Long"),
                      field_json("I000", "Integer"), field_json("I001", "Integer"), field_json("I002", "Integer"),
                      field_json("L004", "Long"), field_json("A003", "Text", 20), field_json("M010", "Memo")};
    const Json one_key = {key("Key00", {"L000", "A000", "L003", "I000", "I001", "I002"})};
    // The "2" tables hold both the name rows (I011 -11 and -12, with the name in A010) and the
    // formula rows of the other kinds.
    Json two = {field_json("L000", "Long"), field_json("A000", "Text", 50), field_json("I011", "Integer"),
                field_json("L010", "Long"), field_json("L011", "Long"), field_json("L003", "Long"),
                field_json("I010", "Integer"), field_json("A010", "Text", 50)};
    for (const char* m : {"M010", "M011", "M012", "M016", "M017", "M018"}) two.push_back(field_json(m, "Memo"));
    const Strings two_fields = {"L000", "A000", "I011", "L010", "L011", "L003"};
    // Key02 repeats Key00's fields as a non-unique index.
    const Json two_keys = {key("Key00", two_fields), key("Key02", two_fields, false)};
    // The prefixes give T254, T250 and T252, then T264, T260 and T262. T251 is made for the T25
    // family alone, so T26 has no "1" table.
    for (const char* p : {"T25", "T26"}) {
      const std::string prefix = p;
      set_table(prefix + "4", code_fields, code_key, Json::array());
      set_table(prefix + "0", zero, zero_key, Json::array());
      set_table(prefix + "2", two, two_keys, Json::array());
    }
    set_table("T251", one, one_key, Json::array());
  }
  // This returns a reference into `user`, so assigning to it replaces the rows that the next
  // run_stage writes.
  Json& rows_of(const std::string& name) { return table(name)["rows"]; }

  static Json code_row(const char* code) { return Json{{"L000", 0}, {"A000", code}}; }
  // A "2" table row: (code, I011, L010, L011, L003, I010, A010) and its memo
  // texts by name.
  static Json two_row(const char* code, int kind, int l010, int l011, int l003, int i010, const Json& a010,
                      const Json& texts = Json::object()) {
    Json r{{"L000", 0}, {"A000", code}, {"I011", kind}, {"L010", l010}, {"L011", l011},
           {"L003", l003}, {"I010", i010}, {"A010", a010}};
    // Text entries are applied after the fixed fields, so a text of the same name overrides one of
    // them.
    for (const auto& t : texts.items()) r[t.key()] = t.value();
    return r;
  }
  static Json zero_row(const char* code, int l003, const Json& texts) {
    Json r{{"L000", 0}, {"A000", code}, {"L003", l003}};
    for (const auto& t : texts.items()) r[t.key()] = t.value();
    return r;
  }
  static Json one_row(int l003, int kind, int i001, int i002, const Json& l004, const Json& texts) {
    // A000 is always K01, so every T251 row belongs to the K01 code.
    Json r{{"L000", 0}, {"A000", "K01"}, {"L003", l003}, {"I000", kind}, {"I001", i001}, {"I002", i002},
           {"L004", l004}};
    for (const auto& t : texts.items()) r[t.key()] = t.value();
    return r;
  }

  // The «K01» family: names "12" (-11) and "1" (-12) of code K01, a
  // non-numeric and a Null name, and the code K02 with the name "7".
  void k01_family() {
    // K01's numeric names are "12" (kind -11) and "1" (kind -12). "幅" and the Null name are there
    // to be skipped. K02's "7" must not reach K01's texts, and K01's names must not reach K02's.
    make_families();
    rows_of("T254") = Json::array({code_row("K01"), code_row("K02")});
    rows_of("T252") = Json::array({
        two_row("K01", -11, 1, 0, 0, 0, "12"),
        two_row("K01", -11, 2, 0, 0, 0, "幅"),
        two_row("K01", -11, 3, 0, 0, 0, nullptr),
        two_row("K01", -12, 1, 0, 0, 0, "1"),
        two_row("K01", 6, 0, 0, 2, -1, nullptr, {{"M010", "12"}}),
        two_row("K01", 6, 0, 1, 2, 0, nullptr,
                {{"M010", "12"}, {"M011", "12"}, {"M012", "1"}, {"M016", "(12)"}, {"M017", "12"}, {"M018", "12 1"}}),
        two_row("K01", 4, 0, 2, 1, 0, nullptr, {{"M010", "12"}, {"M011", "12"}, {"M018", "1"}}),
        two_row("K01", 2, 0, 3, 0, 0, nullptr, {{"M012", "12"}}),
        two_row("K02", -11, 1, 0, 0, 0, "7"),
    });
    // The L003 5 row gives every formula field a text. M015 "12+3" must survive because the plus
    // sign does not bound a token.
    rows_of("T250") = Json::array({
        zero_row("K01", 0, {{"M010", "12"}, {"M012", "12 + 3"}, {"M022", "X(1,12)"}}),
        zero_row("K01", 5, {{"M010", "12"}, {"M013", "1"}, {"M014", "1 12 1"}, {"M015", "12+3"},
                            {"M020", "12"}, {"M022", "12"}}),
        zero_row("K02", 0, {{"M012", "12"}}),
    });
    // At L003 5 the rows vary kind, I001, I002 and L004, so the expectations pin down which keys
    // are converted. The rows at L003 0 and 9 come out unchanged.
    rows_of("T251") = Json::array({
        one_row(5, 1, 0, 0, 1, {{"A003", "12"}}),
        one_row(5, 1, 0, 1, 1, {{"A003", "12"}, {"M010", "12"}}),
        one_row(5, 3, 0, 1, 0, {{"M010", "12"}}),
        one_row(5, 3, 0, 2, nullptr, {{"M010", "12"}}),
        one_row(5, 4, 0, 2, 2, {{"M010", "(1)"}}),
        one_row(5, 5, 0, 6, 0, {{"M010", "12"}}),
        one_row(5, 5, 0, 7, 0, {{"M010", "12"}}),
        one_row(5, 6, 0, 5, 0, {{"M010", "12"}}),
        one_row(5, 6, 0, 6, 0, {{"M010", "12"}}),
        one_row(5, 6, 1, 0, 0, {{"M010", "12"}}),
        one_row(0, 2, 0, 1, 1, {{"M010", "12"}}),
        one_row(9, 2, 0, 1, 1, {{"M010", "12"}}),
    });
    rows_of("T264") = Json::array({code_row("K01")});
    // The T26 family has only the name "12". This shows that its conversion takes names from T262,
    // not from T252.
    rows_of("T262") = Json::array({two_row("K01", -11, 1, 0, 0, 0, "12")});
    // T260's L003 0 row should change M012 only, and its L003 3 row M010 and M013 only.
    rows_of("T260") = Json::array({
        zero_row("K01", 0, {{"M012", "12"}, {"M010", "12"}}),
        zero_row("K01", 3, {{"M010", "12"}, {"M013", "12"}, {"M014", "12"}, {"M022", "12"}}),
    });
  }
};

// For the "2" table, kind 6 converts M010, M012, M016 and M018, leaving M011 and M017. Kind 4
// converts M011 and M018, leaving M010.
TEST_F(BlockTenTest, K01NamesAreEnclosedInTheirCodesFormulaTexts) {
  k01_family();
  // ASSERT stops the test here, so nothing below reads a file that was never converted.
  ASSERT_TRUE(run_stage());
  EXPECT_EQ(version(), 10);
  // L003 0: only M012 and M022; L003 5: every formula field, both names.
  EXPECT_EQ(rows("T250", {"A000", "M010", "M012", "M022"}),
            (Rows{{"K01", "12", "｢12｣ + 3", "X(｢1｣,｢12｣)"}, {"K01", "｢12｣", "<null>", "｢12｣"}, {"K02", "<null>", "12", "<null>"}}));
  EXPECT_EQ(rows("T250", {"M013", "M014", "M015", "M020"})[1], (Strings{"｢1｣", "｢1｣ ｢12｣ ｢1｣", "12+3", "｢12｣"}));
  // T251 of L003 5: kinds 1 to 4 where L004 > 0 (A003 for kind 1), from the
  // group's first row on; kinds 5 and 6 only at their fixed keys.
  EXPECT_EQ(rows("T251", {"L003", "I000", "I002", "A003", "M010"}),
            (Rows{{"0", "2", "1", "<null>", "12"},
                  {"5", "1", "0", "｢12｣", "<null>"},
                  {"5", "1", "1", "｢12｣", "12"},
                  {"5", "3", "1", "<null>", "12"},
                  {"5", "3", "2", "<null>", "12"},
                  {"5", "4", "2", "<null>", "(｢1｣)"},
                  {"5", "5", "6", "<null>", "｢12｣"},
                  {"5", "5", "7", "<null>", "12"},
                  {"5", "6", "5", "<null>", "｢12｣"},
                  {"5", "6", "6", "<null>", "12"},
                  {"5", "6", "0", "<null>", "12"},
                  {"9", "2", "1", "<null>", "12"}}));
  // The "2" table: by kind, only rows with L003 > 0 and I010 >= 0.
  EXPECT_EQ(rows("T252", {"I011", "L011", "M010", "M011", "M012", "M016", "M017", "M018"}),
            (Rows{{"-12", "0", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
                  {"-11", "0", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
                  {"-11", "0", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
                  {"-11", "0", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
                  {"2", "3", "<null>", "<null>", "12", "<null>", "<null>", "<null>"},
                  {"4", "2", "12", "｢12｣", "<null>", "<null>", "<null>", "｢1｣"},
                  {"6", "0", "12", "<null>", "<null>", "<null>", "<null>", "<null>"},
                  {"6", "1", "｢12｣", "12", "｢1｣", "(｢12｣)", "12", "｢12｣ ｢1｣"},
                  {"-11", "0", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"}}));
  // The T260 family: M010 to M013 for L003 not 0, no T261 needed.
  EXPECT_EQ(rows("T260", {"M010", "M012", "M013", "M014", "M022"}),
            (Rows{{"12", "｢12｣", "<null>", "<null>", "<null>"}, {"｢12｣", "<null>", "｢12｣", "12", "12"}}));
}

// Dropping T251 must leave the T250 and T252 texts as written, while the T26 family is still
// converted.
TEST_F(BlockTenTest, WithoutT251TheT250FamilyIsLeftAlone) {
  k01_family();
  drop_table("T251");
  ASSERT_TRUE(run_stage());
  EXPECT_EQ(rows("T250", {"M012"})[0], (Strings{"12 + 3"}));
  // Index 7 in Key00 order is the kind-6 row with L011 1, whose M012 "1" would otherwise become
  // "｢1｣".
  EXPECT_EQ(rows("T252", {"M012"})[7], (Strings{"1"}));
  EXPECT_EQ(rows("T260", {"M012"})[0], (Strings{"｢12｣"}));
}

TEST_F(BlockTenTest, NonNumericNamesChangeNothing) {
  k01_family();
  // With "12" made "12A" and "1" made Null, K01 keeps no numeric name.
  rows_of("T252")[0]["A010"] = "12A";
  rows_of("T252")[3]["A010"] = nullptr;
  // T262's only name becomes non-numeric, so T260 must stay as written too.
  rows_of("T262")[0]["A010"] = "幅";
  ASSERT_TRUE(run_stage());
  // Row 1 is the L003 5 row: its M012 stays Null and its M014 keeps "1 12 1".
  EXPECT_EQ(rows("T250", {"M012", "M014"})[1], (Strings{"<null>", "1 12 1"}));
  EXPECT_EQ(rows("T250", {"M012"})[0], (Strings{"12 + 3"}));
  EXPECT_EQ(rows("T260", {"M012"})[0], (Strings{"12"}));
}

// Each case nulls one numeric or code field. The stage must fail, keep version 9 and add exactly
// one log record. That record names the row by its key fields, shows Null for the emptied one, and
// ends with kRolledBackNote.
TEST_F(BlockTenTest, NullNumbersAndOverlongTextsEndTheStageNamingTheRow) {
  struct Case {
    const char* table;
    std::size_t row;
    const char* field;
    Json value;
    const char* message;
  };
  const Case cases[] = {
      {"T252", 0, "L011", nullptr,
       "T252 (L000=0, A000=K01, I011=-11, L010=1, L011=Null, L003=0): L011 が Null のため数値として読めません。"},
      {"T252", 5, "I010", nullptr,
       "T252 (L000=0, A000=K01, I011=6, L010=0, L011=1, L003=2): I010 が Null のため数値として読めません。"},
      {"T250", 1, "L003", nullptr, "T250 (L000=0, A000=K01, L003=Null): L003 が Null のため数値として読めません。"},
      {"T254", 0, "A000", nullptr, "T254 (L000=0, A000=Null): A000 が Null のためコードとして読めません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    k01_family();
    // A primary key holds no Null: Key00 becomes a plain index.
    table(c.table)["indexes"][0]["primary"] = false;
    table(c.table)["indexes"][0]["unique"] = false;
    // Row 0 of T252 is K01's "12" name row and row 5 its kind-6 row with L011 1. Row 1 of T250 is
    // the L003 5 row.
    rows_of(c.table)[c.row][c.field] = c.value;
    // The count is taken before the run, so only this run's record is checked.
    const std::size_t before = log().size();
    EXPECT_FALSE(run_stage());
    EXPECT_EQ(version(), 9);
    const auto records = log();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().m011, std::string(c.message) + std::string(rc::kRolledBackNote));
    // ctx->run is set back to 7 before the next case runs the stage again.
    ctx->run = 7;
  }
  // A003 of T251 holds 3 bytes: "｢12｣" does not fit.
  k01_family();
  for (Json& f : table("T251")["fields"]) {
    // The message names the first T251 row whose A003 would change: L003 5, I000 1, I001 0, I002
    // 0.
    if (f["name"] == "A003") f["size"] = 3;
  }
  EXPECT_FALSE(run_stage());
  EXPECT_EQ(version(), 9);
  EXPECT_EQ(log().back().m011,
            "T251 (L000=0, A000=K01, L003=5, I000=1, I001=0, I002=0): A003 は名前 12 を ｢｣ で囲むと長さが足りません。" +
                std::string(rc::kRolledBackNote));
}

// A code with no numeric name still has its name rows read: a Null number
// among them ends the stage.
TEST_F(BlockTenTest, ANullNumberEndsTheStageAlsoWithoutNumericNames) {
  k01_family();
  table("T252")["indexes"][0]["primary"] = false;
  table("T252")["indexes"][0]["unique"] = false;
  // K02's only name becomes non-numeric, so the failure cannot come from a conversion.
  rows_of("T252")[8]["A010"] = "幅";
  rows_of("T252")[8]["L011"] = nullptr;
  EXPECT_FALSE(run_stage());
  EXPECT_EQ(version(), 9);
  EXPECT_EQ(log().back().m011,
            "T252 (L000=0, A000=K02, I011=-11, L010=1, L011=Null, L003=0): L011 が Null のため数値として読めません。" +
                std::string(rc::kRolledBackNote));
}

// --- T230 and T231 ---

// Also from what an earlier run without a transaction left: a "W" field
// beside its field is replaced; "W" fields alone hold the copy (A020 to
// A023 here, A024 already renamed) and the retype finishes from them.
TEST_F(BlockTenTest, T230KeepsItsValuesUnderTheTemplatesTypes) {
  // Each pass rebuilds the user description from the demo fixture, so the two setups do not mix.
  for (const bool half_done : {false, true}) {
    SCOPED_TRACE(half_done ? "A020 to A023 in their W fields alone" : "a leftover A023W");
    user = demo_fixture("user.json");
    ctx->run = 7;
    Json& t230 = table("T230");
    // Values are positional in the fixture's field order. The expectations below show they land as
    // L000 3, A020 "C", A021 "12", A022 "x", A023 "y" and A024 "z", with the rest in the other
    // fields.
    t230["rows"].push_back({3, nullptr, 0, 0, 0, nullptr, "C", "12", "x", "y", "z", 1, 1, 1, 1});
    if (half_done) {
      test::leave_half_retyped(t230, {"A020", "A021", "A022", "A023"});
    } else {
      // A leftover A023W field holds 5 in every row. The final field list shows it is gone after
      // the stage.
      t230["fields"].push_back(field_json("A023W", "Long"));
      for (Json& r : t230["rows"]) r.push_back(5);
    }
    // Each work table needs only a key field. After the stage, C230 and C231 are gone while U276
    // and U999 remain.
    Json caches = Json::array();
    for (const char* n : {"C230", "C231", "U276", "U999"}) {
      caches.push_back({{"name", n}, {"fields", {{{"name", "L000"}, {"type", "Long"}}}}});
    }
    make(work, Json{{"tables", caches}});
    // On failure, the last log message is printed to show why.
    ASSERT_TRUE(run_stage()) << log().back().m011;
    EXPECT_EQ(version(), 10);
    EXPECT_EQ(rows("T230", {"L000", "A020", "A021", "A022", "A023", "A024"}),
              (Rows{{"1", "A", "12", "<null>", "<null>", "<null>"},
                    {"2", "<null>", "3", "<null>", "<null>", "<null>"},
                    {"3", "C", "12", "x", "y", "z"}}));
    EXPECT_EQ(field("T230", "A021").type, db::DataType::Integer);
    // A020 becomes 20 bytes wide, which the 21-character values in the later tests exceed.
    EXPECT_EQ(field("T230", "A020").size, 20);
    db::Workspace ws;
    Strings names;
    // The order is read from the file itself, not from the JSON helpers.
    for (const db::Field& f : ws.open_database(path).table_def("T230").fields) names.push_back(f.name);
    // The retyped fields stand last, in their order.
    EXPECT_EQ(names, (Strings{"L000", "A031", "I010", "I013", "L013", "D017", "L014", "L023", "L024", "L025", "A020",
                              "A021", "A022", "A023", "A024"}));
    EXPECT_EQ(table_names(work), (Strings{"U276", "U999"}));
  }
}

// The stage leaves T230 exactly as the copy of all five fields through "W"
// fields does (definitions, positions, properties, values).
TEST_F(BlockTenTest, T230EqualsTheCopyThroughWFields) {
  Json& t230 = table("T230");
  t230["fields"].push_back(field_json("A023W", "Long"));  // left by an interrupted run
  // A description on A020, which sits at index 6, checks that field properties survive the retype.
  t230["fields"][6]["description"] = "old A020";
  // Existing rows get Null in the appended A023W.
  for (Json& r : t230["rows"]) r.push_back(nullptr);
  t230["rows"].push_back({3, nullptr, 0, 0, 0, nullptr, "C", "12", "x", "y", "z", 1, 1, 1, 1, 5});
  make_user(9);
  const std::string copy = root + "data/copy.mdb";
  // The copy is taken after the database is built but before the stage, so both files start from
  // the same data.
  std::filesystem::copy_file(path, copy);
  ASSERT_TRUE(data_update_c_v10(*ctx, path, "T254", kUserLabel, work));
  {
    db::Workspace ws;
    db::Database target = ws.open_database(copy);
    const db::Database templ = ws.open_database(sys + "ZQW.mdb");
    rc::RetypeOptions through_w;
    // The value callback hands each field's value over unchanged, which is what the stage must
    // match.
    through_w.value = [](const db::Recordset& row, std::string_view f) { return row.get(f); };
    // The reference copy retypes A020 to A024 through "W" fields against the same template
    // database.
    rc::retype_field_w(target, templ, "T230", rc::FieldSet{}.range("A020", "A024"), through_w);
  }
  auto t230_of = [](const std::string& file) {
    db::Workspace ws;
    const Json dump = test::dump_db(ws, file);
    for (const Json& t : dump["tables"]) {
      if (t["name"] == "T230") return t;
    }
    // An absent T230 yields Json(), so both dumps hold the same empty value.
    return Json();
  };
  // Indented dumps compare definitions, positions, properties and values as text and give a
  // readable diff.
  EXPECT_EQ(t230_of(path).dump(1), t230_of(copy).dump(1));
}

// Of several values their new types cannot hold, the first met in key order
// (fields in order within a row) is named.
TEST_F(BlockTenTest, TheFirstValueThatCannotBeHeldIsNamed) {
  const std::string too_long(21, 'x');
  // Fields 6 (A020) and 8 (A022) are widened to 30 so the fixture can hold the 21-character value
  // before the stage.
  table("T230")["fields"][6]["size"] = 30;
  table("T230")["fields"][8]["size"] = 30;
  // Row L000 5 has A021 "1x", which comes before A022 in field order. The message still names L000
  // 4's A022, because row order decides first.
  table("T230")["rows"] = Json::array({{{"L000", 4}, {"A020", "a"}, {"A021", "1"}, {"A022", too_long}},
                                       {{"L000", 5}, {"A021", "1x"}, {"A022", "b"}}});
  EXPECT_FALSE(run_stage());
  // rfind with position 0 is a prefix check, so text after the message is allowed.
  EXPECT_EQ(log().back().m011.rfind("T230 (L000=4): A022 の値 " + too_long + " は新しい型に入りません。", 0), 0u)
      << log().back().m011;
}

TEST_F(BlockTenTest, AValueItsNewTypeCannotHoldEndsTheStageNamingTheRow) {
  const std::string too_long(21, 'x');
  // The first case exceeds A020's new 20-byte size. The second is text that A021's new Integer
  // type cannot read.
  for (const Strings& c : {Strings{"A020", too_long}, Strings{"A021", "1x"}}) {
    SCOPED_TRACE(c[0]);
    table("T230")["fields"][6]["size"] = 30;
    table("T230")["rows"] = Json::array({{{"L000", 4}, {c[0], c[1]}}});
    EXPECT_FALSE(run_stage());
    EXPECT_EQ(version(), 9);
    EXPECT_EQ(log().back().m011.rfind("T230 (L000=4): " + c[0] + " の値 " + c[1] + " は新しい型に入りません。", 0), 0u)
        << log().back().m011;
    ctx->run = 7;
  }
}

TEST_F(BlockTenTest, T231RatesAreMadeAgainAtAHundred) {
  Json& t231 = table("T231");
  // S039 (Single) and S030 (declared Integer) are added, so every row holds 95 in S039 and 7 in
  // S030 before the stage.
  t231["fields"].push_back(field_json("S039", "Single"));
  t231["fields"].push_back(field_json("S030", "Integer"));
  for (Json& r : t231["rows"]) {
    r.push_back(95);
    r.push_back(7);
  }
  ASSERT_TRUE(run_stage());
  // Each of the three fixture rows ends with S030 to S035 at 100, S036 and S039 Null, and I052 0.
  const Rows want(3, Strings{"100", "100", "100", "100", "100", "100", "<null>", "<null>", "0"});
  EXPECT_EQ(rows("T231", {"S030", "S031", "S032", "S033", "S034", "S035", "S036", "S039", "I052"}), want);
  EXPECT_EQ(field("T231", "S030").type, db::DataType::Single);
  // S020 keeps its 5, so only the listed rate fields are reset.
  EXPECT_EQ(rows("T231", {"S020"})[0], (Strings{"5"}));
}

TEST_F(BlockTenTest, EmptyTablesStillTakeTheirFields) {
  table("T230")["rows"] = Json::array();
  Json& t231 = table("T231");
  t231["rows"] = Json::array();
  t231["fields"].erase(t231["fields"].end() - 1);  // no I052: no row needs it
  ASSERT_TRUE(run_stage());
  // The retype still applies with no rows to copy.
  EXPECT_EQ(field("T230", "A021").type, db::DataType::Integer);
  EXPECT_EQ(field("T231", "S035").type, db::DataType::Single);
  EXPECT_TRUE(rows("T231", {"S030"}).empty());
}

TEST_F(BlockTenTest, AFieldTheTemplateLacksFailsTheStage) {
  Json update = demo_fixture("zqw_codes.json");
  const Json templates = demo_fixture("zqw_user.json");
  // The table is taken by copy, so erasing A022 leaves `templates` untouched.
  for (Json t : templates["tables"]) {
    if (t["name"] == "T230") {
      Json& fs = t["fields"];
      fs.erase(std::remove_if(fs.begin(), fs.end(), [](const Json& f) { return f["name"] == "A022"; }), fs.end());
    }
    update["tables"].push_back(t);
  }
  // The template database now lacks T230's A022.
  make(sys + "ZQW.mdb", update);
  EXPECT_FALSE(run_stage());
  EXPECT_EQ(version(), 9);
  // A021 is still Text, so no T230 field was retyped before the failure.
  EXPECT_EQ(field("T230", "A021").type, db::DataType::Text);
  EXPECT_EQ(log().back().m011, "更新データ ZQW.mdb の T230 に A022 がありません。" + std::string(rc::kRolledBackNote));
}

// --- T286 rows of the "2010" forms ---

class FormRowsTest : public BlockTenTest {
 protected:
  // T286 rows by field name; the rest Null.
  static Json name_row(int l000, int l001, const Json& l002, const Json& l004, const Json& l003) {
    // L000, L001, L002, L004 and L003 come from the arguments. Every text field holds "x" and
    // every other field is Null.
    return Json{{"L000", l000}, {"L001", l001}, {"L002", l002}, {"L004", l004}, {"L003", l003}, {"A010", "x"},
                {"A006", "x"}, {"A007", "x"}, {"A008", "x"}};
  }
  void forms(const Json& rows) {
    Json& t = rows_of("T284");
    t = Json::array();
    int n = 0;
    for (const Json& r : rows) {
      // Codes are numbered F1, F2 and so on in input order. The first element of each pair is the
      // year text and the second the form code.
      t.push_back({{"L000", 0}, {"A000", "F" + std::to_string(++n)}, {"A010", r[0]}, {"A004", r[1]}});
    }
  }
  // `count` rows of T286 from the `from`th in Key00 order.
  Rows slice(std::ptrdiff_t from, std::ptrdiff_t count) {
    Rows all = rows("T286", {"L001", "L002", "L003", "L004", "A006", "A007", "A008", "A010", "D000", "D001"});
    // When fewer rows exist than asked for, the whole table is returned, so the equality fails
    // visibly instead of reading out of range.
    if (static_cast<std::ptrdiff_t>(all.size()) < from + count) return all;
    return Rows(all.begin() + from, all.begin() + from + count);
  }
};

TEST_F(FormRowsTest, EachFormOf2010GetsANumberedRow) {
  // In group 0 the largest L001 is 10005, so the new rows start at 10006. Among the 2010 rows with
  // L004 1 the largest L003 is 4, so they start at 5. The L004 0 and 2 rows, the 2011 row and the
  // group-1 row do not count.
  rows_of("T286") = Json::array({
      name_row(0, 1, nullptr, 1, nullptr),
      name_row(0, 10000, 2010, 1, 2),
      name_row(0, 10001, 2010, 1, 4),
      name_row(0, 10002, 2010, 0, 9),
      name_row(0, 10003, 2011, 1, 20),
      name_row(0, 10005, 2010, 2, 50),
      name_row(1, 20000, 2010, 1, 70),
  });
  // "2010 " with a trailing space, the null year and "2011" get no row.
  forms(Json::array({{"2010", "ABC001"},
                     {"2011", "Z"},
                     {"2010", "XYZ"},
                     {"2010 ", "N"},
                     {nullptr, "N"},
                     {"2010", "Q"},
                     {"2010", "漢字"}}));
  ASSERT_TRUE(run_stage());
  const std::string from = "1997/01/01";
  const std::string to = "2099/12/31";
  // A006 to A008 take the code's first three characters, one each, padded with "": "ABC001" gives
  // A, B and C, and "漢字" gives 漢, 字 and "".
  EXPECT_EQ(slice(6, 4), (Rows{{"10006", "2010", "5", "1", "A", "B", "C", "ABC001", from, to},
                            {"10007", "2010", "6", "1", "X", "Y", "Z", "XYZ", from, to},
                            {"10008", "2010", "7", "1", "Q", "", "", "Q", from, to},
                            {"10009", "2010", "8", "1", "漢", "字", "", "漢字", from, to}}));
  // The group-1 row stays last, unchanged.
  EXPECT_EQ(rows("T286", {"L000"}).back(), (Strings{"1"}));
}

TEST_F(FormRowsTest, TheFirstRowsStartTheUserNumbersAndTheGroup) {
  // An empty T286, a group 0 holding L001 9999 with only an L004 0 row of 2010, and a group-1 row
  // alone each yield the new row L001 10000, L003 1.
  const Json cases[] = {
      Json::array(),
      Json::array({name_row(0, 1, nullptr, 1, nullptr), name_row(0, 9999, 2010, 0, 3)}),
      Json::array({name_row(1, 5, 2010, 1, 3)}),
  };
  for (const Json& names : cases) {
    SCOPED_TRACE(names.dump());
    rows_of("T286") = names;
    forms(Json::array({{"2010", "AB"}}));
    ASSERT_TRUE(run_stage());
    const Rows got = rows("T286", {"L000", "L001", "L003", "A006", "A007", "A008"});
    EXPECT_NE(std::find(got.begin(), got.end(), Strings{"0", "10000", "1", "A", "B", ""}), got.end());
    EXPECT_EQ(got.size(), names.size() + 1);
  }
}

TEST_F(FormRowsTest, NoFormOf2010AddsNothing) {
  forms(Json::array({{"2011", "A"}}));
  ASSERT_TRUE(run_stage());
  EXPECT_EQ(rows("T286", {"L001"}), (Rows{{"1"}, {"10000"}}));
  // run_stage rebuilds the database from `user`, so this second run starts from the fixture with
  // T284 emptied.
  rows_of("T284") = Json::array();
  ASSERT_TRUE(run_stage());
  EXPECT_EQ(rows("T286", {"L001"}), (Rows{{"1"}, {"10000"}}));
}

TEST_F(FormRowsTest, ANullCodeOrAMissingT284EndsTheStage) {
  // F2's code is Null, so the stage fails and F1's row is not added either.
  forms(Json::array({{"2010", "A"}, {"2010", nullptr}}));
  EXPECT_FALSE(run_stage());
  EXPECT_EQ(version(), 9);
  EXPECT_EQ(rows("T286", {"L001"}), (Rows{{"1"}, {"10000"}}));
  EXPECT_EQ(log().back().m011,
            "T284 (L000=0, A000=F2): A004 が Null のため T286 の行を作れません。" + std::string(rc::kRolledBackNote));
  ctx->run = 7;
  // After the reset of ctx->run, removing T284 altogether also fails the stage.
  drop_table("T284");
  EXPECT_FALSE(run_stage());
  EXPECT_EQ(version(), 9);
}

}  // namespace
}  // namespace zq::user::testing
