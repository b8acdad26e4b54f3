// An installation for the other-settings upgrade: the frame's temporary
// installation (log in slot 0, every password "pw"), a system database whose
// S000 names the other-settings database, the update-data database with the
// template T400 and its category variants, and the other-settings database
// with its version row and T400. Files carry no password (any opens them).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/frame/frame_fixture.h"

namespace zq::other::testing {

using rc::testing::kPw;
using rc::testing::LogRow;
using json = nlohmann::json;

// A row of T400 (or of a variant): group, item, value and memo text.
struct Row {
  Row() = default;
  // An omitted value is an empty text and an omitted memo is Null, so a test needs std::nullopt to
  // ask for a Null value.
  Row(std::string g, int i, std::optional<std::string> v = "", std::optional<std::string> m = {})
      : group(std::move(g)), item(i), value(std::move(v)), memo(std::move(m)) {}
  std::string group;
  int item = 1;
  std::optional<std::string> value = "";
  std::optional<std::string> memo;
  // All four fields are compared, and an empty text differs from Null.
  friend bool operator==(const Row&, const Row&) = default;
};

// gtest calls this to print Rows in failure messages; Null shows as "<null>" so it can be told
// apart from an empty text.
inline void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.group << ", " << r.item << ", " << (r.value ? *r.value : "<null>") << ", "
      << (r.memo ? *r.memo : "<null>") << "}";
}

// The settings layout in field order; only the size of A010 changes, so the template in
// make_update can be built with a different size (100 by default) from the tables of the
// other-settings database.
inline json settings_fields(int a010_size = 50) {
  return json::array({
      {{"name", "A000"}, {"type", "Text"}, {"size", 50}, {"required", true}},
      {{"name", "L003"}, {"type", "Long"}, {"required", true}},
      {{"name", "A010"}, {"type", "Text"}, {"size", a010_size}, {"allow_zero_length", true}},
      {{"name", "M900"}, {"type", "Memo"}, {"allow_zero_length", true}},
  });
}

// Key00 is a unique primary key on (A000, L003), so the given rows must not repeat a group and
// item pair.
inline json settings_table(const std::string& name, const std::vector<Row>& rows, int a010_size = 50) {
  json t = {{"name", name},
            {"fields", settings_fields(a010_size)},
            {"indexes", json::array({{{"name", "Key00"},
                                      {"fields", {"A000", "L003"}},
                                      {"primary", true},
                                      {"unique", true}}})},
            {"rows", json::array()}};
  for (const Row& r : rows) {
    // Rows are arrays in field order; a nullopt value or memo becomes JSON null, which is stored
    // as Null.
    t["rows"].push_back({r.group, r.item, r.value ? json(*r.value) : json(nullptr),
                         r.memo ? json(*r.memo) : json(nullptr)});
  }
  return t;
}

// The one-row version table that version() reads back: the label in A000 and the version in I000,
// Null when nullopt.
inline json data_table(const std::string& label, std::optional<int> version) {
  return {{"name", "data"},
          {"fields", json::array({{{"name", "A000"}, {"type", "Text"}, {"size", 50}, {"required", true}},
                                  {{"name", "I000"}, {"type", "Integer"}}})},
          {"indexes", json::array({{{"name", "Key00"}, {"fields", {"A000"}}, {"primary", true},
                                    {"unique", true}}})},
          {"rows", json::array({{label, version ? json(*version) : json(nullptr)}})}};
}

// The word and unit table T410: number L000 (Key00), word A010, B000, M900;
// rows as (number, word) with Null words as nullopt.
inline json unit_table(const std::vector<std::pair<int, std::optional<std::string>>>& rows,
                       bool key01 = false) {
  json t = {{"name", "T410"},
            {"fields", json::array({{{"name", "L000"}, {"type", "Long"}, {"required", true}},
                                    {{"name", "A010"}, {"type", "Text"}, {"size", 50}, {"allow_zero_length", true}},
                                    {{"name", "B000"}, {"type", "Long"}},
                                    {{"name", "M900"}, {"type", "Memo"}, {"allow_zero_length", true}}})},
            {"indexes", json::array({{{"name", "Key00"}, {"fields", {"L000"}}, {"primary", true}, {"unique", true}}})},
            {"rows", json::array()}};
  // Key01 on A010 is neither primary nor unique, so repeated words are allowed.
  if (key01) t["indexes"].push_back({{"name", "Key01"}, {"fields", {"A010"}}});
  // Each row gets B000 0 and an empty M900; only the word may be Null.
  for (const auto& [n, w] : rows) t["rows"].push_back({n, w ? json(*w) : json(nullptr), 0, ""});
  return t;
}

