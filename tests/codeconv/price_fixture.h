// A unit-price database holding every table that the standard and user code
// conversions walk (T1xx and T2xx alike), each table of a kind with the same
// rows, and conversion tables whose chains (B1 -> B2 -> B3, S2 -> S3 -> S4)
// show a row converted twice.
//
// The database is made once per test suite; each conversion runs on a fresh
// copy, so a test can try several labels and compare every table with the
// original.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "conversion_fixture.h"
#include "platform/db/json_fixture.h"

namespace zq::codeconv::testing {

using Steps = std::vector<std::string>;
using Tables = std::set<std::string>;

// The progress steps of a conversion: the reference tables' passes, then the
// other tables'.
inline Steps steps(const Steps& reference, const Steps& others = {}) {
  Steps out;
  for (const auto& t : reference) out.push_back(t + " 参照規準コード更新中");
  for (const auto& t : others) out.push_back(t + " コード更新中");
  return out;
}

// Generations 0 to 2 convert codes beginning with "B"; generation 3 those
// beginning with "S", and B1 -> N9 for the fields looked up without a prefix
// test.
inline const std::map<int, Pairs> kPriceConversions = {
    {0, {{"B1", "B2"}, {"B2", "B3"}, {"B5", "B6"}}},
    {1, {{"B1", "B2"}, {"B2", "B3"}, {"B5", "B6"}}},
    {2, {{"B1", "B2"}, {"B2", "B3"}, {"B5", "B6"}}},
    {3, {{"S1", "N1"}, {"S2", "S3"}, {"S3", "S4"}, {"B1", "N9"}}},
};

// Reference tables: pass 1 (A005 by group) and, for T154 and T254, pass 2
// (A004 of group 0).
inline Json reference_table(const std::string& name) {
  auto r = [](int l000, const char* a000, Json a004, Json a005, const char* a006) {
    return Json{l000, a000, a004, a005, a006, "1", "2000/01/01", "2099/12/31"};
  };
  return {{"name", name},
          {"fields",
           {typed_field("L000", "Long"), text_field("A000"), text_field("A004"), text_field("A005"),
            text_field("A006"), text_field("A007"), typed_field("D000", "Date"),
            typed_field("D001", "Date")}},
          {"indexes",
           {index("Key00", {"L000", "A000"}, true), index("Key01", {"L000", "A004", "A000"}),
            index("Key02", {"L000", "A005", "D000", "D001", "A000"})}},
          {"rows",
           {r(0, "a", "B1", "A1", "B"),    // below the prefix
            r(0, "b", "B2", "B1", "B"),    // B1 -> B2, not on to B3
            r(0, "c", "B5", "B1", "D"),    // kind "D": passed over
            r(0, "d", "X", "B2", "B"),     // A004 not in the table: stays, unmarked
            r(0, "e", "S1", "C1", "B"),    // past "B": ends the walk of generations 0 to 2
            r(0, "f", "S2", "S1", "B"),
            r(0, "g", "\rB9", "S2", "B"),  // a mark left by an interrupted run
            r(1, "a", "B1", "B5", "B"),    // group 1: T154 and T254 only
            r(1, "b", "B1", "S1", "B")}}};
}

// Pass 3: ordered by the code A001; rows of group 0 only.
inline Json by_code_table(const std::string& name) {
  return {{"name", name},
          {"fields",
           {typed_field("L000", "Long"), text_field("A000"), text_field("A001"),
            typed_field("L003", "Long"), text_field("A007")}},
          {"indexes",
           {index("Key00", {"L000", "A000", "L003"}, true), index("Key01", {"A001", "L000", "A000", "L003"})}},
          {"rows",
           {{0, "a", "A9", 0, "1"},
            {0, "b", "B1", 0, "1"},
            {1, "c", "B1", 0, "1"},  // group 1 between rows of group 0: passed over
            {0, "d", "B2", 0, "1"},
            {0, "e", "C1", 0, "1"},
            {0, "f", "S1", 0, "1"},
            {0, "g", "S2", 0, "1"}}}};
}

// Pass 4: M010 (three-character head) of group 0, I000 = 1, L004 = 0.
inline Json lines_table(const std::string& name) {
  return {{"name", name},
          {"fields",
           {typed_field("L000", "Long"), typed_field("L001", "Long"), typed_field("I000", "Integer"),
            typed_field("L004", "Long"), memo_field("M010")}},
          {"indexes", {index("Key00", {"L000", "L001"}, true)}},
          {"rows",
           {{0, 1, 1, 0, "XYZB1"},
            {0, 2, 1, 1, "XYZB1"},  // L004 1
            {0, 3, 2, 0, "XYZB1"},  // I000 2
            {0, 4, 1, 0, "XYZS1"},
            {1, 1, 1, 0, "XYZB1"}}}};  // group 1 ends the walk
}

// Pass 5: type I011 = 5 with I010 >= 0; M011 (three-character head, Null
// left alone), then M015 or A014 (six-character head).
inline Json typed5_table(const std::string& name) {
  auto r = [](int l000, const char* a000, Json i011, int l010, int i010, Json m011) {
    return Json{l000, a000, i011, l010, 0, 0, i010, m011, "KLMNPQB1", "KLMNPQS2"};
  };
  Json rows = {r(0, "g1", 4, 1, 0, "XYZB1"),      // below type 5
               r(0, "g1", 5, 1, 0, "XYZB1"),
               r(0, "g1", 5, 2, -1, "XYZB1"),     // I010 -1
               r(0, "g1", 5, 3, 0, nullptr),      // Null M011
               r(0, "g1", 6, 1, 0, "XYZB1"),      // above type 5
               r(0, "g15", nullptr, 1, 0, "XYZB1"),  // Null type: a warning, then on
               r(0, "g2", 5, 1, 0, "XYZB2"),      // a later group starting at type 5
               r(1, "g1", 5, 1, 0, "XYZB1")};     // level 1 ends the walk
  return {{"name", name},
          {"fields",
           {typed_field("L000", "Long"), text_field("A000"), typed_field("I011", "Integer"),
            typed_field("L010", "Long"), typed_field("L011", "Long"), typed_field("L003", "Long"),
            typed_field("I010", "Integer"), memo_field("M011"), memo_field("M015"), text_field("A014")}},
          {"indexes", {index("Key02", {"L000", "A000", "I011", "L010", "L011", "L003"})}},
          {"rows", rows}};
}

// Pass 6: types 20, 23, 50 and 52 of each group, by generation.
inline Json typed20_table(const std::string& name) {
  auto r = [](int l000, const char* a000, Json i000) { return Json{l000, a000, i000, 0, 0, 0, "XYZB1"}; };
  Json rows = {r(0, "g1", 10), r(0, "g1", 20), r(0, "g1", 23), r(0, "g1", 50), r(0, "g1", 52),
               r(0, "g1", 60),
               r(0, "g15", nullptr),                            // Null type: a warning, then on
               r(0, "g2", 20), r(0, "g2", 21), r(0, "g2", 23),  // 21 passes the rest of g2
               r(0, "g3", 21), r(0, "g3", 23),                  // a group starting at 21
               r(0, "g4", 60),
               r(1, "g1", 23)};
  return {{"name", name},
          {"fields",
           {typed_field("L000", "Long"), text_field("A000"), typed_field("I000", "Integer"),
            typed_field("L010", "Long"), typed_field("L003", "Long"), typed_field("L011", "Long"),
            memo_field("M010")}},
          {"indexes", {index("Key00", {"L000", "A000", "I000", "L010", "L003", "L011"})}},
          {"rows", rows}};
}

// Pass 7: A010 of one group, L004 = 1 and kind "B".
inline Json names_table(const std::string& name) {
  auto r = [](int l000, int l001, const char* a010, const char* a006, int l004) {
    return Json{l000, l001, a010, a006, "1", l004, "2000/01/01", "2099/12/31"};
  };
  return {{"name", name},
          {"fields",
           {typed_field("L000", "Long"), typed_field("L001", "Long"), text_field("A010"),
            text_field("A006"), text_field("A007"), typed_field("L004", "Long"),
            typed_field("D000", "Date"), typed_field("D001", "Date")}},
          {"indexes",
           {index("Key00", {"L000", "L001"}, true), index("Key02", {"L000", "A010", "L001", "D000", "D001"})}},
          {"rows",
           {r(0, 1, "B1", "B", 1), r(0, 2, "B1", "D", 1), r(0, 3, "B2", "B", 0), r(0, 4, "B2", "B", 1),
            r(0, 5, "C1", "B", 1), r(0, 6, "S1", "B", 1), r(0, 7, "S2", "B", 1),
            r(1, 1, "B5", "B", 1), r(1, 2, "S1", "B", 1)}}};  // group 1: T156 and T256 only
}

// Every table of both conversions, T1xx and T2xx.
inline std::vector<Json> price_tables() {
  std::vector<Json> out;
  for (const char* side : {"1", "2"}) {
    const std::string t = std::string("T") + side;
    for (const char* n : {"14", "24", "54"}) out.push_back(reference_table(t + n));
    for (const char* n : {"50", "70"}) out.push_back(by_code_table(t + n));
    for (const char* n : {"51", "71"}) out.push_back(lines_table(t + n));
    for (const char* n : {"52", "72"}) out.push_back(typed5_table(t + n));
    for (const char* n : {"53", "73"}) out.push_back(typed20_table(t + n));
    for (const char* n : {"16", "26", "46", "56", "76"}) out.push_back(names_table(t + n));
  }
  return out;
}

class PriceConversionTest : public ConversionTest {
 protected:
  // The database of price_tables() is made once for the whole suite: every
  // test converts copies of it.
  static void SetUpTestSuite() {
    std::random_device rd;
    shared_dir_ = std::filesystem::temp_directory_path() /
                  ("zq_price_" + std::to_string(rd()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(shared_dir_);
    db::Workspace ws;
    shared_before_ = build((shared_dir_ / "original.mdb").string(), ws, price_tables());
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(shared_dir_, ec);
  }

  void SetUp() override {
    ConversionTest::SetUp();
    make_update_db(kPriceConversions);
  }

  // Uses the suite's database of every table as the original.
  void use_all_tables() {
    original_ = (shared_dir_ / "original.mdb").string();
    before_ = shared_before_;
  }

  // Makes an original of its own from `tables`.
  void make_original(const std::vector<Json>& tables) {
    original_ = folder + "original.mdb";
    before_ = build(original_, ctx->ws, tables);
  }

  // Opens a fresh copy of the original into slot 2, with gstrname `label`.
  void use_copy(const std::string& label) {
    ctx->db[2] = db::Database();
    target = folder + "copy" + std::to_string(++copies_) + ".mdb";
    std::filesystem::copy_file(original_, target);
    ctx->db[2] = ctx->ws.open_database(target);
    ctx->gstrname = label;
    ctx->run = 5;
  }

  // The tables whose rows differ from the original's.
  std::set<std::string> changed_tables() {
    const auto after = db::dump_database_json(ctx->ws, target);
    std::set<std::string> out;
    for (std::size_t i = 0; i < before_["tables"].size(); ++i) {
      if (before_["tables"][i] != after["tables"][i]) out.insert(before_["tables"][i]["name"]);
    }
    return out;
  }

  std::string original_;
  nlohmann::ordered_json before_;
  int copies_ = 0;

 private:
  static nlohmann::ordered_json build(const std::string& path, db::Workspace& ws,
                                      const std::vector<Json>& tables) {
    Json description = Json::object();
    description["tables"] = Json(tables);
    db::create_database_from_json(ws, path, description);
    return db::dump_database_json(ws, path);
  }

  static inline std::filesystem::path shared_dir_;
  static inline nlohmann::ordered_json shared_before_;
};

}  // namespace zq::codeconv::testing
