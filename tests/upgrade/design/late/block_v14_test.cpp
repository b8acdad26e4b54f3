// Block v<14: the dedicated-name tables brought in line with the standard
// database found through the database list.
#include <gtest/gtest.h>

#include "../design_fixture.h"

namespace zq::design::testing {
namespace {

constexpr const char* kStd = "1997/01/01";
constexpr const char* kEnd = "2099/12/31";

Json dedicated(const char* name, Json rows) {
  return table(name, {"L000:Long", "A000:Text", "A004:Text", "A005:Text", "D000:Date", "D001:Date"},
               {{"Key00", {"L000", "A000"}}, {"Key01", {"L000", "A004", "D000", "D001"}}}, rows);
}
Json partner(const char* name, Json rows) {
  return table(name, {"L000:Long", "A000:Text", "A001:Text"}, {{"Key00", {"L000", "A000", "A001"}}},
               rows);
}
// The standard table: its Key00 and Key01 carry a further field, so that a
// seek ">" with two values lands on a row whose two leading fields are equal.
Json standard_names(const char* name) {
  return table(name, {"L000:Long", "A000:Text", "A004:Text", "A005:Text", "D000:Date", "D001:Date"},
               {{"Key00", {"L000", "A000", "D000"}}, {"Key01", {"L000", "A004", "D000"}}},
               Json::parse(R"([[0,"AB01","X9","名X9","1997/01/01","2099/12/31"],
                               [0,"AD01","Y1","名Y1","1997/01/01","2099/12/31"],
                               [0,"M1","N1","名N1","1997/01/01","2099/12/31"],
                               [0,"M2","N2","名N2","1997/01/01","2099/12/31"],
                               [0,"M3","N3","名N3","1997/01/01","2099/12/31"],
                               [1,"M1","Q1","他","1997/01/01","2099/12/31"]])"));
}

class BlockV14 : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    make_standard(Json::array({standard_names("T114"), standard_names("T124")}));
  }
  void list_with_standard() {
    open_list(Json::array({{"\\LINK", "w"}, {"T000", path}, {"T11000", "x"}, {"T154", standard},
                           {"T254", "u"}}));
  }
};

TEST_F(BlockV14, AlignsDedicatedNamesWithTheStandard) {
  make_design(13, Json::array({
      dedicated("T014", Json::parse(R"([
        [1,"X1","N1","旧","2000/04/01","2099/12/31"],
        [1,"N1","N1","利用1","1997/01/01","2099/12/31"],
        [2,"X1","N1","二","2000/04/01","2099/12/31"],
        [2,"AB","ZZ","AB行","1997/01/01","2099/12/31"],
        [2,"AC","ZZ","AC行","1997/01/01","2099/12/31"],
        [2,"NP","N2","無参照","1997/01/01","2099/12/31"],
        [2,"E1","N3","日付",null,"2050/03/31"],
        [4,"OLD","N1","旧4","1997/01/01","2099/12/31"],
        [4,"N1","N2","利用4","1997/01/01","2099/12/31"],
        [-1,"X1","N1","負","2000/04/01","2099/12/31"]])")),
      partner("T010", Json::parse(R"([[1,"N1","a"],[2,"N1","a"],[2,"X9","a"],[2,"N3","a"],
                                      [3,"N1","a"],[3,"QQ","a"],[4,"N2","a"],[-1,"X1","a"]])")),
  }));
  list_with_standard();
  ASSERT_TRUE(run_blocks({14}));

  const Rows expected = {
      // Negative documents are not visited by the date and code passes.
      {"-1", "X1", "N1", "負", "2000/04/01", kEnd},
      // Its other row had the same standard code with the standard dates.
      {"1", "N1", "N1", "利用1", kStd, kEnd},
      // Standard dates, then the standard code as the code.
      {"2", "N1", "N1", "二", kStd, kEnd},
      // A null valid-from with a non-standard valid-to: both made standard.
      {"2", "N3", "N3", "日付", kStd, kEnd},
      // Standard code unknown: the first standard code after "AB" is AB01.
      {"2", "X9", "ZZ", "AB行", kStd, kEnd},
      // Supplied for a partner row from the standard row with A004 N1.
      {"3", "N1", "N1", "名N1", kStd, kEnd},
      // OLD would take N1, which the document holds: OLD went, N1 stayed and
      // was re-coded itself.
      {"4", "N2", "N2", "利用4", kStd, kEnd},
  };
  EXPECT_EQ(rows("T014", {"L000", "A000", "A004", "A005", "D000", "D001"}), expected);
  // The partner row that the standard could not supply is gone.
  EXPECT_EQ(rows("T010", {"L000", "A000"}),
            (Rows{{"-1", "X1"}, {"1", "N1"}, {"2", "N1"}, {"2", "N3"}, {"2", "X9"}, {"3", "N1"},
                  {"4", "N2"}}));
  // No step record, no caption of its own; the list stands on "T154".
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"バージョン=26"}));
  EXPECT_EQ(list_position(), "T154");
  EXPECT_EQ(version(), 26);
}