// T440 with its field A021 (Text of `size` bytes, or Long when size is 0).
inline json t440_table(int size, const std::vector<std::pair<int, json>>& rows = {}) {
  // A size of 0 gives a Long A021; any other size gives a Text field of that size.
  json a021 = size == 0 ? json{{"name", "A021"}, {"type", "Long"}}
                        : json{{"name", "A021"}, {"type", "Text"}, {"size", size}, {"allow_zero_length", true}};
  json t = {{"name", "T440"},
            {"fields", json::array({{{"name", "L000"}, {"type", "Long"}, {"required", true}}, a021,
                                    {{"name", "A030"}, {"type", "Text"}, {"size", 20}}})},
            {"indexes", json::array({{{"name", "Key00"}, {"fields", {"L000"}}, {"primary", true}, {"unique", true}}})},
            {"rows", json::array()}};
  // Values are passed as raw JSON so that a test can give a number, a text or null; A030 is always
  // "x".
  for (const auto& [n, v] : rows) t["rows"].push_back({n, v, "x"});
  return t;
}

// T430 (Key00 on I000, I001, A000, L003) or T436 (Key00 on L003), with
// texts A010, A011 and memo M010; rows as (group, item, A010). `extra` adds
// a field the older layout lacked.
inline json product_table(const std::string& name, const std::vector<std::tuple<std::string, int, std::string>>& rows,
                          const std::string& description = "", bool extra = false) {
  json fields = json::array({{{"name", "I000"}, {"type", "Integer"}},
                             {{"name", "I001"}, {"type", "Integer"}},
                             {{"name", "A000"}, {"type", "Text"}, {"size", 50}},
                             {{"name", "L003"}, {"type", "Long"}},
                             {{"name", "A010"}, {"type", "Text"}, {"size", 50}, {"allow_zero_length", true}},
                             {{"name", "A011"}, {"type", "Text"}, {"size", 50}, {"allow_zero_length", true}},
                             {{"name", "M010"}, {"type", "Memo"}, {"allow_zero_length", true}}});
  if (extra) fields.push_back({{"name", "A020"}, {"type", "Text"}, {"size", 20}});
  // T430 is keyed on four fields and T436 on L003 alone, so rows of T436 must differ in their item
  // number.
  json key = name == "T430" ? json{"I000", "I001", "A000", "L003"} : json{"L003"};
  json t = {{"name", name},
            {"fields", fields},
            {"indexes", json::array({{{"name", "Key00"}, {"fields", key}, {"primary", true}, {"unique", true}}})},
            {"rows", json::array()}};
  if (!description.empty()) t["description"] = description;
  for (const auto& [g, n, v] : rows) {
    // Rows are objects keyed by field name, with I000 0 and I001 -1; A010, A011 and M010 all hold
    // the same value.
    json r = {{"I000", 0}, {"I001", -1}, {"A000", g}, {"L003", n}, {"A010", v}, {"A011", v}, {"M010", v}};
    // With the extra field, every row also fills A020 with "new".
    if (extra) r["A020"] = "new";
    t["rows"].push_back(r);
  }
  return t;
}

class OtherFixture : public rc::testing::FrameFixture {
 protected:
  // sys and root come from FrameFixture; the other-settings file name is the one that appears at
  // the start of every record text.
  void SetUp() override {
    FrameFixture::SetUp();
    system_path = sys + "ZQsys.mdb";
    update_path = sys + "ZQW.mdb";
    other_path = root + "zqその他.mdb";
  }

  // S000 with the given rows (code, A011, A012; an absent optional is Null).
  void make_system(const std::vector<std::tuple<std::string, std::optional<std::string>,
                                                std::optional<std::string>>>& rows) {
    json t = {{"name", "S000"},
              {"fields", json::array({{{"name", "A000"}, {"type", "Text"}, {"size", 10}, {"required", true}},
                                      {{"name", "A011"}, {"type", "Text"}, {"size", 255}},
                                      {{"name", "A012"}, {"type", "Text"}, {"size", 50}}})},
              {"indexes", json::array({{{"name", "Key00"}, {"fields", {"A000"}}, {"primary", true},
                                        {"unique", true}}})},
              {"rows", json::array()}};
    // Missing optionals become JSON null, so a test can store a Null path or table name in S000.
    for (const auto& [code, a011, a012] : rows) {
      t["rows"].push_back({code, a011 ? json(*a011) : json(nullptr), a012 ? json(*a012) : json(nullptr)});
    }
    make_file(system_path, {{"tables", json::array({t})}});
  }

