// JSON descriptions at their edges: every number is checked against its
// field's type (and a size, attributes or permissions against theirs), with
// the place in the description; index fields whose names begin with a
// direction sign survive create -> dump -> create; a file is built in one
// transaction.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/db/json_fixture.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace zq::db {
namespace {

class JsonDescriptionTest : public ::testing::Test {
 protected:
  // The FixtureError text of building `json` (empty when it builds).
  std::string failure(const std::string& json) {
    // The file from an earlier call is removed, ignoring errors, so the check after a failure only
    // sees what this build left.
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    try {
      test::make_db_from_json(ws_, path_, json);
    } catch (const FixtureError& e) {
      // A failed build must leave no file behind.
      EXPECT_FALSE(std::filesystem::exists(path_)) << json;
      return e.what();
    }
    return {};
  }

  test::TempDir dir_;
  std::string path_ = dir_.file("t.mdb");
  Workspace ws_;
};

TEST_F(JsonDescriptionTest, NumbersOutsideTheirTypeFailAtTheirPlace) {
  // Builds a table with one field of the given type and two rows, [0] and [value]. The bad value
  // therefore sits at rows[1][0], behind a row that is valid.
  auto table = [](const std::string& type, const std::string& value) {
    return R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": ")" + type +
           R"("}], "rows": [[0], [)" + value + "]]}]}";
  };
  // Long is 32-bit: 2147483648 and -2147483649 are one past each end, while 2^63 and 2^64-1 also
  // exceed 64-bit ranges. Integer stops at 32767 and Byte covers 0 to 255. 922337203685477 is the
  // largest whole number whose count of ten-thousandths fits a signed 64-bit integer (×10000 =
  // 9223372036854770000); one more does not fit. 1e39 is beyond the largest float.
  const struct {
    std::string json;
    std::string place;
  } cases[] = {
      {table("Long", "18446744073709551615"), "tables[0].rows[1][0]"},
      {table("Long", "9223372036854775808"), "tables[0].rows[1][0]"},
      {table("Long", "2147483648"), "tables[0].rows[1][0]"},
      {table("Long", "-2147483649"), "tables[0].rows[1][0]"},
      {table("Integer", "32768"), "tables[0].rows[1][0]"},
      {table("Byte", "-1"), "tables[0].rows[1][0]"},
      {table("Byte", "256"), "tables[0].rows[1][0]"},
      {table("Currency", "18446744073709551615"), "tables[0].rows[1][0]"},
      {table("Currency", "922337203685478"), "tables[0].rows[1][0]"},
      {table("Single", "1e39"), "tables[0].rows[1][0]"},
      {R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": "Text", "size": 4294967306}]}]})",
       "tables[0].fields[0].size"},
      {R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": "Long", "attributes": 4294967296}]}]})",
       "tables[0].fields[0].attributes"},
      {R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": "Long"}]}],
           "permissions": [{"container": "Tables", "document": "T", "user": "Users",
                            "permissions": 18446744073709551615}]})",
       "permissions[0].permissions"},
  };
  // Each error text must contain the JSON path of the offending value.
  for (const auto& c : cases) {
    const std::string what = failure(c.json);
    EXPECT_NE(what.find(c.place), std::string::npos) << c.json << "\n" << what;
  }
  // The extremes of each type still build.
  for (const auto& [type, value] : {std::pair{"Long", "-2147483648"}, {"Long", "2147483647"}, {"Byte", "255"},
                                    {"Integer", "-32768"}, {"Currency", "922337203685477"}}) {
    // The exact ends of each range must still build.
    EXPECT_EQ(failure(table(type, value)), "") << type << " " << value;
  }
  // -1 is accepted as permissions, unlike 2^64-1.
  EXPECT_EQ(failure(R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": "Long"}]}],
           "permissions": [{"container": "Tables", "document": "T", "user": "Users", "permissions": -1}]})"),
            "");
}

TEST_F(JsonDescriptionTest, NumberBeyondADoubleNamesItsLine) {
  const std::string what = failure("{\"tables\": [{\"name\": \"T\", \"fields\": [{\"name\": \"A\", \"type\": \"Double\"}],\n"
                                   "  \"rows\": [[1e999]]}]}");
  EXPECT_NE(what.find("line 2"), std::string::npos) << what;
  EXPECT_NE(what.find("1e999"), std::string::npos) << what;
}

TEST_F(JsonDescriptionTest, IndexFieldNamesWithDirectionSignsRoundTrip) {
  // In field objects, a leading sign is part of the name, and direction comes only from
  // "descending". The bare string "-C" means field C, descending.
  test::make_db_from_json(ws_, path_, R"({"tables": [{"name": "T",
      "fields": [{"name": "-A", "type": "Long"}, {"name": "+B", "type": "Long"}, {"name": "C", "type": "Long"}],
      "indexes": [{"name": "K", "fields": [{"field": "-A"}, {"field": "+B", "descending": true}, "-C"]}],
      "rows": [[1, 2, 3]]}]})");
  // The Database lives only inside the lambda, so it is closed before the dumps below.
  const TableDef def = [&] {
    Database db = ws_.open_database(path_);
    return db.table_def("T");
  }();
  ASSERT_EQ(def.indexes.at(0).fields.size(), 3u);
  const IndexField expected[] = {{"-A", false}, {"+B", true}, {"C", true}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(def.indexes[0].fields[i].name, expected[i].name);
    EXPECT_EQ(def.indexes[0].fields[i].descending, expected[i].descending);
  }
  const nlohmann::json dump = test::dump_db(ws_, path_);
  const std::string again = dir_.file("again.mdb");
  // Rebuilding from the dump and dumping again must give identical JSON. This shows the dump
  // writes "-A" so that it is not read back as a descending A.
  test::make_db_from_json(ws_, again, dump.dump());
  EXPECT_EQ(test::dump_db(ws_, again), dump);
}

// SQLite counts committed write transactions in the file header (bytes 24 to
// 27, big-endian).
std::uint32_t change_counter(const std::string& path) {
  const std::string bytes = test::read_file(path);
  std::uint32_t n = 0;
  // Shifts in bytes 24 to 27 most significant first. Bytes 00 00 00 03 give 3. at() throws if the
  // file is shorter than 28 bytes.
  for (int i = 24; i < 28; ++i) n = (n << 8) | static_cast<unsigned char>(bytes.at(static_cast<std::size_t>(i)));
  return n;
}

TEST_F(JsonDescriptionTest, AFileIsBuiltInOneTransaction) {
  nlohmann::json d = nlohmann::json::parse(R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": "Long"}],
      "indexes": [{"name": "K", "fields": ["A"], "primary": true}]}, {"name": "U", "fields": [{"name": "B", "type": "Text"}]}]})");
  for (int i = 0; i < 500; ++i) {
    d["tables"][0]["rows"].push_back({i});
    d["tables"][1]["rows"].push_back({std::to_string(i)});
  }
  test::make_db_from_json(ws_, path_, d.dump());
  // The two tables hold 1000 rows in all. A commit per row would push the counter into the
  // hundreds, far above 3.
  EXPECT_LE(change_counter(path_), 3u);
}

}  // namespace
}  // namespace zq::db