// Two rows of one document with the same standard code and dates share
// their whole Key01 key: each is still re-coded, exactly once.
TEST_F(BlockV14, RowsSharingTheirWholeKey01KeyAreEachRecoded) {
  make_design(13, Json::array({
      dedicated("T014", Json::parse(R"([
        [5,"AB","ZZ","AB行","1997/01/01","2099/12/31"],
        [5,"AD","ZZ","AD行","1997/01/01","2099/12/31"]])")),
      partner("T010", Json::parse(R"([[5,"X9","a"],[5,"Y1","a"]])")),
  }));
  list_with_standard();
  ASSERT_TRUE(run_blocks({14}));
  EXPECT_EQ(rows("T014", {"L000", "A000", "A004", "A005"}),
            (Rows{{"5", "X9", "ZZ", "AB行"}, {"5", "Y1", "ZZ", "AD行"}}));
}

// Codes equal but for case: the design row and the partner row find each
// other, a standard code must match exactly to be taken, and the row's own
// code takes the standard's case. Partner rows the standard cannot supply
// go, each of them.
TEST_F(BlockV14, CodesEqualButForCase) {
  make_design(13, Json::array({
      dedicated("T014", Json::parse(R"([
        [7,"n1","N1","小","1997/01/01","2099/12/31"],
        [7,"Q","n2","大","1997/01/01","2099/12/31"]])")),
      partner("T010", Json::parse(R"([[7,"n1","a"],[7,"ZZ","b"],[7,"ZZ","a"],[7,"y1","a"],[7,"X9","a"]])")),
  }));
  list_with_standard();
  ASSERT_TRUE(run_blocks({14}));
  EXPECT_EQ(rows("T014", {"L000", "A000", "A004", "A005", "D000", "D001"}),
            (Rows{{"7", "N1", "N1", "小", kStd, kEnd}, {"7", "X9", "X9", "名X9", kStd, kEnd}}));
  EXPECT_EQ(rows("T010", {"L000", "A000"}), (Rows{{"7", "n1"}, {"7", "X9"}}));
}

// A code the row cannot hold fails the upgrade where the walk meets it, and
// nothing of either table changes.
TEST_F(BlockV14, ACodeTooLongForTheRowLeavesBothTables) {
  make_design(13, Json::array({
      table("T014", {"L000:Long", "A000:Text1", "A004:Text", "A005:Text", "D000:Date", "D001:Date"},
            {{"Key00", {"L000", "A000"}}, {"Key01", {"L000", "A004", "D000", "D001"}}},
            Json::parse(R"([[9,"B","N1","b","2000/04/01","2099/12/31"],
                            [9,"A","ZZ","a","2000/04/01","2099/12/31"]])")),
      partner("T010", Json::parse(R"([[9,"B","a"],[9,"Q","a"]])")),
  }));
  list_with_standard();
  EXPECT_FALSE(run_blocks({14}));
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(log().back().i001, 1);
  EXPECT_EQ(version(), 13);
  EXPECT_EQ(rows("T014", {"A000", "D000"}), (Rows{{"A", "2000/04/01"}, {"B", "2000/04/01"}}));
  EXPECT_EQ(rows("T010", {"A000"}), (Rows{{"B"}, {"Q"}}));
}

TEST_F(BlockV14, BothTablesOrNone) {
  const Json one = Json::parse(R"([[1,"M",  "N2","x","1997/01/01","2099/12/31"]])");
  make_design(13, Json::array({dedicated("T014", one), partner("T010", Json::parse(R"([[1,"N2","a"]])")),
                               dedicated("T024", one), partner("T020", Json::array())}));
  list_with_standard();
  ASSERT_TRUE(run_blocks({14}));
  EXPECT_EQ(rows("T014", {"A000"}), (Rows{{"N2"}}));
  EXPECT_TRUE(rows("T024", {"A000"}).empty());  // no partner refers to it

  // Without either table the standard database is only opened and closed.
  make_design(13, Json::array());
  list_with_standard();
  ASSERT_TRUE(run_blocks({14}));
  EXPECT_FALSE(ctx->db[3].is_open());
}

