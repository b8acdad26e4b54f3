// The update log ZQS.MDB for tests: its table T000 (fields L000, L001, I000,
// D000, A010..A012, I001, M010, M011; primary index Key00 on L000, L001),
// opening it into slot 0 of a run context, and reading its records back.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"

namespace zq::test {

// The sizes of the short texts A010..A012. The default 255 holds long
// temporary paths; tests of the cut at 50 bytes ask for 50.
struct LogTextSizes {
  int a010 = 255;
  int a011 = 255;
  int a012 = 255;
};

inline db::TableDef log_table(const LogTextSizes& sizes = {}) {
  db::TableDef t;
  t.name = "T000";
  auto field = [&](const char* name, db::DataType type, int size = 0) {
    db::Field f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.allow_zero_length = type == db::DataType::Text || type == db::DataType::Memo;
    t.fields.push_back(f);
  };
  field("L000", db::DataType::Long);
  field("L001", db::DataType::Long);
  field("I000", db::DataType::Boolean);
  field("D000", db::DataType::Date);
  field("A010", db::DataType::Text, sizes.a010);
  field("A011", db::DataType::Text, sizes.a011);
  field("A012", db::DataType::Text, sizes.a012);
  field("I001", db::DataType::Integer);
  field("M010", db::DataType::Memo);
  field("M011", db::DataType::Memo);
  db::Index key;
  key.name = "Key00";
  key.fields = {{"L000", false}, {"L001", false}};
  key.primary = true;
  key.unique = true;
  t.indexes.push_back(key);
  return t;
}

// Makes the log database at `path` with an empty T000 and returns it open.
inline db::Database make_log_db(db::Workspace& ws, const std::string& path,
                                const LogTextSizes& sizes = {}, const std::string& password = "") {
  db::Database d = ws.create_database(path, password);
  d.create_table(log_table(sizes));
  return d;
}

// Puts an open log database into slot 0 with T000 on Key00, as the start-up
// does.
inline void use_log(rc::RunContext& ctx, db::Database log) {
  ctx.db[0] = std::move(log);
  ctx.rs[0] = ctx.db[0].open_recordset("T000");
  ctx.rs[0].set_index("Key00");
}

// Makes a fresh log at `path` and opens it into slot 0.
inline void open_new_log(rc::RunContext& ctx, const std::string& path, const LogTextSizes& sizes = {},
                         const std::string& password = "") {
  use_log(ctx, make_log_db(ctx.ws, path, sizes, password));
}

// One record of T000 as read back.
struct LogRecord {
  long long run = 0;  // L000
  long long seq = 0;  // L001
  std::string a010, a011, a012;
  long long i001 = 0;
  std::string m010, m011;
};

// How a Null text reads: as "", as "<null>", or not at all (the reading
// throws, which fails the test).
enum class LogNulls { Empty, Marked, Refused };

// The records of T000 in Key00 order.
inline std::vector<LogRecord> read_log(db::Database& d, LogNulls nulls = LogNulls::Empty) {
  std::vector<LogRecord> out;
  db::Recordset rs = d.open_recordset("T000");
  rs.set_index("Key00");
  auto text = [&](const char* f) {
    const db::Value v = rs.get(f);
    if (v.is_null() && nulls == LogNulls::Empty) return std::string();
    if (v.is_null() && nulls == LogNulls::Marked) return std::string("<null>");
    return v.to_text();
  };
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    LogRecord r;
    r.run = rs.get("L000").to_int();
    r.seq = rs.get("L001").to_int();
    r.a010 = text("A010");
    r.a011 = text("A011");
    r.a012 = text("A012");
    r.i001 = rs.get("I001").to_int();
    r.m010 = text("M010");
    r.m011 = text("M011");
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace zq::test