  // ZQW.mdb: the template T400 (A010 of `template_a010` bytes) and the
  // variants given by suffix ("_0", "_1", "_4").
  void make_update(const std::map<std::string, std::vector<Row>>& variants, int template_a010 = 100,
                   json extra_tables = json::array()) {
    // The template T400 always comes first and always without rows; each variant is named T400
    // plus its suffix.
    json tables = json::array({settings_table("T400", {}, template_a010)});
    for (const auto& [suffix, rows] : variants) tables.push_back(settings_table("T400" + suffix, rows));
    for (auto& t : extra_tables) tables.push_back(t);
    make_file(update_path, {{"tables", tables}});
  }

  // The other-settings database: version row and T400 (none when absent).
  void make_other(std::optional<int> version, const std::optional<std::vector<Row>>& rows,
                  const std::string& label = "その他", json extra_tables = json::array()) {
    json tables = json::array({data_table(label, version)});
    // A nullopt list leaves the file without a T400, which is the case NoSettingsTable runs.
    if (rows) tables.push_back(settings_table("T400", *rows));
    for (auto& t : extra_tables) tables.push_back(t);
    make_file(other_path, {{"tables", tables}});
  }

  void make_file(const std::string& path, json description) {
    // The old file is removed first, so make_db always builds a new file.
    std::filesystem::remove(path);
    // Any password in the description, including one read from a demo fixture, is replaced by an
    // empty one.
    description["password"] = "";
    make_db(path, description);
  }

  void reset_log() {
    // The log's recordset is closed before its database in slot 0, so the file can be deleted and
    // created again; seq then goes back to 0 for the new log.
    ctx->rs[0].close();
    ctx->db[0].close();
    std::filesystem::remove(sys + "ZQS.MDB");
    test::open_new_log(*ctx, sys + "ZQS.MDB");
    ctx->seq = 0;
  }

  // T400 of the other-settings database in Key00 order.
  std::vector<Row> rows(const std::string& table = "T400") {
    // Each call opens its own workspace, so it sees what the last run wrote to the file.
    db::Workspace ws;
    db::Database d = ws.open_database(other_path, false, false, kPw);
    db::Recordset rs = d.open_recordset(table);
    rs.set_index("Key00");
    std::vector<Row> out;
    // An empty table returns at once, without calling move_first.
    if (rs.record_count() == 0) return out;
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      Row r;
      r.group = rs.get("A000").to_text();
      r.item = static_cast<int>(rs.get("L003").to_int());
      const db::Value v = rs.get("A010");
      // Null maps to nullopt, so Null and empty texts stay distinct when compared.
      r.value = v.is_null() ? std::nullopt : std::optional<std::string>(v.to_text());
      const db::Value m = rs.get("M900");
      r.memo = m.is_null() ? std::nullopt : std::optional<std::string>(m.to_text());
      out.push_back(r);
    }
    return out;
  }

  // The rows of one group (exact name).
  std::vector<Row> group(const std::string& name) {
    std::vector<Row> out;
    for (const Row& r : rows()) {
      if (r.group == name) out.push_back(r);
    }
    return out;
  }

  // Only the first row of "data" is read; no row at all, or a Null I000, gives nullopt.
  std::optional<int> version() {
    db::Workspace ws;
    db::Database d = ws.open_database(other_path, false, false, kPw);
    db::Recordset rs = d.open_recordset("data");
    if (rs.record_count() == 0) return std::nullopt;
    rs.move_first();
    const db::Value v = rs.get("I000");
    if (v.is_null()) return std::nullopt;
    return static_cast<int>(v.to_int());
  }

  // A012 of each log row, in log order, such as "更新=282".
  std::vector<std::string> a012_of_log() {
    std::vector<std::string> out;
    for (const LogRow& r : log()) out.push_back(r.a012);
    return out;
  }

  // The three database paths, set in SetUp under sys and root.
  std::string system_path;
  std::string update_path;
  std::string other_path;
};

}  // namespace zq::other::testing