TEST_F(BlockV14, NoStandardDatabaseInTheList) {
  struct Case {
    const char* what;
    Json list;
    const char* left_on;
  };
  const Case cases[] = {
      {"no T154 after the design row", Json::parse(R"([["\\LINK","w"],["T000","d"],["T254","u"]])"),
       "<eof>"},
      {"T154 without a path", Json::parse(R"([["T000","d"],["T154",null],["T254","u"]])"), "T154"},
      {"T154 with an empty path", Json::parse(R"([["T000","d"],["T154",""]])"), "T154"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->run = 7;
    make_design(13, Json::array({dedicated("T014", Json::parse(
                                                     R"([[1,"X","N1","x","2000/04/01","2099/12/31"]])")),
                                 partner("T010", Json::array())}));
    const std::size_t before = log().size();
    open_list(c.list);
    EXPECT_FALSE(run_blocks({14}));
    const std::vector<test::LogRecord> records = log();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().a010, path);
    EXPECT_EQ(records.back().a011, "T000");
    EXPECT_EQ(records.back().a012, "");
    EXPECT_EQ(records.back().i001, 1);
    EXPECT_EQ(records.back().m010, "専用名称更新中、標準ＭＤＢが開けません。");
    EXPECT_EQ(records.back().m011, rc::kRolledBackNote);
    EXPECT_EQ(ctx->run, -1);
    EXPECT_EQ(version(), 13);
    EXPECT_EQ(list_position(), c.left_on);
  }
}

TEST_F(BlockV14, FailuresLeaveTheDatabaseAsItWas) {
  // A null valid-from beside the standard valid-to stays in pass 1; pass 2
  // needs it as a date.
  make_design(13, Json::array({dedicated("T014", Json::parse(
                                                   R"([[1,"X1","N1","x","2000/04/01","2099/12/31"],
                                                       [1,"Y","N2","y",null,"2099/12/31"]])")),
                               partner("T010", Json::array())}));
  list_with_standard();
  EXPECT_FALSE(run_blocks({14}));
  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(log().back().i001, 1);
  EXPECT_NE(log().back().m011.find("D000"), std::string::npos) << log().back().m011;
  EXPECT_EQ(version(), 13);
  EXPECT_EQ(rows("T014", {"A000", "D000"}), (Rows{{"X1", "2000/04/01"}, {"Y", "<null>"}}));
}

// Without the driver's list (the folder mode) the block takes the file of
// the row "T154" of ZQsys.mdb; without one, it fails as when the list names
// none.
TEST_F(BlockV14, WithoutTheDriversListTheSystemDatabaseNamesTheStandard) {
  const Json names = dedicated("T014", Json::parse(R"([[1,"X1","N1","x","2000/04/01","2099/12/31"]])"));
  const Json partners = partner("T010", Json::parse(R"([[1,"N1","a"]])"));
  struct Case {
    const char* what;
    Json list;  // rows of ZQsys.mdb's S000; null: no ZQsys.mdb
    bool upgraded;
  };
  const Case cases[] = {
      {"T154 in ZQsys.mdb", Json::parse(R"([["T000","d"],["T154","STD"]])"), true},
      {"T154 without a path", Json::parse(R"([["T000","d"],["T154",null]])"), false},
      {"no T154", Json::parse(R"([["T000","d"],["T254","u"]])"), false},
      {"no ZQsys.mdb", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->run = 7;
    make_design(13, Json::array({names, partners}));
    std::filesystem::remove(sys + "ZQsys.mdb");
    if (!c.list.is_null()) {
      std::string rows = c.list.dump();
      for (std::size_t at; (at = rows.find("STD")) != std::string::npos;) rows.replace(at, 3, standard);
      make(sys + "ZQsys.mdb", Json{{"tables", {table("S000", {"A000:Text", "A011:Text255"},
                                                    {{"Key00", {"A000"}}}, Json::parse(rows))}}});
    }
    ctx->rs[1] = db::Recordset();
    ctx->db[1] = db::Database();
    const std::size_t before = log().size();
    EXPECT_EQ(run_blocks({14}), c.upgraded);
    EXPECT_FALSE(ctx->rs[1].is_open());
    if (c.upgraded) {
      EXPECT_EQ(version(), 26);
      EXPECT_EQ(rows("T014", {"L000", "A000", "A005"}), (Rows{{"1", "N1", "x"}}));
      continue;
    }
    const std::vector<test::LogRecord> records = log();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().i001, 1);
    EXPECT_EQ(records.back().m010, "専用名称更新中、標準ＭＤＢが開けません。");
    EXPECT_EQ(ctx->run, -1);
    EXPECT_EQ(version(), 13);
  }
}

}  // namespace
}  // namespace zq::design::testing
