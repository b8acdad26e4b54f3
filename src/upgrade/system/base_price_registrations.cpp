// Block v<9 of the system database: the standard base-price registrations
// ("X110" rows) lose their duplicates and dead entries and are numbered
// X11000000, X11000001, ... without gaps, each with A010 "標準基礎単価" and
// its own five digits.
//
// Two releases of one base-price file were shipped under two names; when
// registrations of one table name point at both, the one named N5710 stays
// (the first in Key00 order), else the first named N57. Registrations with
// other file names and those without a table name always stay.
#include <cctype>
#include <string>
#include <string_view>

#include "platform/env/path.h"
#include "runcontrol/database_list.h"
#include "runcontrol/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/update_db.h"
#include "runcontrol/update_log.h"
#include "upgrade/system/list_cursor.h"
#include "upgrade/system/system_blocks.h"

namespace zq::upgrade {

namespace {

constexpr std::string_view kRegistration = "X110";
constexpr std::string_view kRenumbering = "W110";  // only while pass 2 runs
constexpr std::string_view kDescription = "標準基礎単価";

// The two names, in lower case, as file names are compared.
constexpr std::string_view kN57 = "2014年度基礎単価_201406_土木部_57青浪県.mdb";
constexpr std::string_view kN5710 = "2014年度基礎単価_201406_土木部_5710青浪県土木部.mdb";

struct Registration {
  std::string code;
  std::string file;   // A011
  std::string table;  // A012
};

Registration read(const ListCursor& list) {
  return {list.code(), list.text("A011"), list.text("A012")};
}

enum class FileState {
  present,
  missing,      // no path, or the folder is there and the file is not
  unreachable,  // the folder cannot be reached: a drive not mounted, or a
                // path from another system; the registration is not judged
};

FileState file_state(rc::RunContext& ctx, const std::string& path) {
  std::string text = path;
  std::string unused;
  if (rc::filesystemobject(ctx, "FileExists", text, unused) == -1) return FileState::present;
  if (path.empty()) return FileState::missing;
  std::string folder = env::parent_folder(path);
  if (!folder.empty() && rc::filesystemobject(ctx, "FolderExists", folder, unused) == -1) {
    return FileState::missing;
  }
  return FileState::unreachable;
}

// The file name of an existing file in ASCII lower case; false (after the
// helper's error box) when the lookup fails.
bool lower_file_name(rc::RunContext& ctx, const std::string& path, std::string& name) {
  std::string text = path;
  if (rc::filesystemobject(ctx, "Name", text, name) != 0) return false;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return true;
}

// What becomes of the pair (A, B) of one table name, by their file names.
enum class PairRule { keep_both, drop_a, drop_b };

PairRule pair_rule(std::string_view a, std::string_view b) {
  if (a == kN57 && b == kN5710) return PairRule::drop_a;
  if (a == kN5710 && b == kN57) return PairRule::drop_b;
  if (a == b && (a == kN57 || a == kN5710)) return PairRule::drop_b;
  return PairRule::keep_both;
}

void record_unreachable(rc::UpgradeContext& u, const Registration& r) {
  rc::log_write(u.rc, 0, u.path(), u.name(), r.code, rc::kLogInfo,
                "zqsys.mdb  標準基礎単価 フォルダに接続できないため登録を残しました。", r.file);
}

// Compares A with every other registration of its table name.
void judge_against_others(rc::UpgradeContext& u, ListCursor& list, const Registration& a,
                          const std::string& a_name) {
  bool a_gone = false;
  std::string at(kRegistration);
  while (list.seek(">", at) && has_prefix(list.code(), kRegistration)) {
    const Registration b = read(list);
    at = b.code;
    if (b.table != a.table || b.code == a.code) continue;
    const FileState state = file_state(u.rc, b.file);
    if (state == FileState::missing) {
      list.rs().del();
      continue;
    }
    if (state == FileState::unreachable) continue;  // recorded when it is A
    std::string b_name;
    if (!lower_file_name(u.rc, b.file, b_name)) continue;
    switch (pair_rule(a_name, b_name)) {
      case PairRule::drop_a:
        // A goes for the first N5710; any later N5710 goes itself.
        if (a_gone) {
          list.rs().del();
        } else {
          list.remove(a.code);
          a_gone = true;
        }
        break;
      case PairRule::drop_b:
        list.rs().del();
        break;
      case PairRule::keep_both:
        break;
    }
  }
}

// Pass 1: dead registrations and duplicates go.
void remove_dead_and_duplicates(rc::UpgradeContext& u, ListCursor& list) {
  std::string at(kRegistration);
  while (list.seek(">", at) && has_prefix(list.code(), kRegistration)) {
    const Registration a = read(list);
    at = a.code;
    if (a.table.empty()) continue;
    switch (file_state(u.rc, a.file)) {
      case FileState::missing:
        list.rs().del();
        continue;
      case FileState::unreachable:
        record_unreachable(u, a);
        continue;
      case FileState::present:
        break;
    }
    std::string a_name;
    if (!lower_file_name(u.rc, a.file, a_name)) continue;
    judge_against_others(u, list, a, a_name);
  }
}

// Pass 2: the remaining registrations, in their order, become X11000000 ...
// Each first takes a temporary "W110" code, so that no new code meets an old
// one, and then turns back into an "X" code.
void number_without_gaps(ListCursor& list) {
  int n = 0;
  std::string at(kRegistration);
  while (list.seek(">", at) && has_prefix(list.code(), kRegistration)) {
    at = list.code();
    const std::string code = dblist::registration_code(kRenumbering, n++);
    db::Recordset& rs = list.rs();
    rs.edit();
    rs.set("A000", db::Value(code));
    rs.set("A010", db::Value(std::string(kDescription) + code.substr(kRenumbering.size())));
    rs.update();
  }
  at = kRenumbering;
  while (list.seek(">", at) && has_prefix(list.code(), kRenumbering)) {
    at = list.code();
    list.set("A000", db::Value("X" + at.substr(1)));
  }
}

}  // namespace

void remove_duplicate_base_prices(rc::UpgradeContext& u) {
  u.step_caption("sys(S000 標準基礎単価 重複) 更新中");
  {
    // Opened, after the wait for its lock file, as the release did; nothing
    // is read from it.
    rc::UpdateDb upd(u.rc, /*wait_first=*/true);
    if (u.database().has_table(std::string(dblist::kTable))) {
      ListCursor list(u.rc);
      remove_dead_and_duplicates(u, list);
      number_without_gaps(list);
    }
  }
  u.info_record("更新=9", "zqsys.mdb  標準基礎単価 重複を更新しました。");
}

}  // namespace zq::upgrade
