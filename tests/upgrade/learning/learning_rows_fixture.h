// The learning tables T352, T362, T372 and their partner databases for the
// steps that rework learning rows: the standard database (partner tables
// T1x0..T1x4) and the user database (T2x0..T2x4), each header table (number
// 4) with Key00 (L000, A000, D000) and Key01 (L000, A004, D000, D001, A000),
// each item table (number 2) with Key00 (L000, A000, L003).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "learning_fixture.h"
#include "upgrade/learning/learning_steps.h"

namespace zq::learning::testing {

// A learning row [L000, A000, I000, A001, A002, A003, A011, A010].
inline Json lrow(int l000, const char* a000, int i000, const char* a001, const char* a011 = "",
                 const char* a010 = "") {
  return Json::array({l000, a000, i000, a001, "", "", a011, a010});
}
// A header row [L000, A000 table code, A004 learning code, I010, D000, D001, D010].
inline Json hrow(const char* table, const char* learning, int number, const char* d010 = "2024/04/01",
                 const char* d000 = "2020/01/01", const char* d001 = "2030/12/31") {
  return Json::array({0, table, learning, number, d000, d001, d010});
}
// An item row [L000, A000 table code, L003 item number].
inline Json irow(const char* table, int item) { return Json::array({0, table, item}); }

// Layouts of the learning and partner tables that the steps read in more
// than one way (moves held or made one at a time, header and item tables
// read into memory or sought), and that must come to the same.
struct Layout {
  bool required_a010 = false;     // a required A010: the learning tables' moves are made one at a time
  int header_key_fields = 5;      // Key01 of the header tables: 5 (… D001, A000) or 4 (… D001)
  const char* header_level = "Long";  // "Double": header walks seek on the recordset
  const char* item_number = "Long";   // L003 of the item tables; "Integer": items are sought
};

inline Json learning_table(const std::string& name, Json rows, const Layout& layout = {}) {
  auto text = [](const char* n) { return field(n, "Text", 255); };
  Json a010 = text("A010");
  if (layout.required_a010) a010["required"] = true;
  return {{"name", name},
          {"fields",
           {field("L000", "Long"), text("A000"), field("I000", "Integer"), text("A001"), text("A002"),
            text("A003"), text("A011"), a010}},
          {"indexes",
           {{{"name", "Key00"}, {"fields", {"L000", "A000", "I000", "A001", "A002", "A003"}}, {"unique", true}}}},
          {"rows", std::move(rows)}};
}

inline Json header_table(const std::string& name, Json rows, const Layout& layout = {}) {
  Json key01 = {"L000", "A004", "D000", "D001"};
  if (layout.header_key_fields == 5) key01.push_back("A000");
  return {{"name", name},
          {"fields",
           {field("L000", layout.header_level), field("A000", "Text", 20), field("A004", "Text", 20),
            field("I010", "Integer"), field("D000", "Date"), field("D001", "Date"), field("D010", "Date")}},
          {"indexes",
           {{{"name", "Key00"}, {"fields", {"L000", "A000", "D000"}}, {"unique", true}},
            {{"name", "Key01"}, {"fields", key01}}}},
          {"rows", std::move(rows)}};
}

inline Json item_table(const std::string& name, Json rows, const Layout& layout = {}) {
  return {{"name", name},
          {"fields", {field("L000", "Long"), field("A000", "Text", 20), field("L003", layout.item_number)}},
          {"indexes", {{{"name", "Key00"}, {"fields", {"L000", "A000", "L003"}}, {"unique", true}}}},
          {"rows", std::move(rows)}};
}

inline Json plain_table(const std::string& name) {
  return {{"name", name},
          {"fields", {field("A000", "Text", 20)}},
          {"indexes", {{{"name", "Key00"}, {"fields", {"A000"}}}}},
          {"rows", Json::array()}};
}

// The partner rows of one database, by family digit ('5', '6', '7').
struct Partners {
  std::map<char, Json> headers;
  std::map<char, Json> items;
};

class LearningRows : public LearningTest {
 protected:
  void SetUp() override {
    LearningTest::SetUp();
    standard = root + "data/zq標準.mdb";
    user = root + "data/zqﾕｰｻﾞｰ.mdb";
    make_update();
  }

  // A partner database ('1' standard, '2' user) with all five tables of
  // each family in `families`.
  void make_partners(const std::string& file, char database, const Partners& p,
                     const std::string& families = "567", const std::string& leave_out = "") {
    Json tables = Json::array();
    for (char f : families) {
      for (int i = 0; i <= 4; ++i) {
        const std::string name = std::string("T") + database + f + std::to_string(i);
        if (name == leave_out) continue;
        auto rows = [&](const std::map<char, Json>& m) { return m.count(f) ? m.at(f) : Json::array(); };
        if (i == 4) {
          tables.push_back(header_table(name, rows(p.headers), layout));
        } else if (i == 2) {
          tables.push_back(item_table(name, rows(p.items), layout));
        } else {
          tables.push_back(plain_table(name));
        }
      }
    }
    make(file, Json{{"tables", tables}});
  }
  void make_standard(const Partners& p, const std::string& leave_out = "") {
    make_partners(standard, '1', p, "567", leave_out);
  }
  void make_user(const Partners& p, const std::string& leave_out = "") {
    make_partners(user, '2', p, "567", leave_out);
  }

  // The learning database at `version` with the given learning tables.
  void make_learning_rows(int version, const std::vector<std::pair<std::string, Json>>& tables) {
    Json all = Json::array({version_table(version)});
    for (const auto& [name, rows] : tables) all.push_back(learning_table(name, rows, layout));
    make(path, Json{{"tables", all}});
  }

  bool run(std::span<const StepProcedure> procedures) {
    rc::FrameArgs args;
    args.path = path;
    args.name = "T330";
    args.label = "学習";
    args.standard_path = standard_path_given ? standard : "";
    args.user_path = user_path_given ? user : "";
    return run_learning_frame(*ctx, args, procedures);
  }
  // Runs the steps of the list with the given numbers as the whole upgrade.
  bool run_steps(std::initializer_list<int> numbers) {
    picked_.clear();
    for (const rc::Block& b : steps_sub03()) {
      for (int n : numbers) {
        if (b.threshold == n) picked_.push_back(b);
      }
    }
    EXPECT_EQ(picked_.size(), numbers.size());
    procedures_[0] = {"data_update_d_sub03", picked_, true};
    for (int i = 1; i < 4; ++i) procedures_[i] = {"none", {}, true};
    return run(procedures_);
  }
  bool run_step(int number) { return run_steps({number}); }

  // Learning rows as [L000, A000, I000, A001, A011, A010].
  Rows learning(const std::string& table = "T352") {
    return rows(table, {"L000", "A000", "I000", "A001", "A011", "A010"});
  }
  // The records after the first `from` as "A012|M010|M011".
  std::vector<std::string> records(std::size_t from = 0) {
    std::vector<std::string> out;
    const auto all = log();
    for (std::size_t i = from; i < all.size(); ++i) {
      const auto& r = all[i];
      out.push_back(r.i001 == 1 ? "error: " + r.m011 : r.a012 + "|" + r.m010 + "|" + r.m011);
    }
    return out;
  }

  std::string standard, user;
  Layout layout;  // of the tables made from here on
  bool standard_path_given = true;
  bool user_path_given = true;
  std::vector<rc::Block> picked_;
  StepProcedure procedures_[4];
};

inline constexpr const char* kLearningUpdated = "zq学習.mdb T352 T362 T372 を更新しました。";

}  // namespace zq::learning::testing
