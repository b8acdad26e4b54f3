#include "runcontrol/run/kind_recognition.h"

#include <exception>
#include <string_view>
#include <vector>

#include "platform/db/error.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/common/passwords.h"
#include "runcontrol/run_context.h"

namespace zq::rc {
namespace {

// A label test: a full label is sought exactly; a prefix by the first key
// above it, which counts when it starts with the prefix. A test may give the
// file another kind key (the price-set files).
struct LabelTest {
  std::string_view text;
  bool prefix;
  std::string_view kind_after;  // empty: keep the kind that opened the file
};

struct KindTry {
  std::string_view strkub;
  DbKind password;
  std::vector<LabelTest> tests;
};

const std::vector<KindTry>& tries() {
  static const std::vector<KindTry> kTries = {
      {"datc", DbKind::user,
       {{"基本_ﾕｰｻﾞｰ", false, ""}, {"書出_", true, ""}, {"基礎_", true, "ksoc"},
        {"損料_", true, "sonc"}}},
      {"datb", DbKind::standard,
       {{"基本_標準", false, ""}, {"書出_", true, ""}, {"基礎_", true, "ksob"},
        {"損料_", true, "sonb"}}},
      {"datd", DbKind::learning,
       {{"学習", false, ""}, {"書出_", true, ""}, {"基礎_", true, "ksob"},
        {"損料_", true, "sonb"}}},
      {"date", DbKind::other, {{"書出_", true, ""}}},
      {"data", DbKind::design, {{"設計書", false, ""}}},
  };
  return kTries;
}

// Whether `e` leaves the file unread for a fault of the machine. A file
// that is no database at all, or none of ours, gives 3343 (the engine's
// "not a database" keeps that number): it is not one of ours to upgrade,
// although the engine counts it among the faults of the machine.
bool machine_fault(const db::Error& e) {
  return e.number() != db::err::kNotADatabase && e.environmental();
}

void left_for(Recognition& r, const db::Error& e) {
  r.error = e.number();
  r.description = e.description();
  r.left_for_machine_fault = machine_fault(e);
}

void left_for(Recognition& r, const std::exception& e) {
  r.error = -1;
  r.description = e.what();
  r.left_for_machine_fault = true;
}

void release(RunContext& ctx) {
  release_rs_slot(ctx, 4);
  release_db_slot(ctx, 2);
}

// Runs the label tests on the open file; the first that finds a row gives the
// label.
void find_label(RunContext& ctx, const KindTry& kind, Recognition& r) {
  db::Recordset& data = ctx.rs[4];
  data = ctx.db[2].open_recordset("data");
  data.set_index("Key00");
  for (const LabelTest& t : kind.tests) {
    if (t.prefix) {
      data.seek(">", {db::Value(t.text)});
      if (data.no_match()) continue;
      std::string key = data.get("A000").to_text();
      if (key.compare(0, t.text.size(), t.text) != 0) continue;
      r.label = key;
    } else {
      data.seek("=", {db::Value(t.text)});
      if (data.no_match()) continue;
      r.label = data.get("A000").to_text();
    }
    if (!t.kind_after.empty()) r.strkub = t.kind_after;
    return;
  }
}

}  // namespace

Recognition recognise_kind(RunContext& ctx, const std::string& path) {
  Recognition r;
  for (const KindTry& kind : tries()) {
    r.strkub = kind.strkub;
    try {
      ctx.db[2] = ctx.ws.open_database(path, false, false, db_password(ctx, kind.password));
    } catch (const db::Error& e) {
      if (e.number() == db::err::kBadDatabasePassword) continue;
      left_for(r, e);
      release(ctx);
      return r;
    } catch (const std::exception& e) {
      left_for(r, e);
      release(ctx);
      return r;
    }
    try {
      find_label(ctx, kind, r);
    } catch (const db::Error& e) {
      r.label.clear();
      left_for(r, e);
    } catch (const std::exception& e) {
      r.label.clear();
      left_for(r, e);
    }
    release(ctx);
    return r;
  }
  release(ctx);
  return r;
}

}  // namespace zq::rc
