// Stand-ins for the upgrades of every kind that record each call (with the
// paths shortened to what follows a given root) and can fail on request.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "runcontrol/kind_drivers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"

namespace zq::rc::testing {

// Keeps every call made through the drivers it builds, in call order, so a test can compare the
// sequence. Each lambda captures this, so the object must outlive the returned KindDrivers.
struct RecordingKinds {
  std::vector<std::string> calls;
  std::set<std::string> fail;  // calls (by their name, e.g. "b(0)", "resolve") that set run -1
  // Calls whose error record the update log does not take ("失敗" at
  // "/d/x.mdb", for the reason "理由").
  std::set<std::string> lose_record;
  std::string root;             // stripped from recorded paths
  int resolved_category = 1;    // what category_resolve settles 5 as

  // Replaces a leading root with "~". For example, root "/r/" turns "/r/a/x.mdb" into "~a/x.mdb".
  // With an empty root, or a path outside it, the path comes back unchanged.
  std::string shorten(const std::string& p) const {
    if (!root.empty() && p.compare(0, root.size(), root) == 0) return "~" + p.substr(root.size());
    return p;
  }

  // The entry is the bare name when args is empty, otherwise "name(args)". Both fail and
  // lose_record match the name alone, so a sub driver is matched as "a_sub" whatever its paths.
  // For b, the flag is part of the name, as in "b(0)".
  void record(RunContext& ctx, const std::string& name, const std::string& args = "") {
    calls.push_back(args.empty() ? name : name + "(" + args + ")");
    if (fail.count(name) != 0) ctx.run = -1;
    if (lose_record.count(name) != 0) note_lost_record(ctx, "理由", kLogError, "/d/x.mdb", "", "失敗");
  }

  KindDrivers drivers() {
    KindDrivers k;
    // Sets gintkub before recording. A failure asked for "resolve" still leaves the settled
    // category in the context.
    k.category_resolve = [this](RunContext& c) {
      c.gintkub = resolved_category;
      record(c, "resolve");
    };
    k.data_update_sys = [this](RunContext& c) { record(c, "sys"); };
    k.data_update_link = [this](RunContext& c) { record(c, "link"); };
    k.data_update_a = [this](RunContext& c) { record(c, "a"); };
    k.data_update_b = [this](RunContext& c, int flag) { record(c, "b(" + std::to_string(flag) + ")"); };
    k.data_update_c = [this](RunContext& c) { record(c, "c"); };
    k.data_update_d = [this](RunContext& c) { record(c, "d"); };
    k.data_update_e = [this](RunContext& c) { record(c, "e"); };
    // Shortens each part and joins them with "|". For example, "/r/p" and "n" under root "/r/"
    // give "~p|n".
    auto join = [this](std::initializer_list<std::string> parts) {
      std::string s;
      for (const std::string& p : parts) s += (s.empty() ? "" : "|") + shorten(p);
      return s;
    };
    k.data_update_a_sub = [=, this](RunContext& c, const std::string& p, const std::string& n,
                                     const std::string& l, const std::string& w) {
      record(c, "a_sub", join({p, n, l, w}));
    };
    k.data_update_b_sub = [=, this](RunContext& c, const std::string& p, const std::string& n,
                                     const std::string& l, const std::string& w) {
      record(c, "b_sub", join({p, n, l, w}));
    };
    k.data_update_c_sub = [=, this](RunContext& c, const std::string& p, const std::string& n,
                                     const std::string& l, const std::string& w,
                                     const std::string& s) { record(c, "c_sub", join({p, n, l, w, s})); };
    k.data_update_d_sub = [=, this](RunContext& c, const std::string& p, const std::string& n,
                                     const std::string& l, const std::string& s,
                                     const std::string& u) { record(c, "d_sub", join({p, n, l, s, u})); };
    k.data_update_e_sub = [=, this](RunContext& c, const std::string& p, const std::string& n,
                                     const std::string& l) { record(c, "e_sub", join({p, n, l})); };
    // Pushes its entry directly instead of through record. It therefore never sets run or notes a
    // lost record. "301" yields "設計書", and any other code yields "書出_" followed by the code.
    k.code_key = [this](RunContext&, std::string_view code) {
      calls.push_back("code_key(" + std::string(code) + ")");
      return code == "301" ? std::string("設計書") : "書出_" + std::string(code);
    };
    return k;
  }
};

}  // namespace zq::rc::testing
