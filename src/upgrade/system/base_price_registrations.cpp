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
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/env/path.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/frame/update_log.h"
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
                // path from another system; or the file cannot be looked at
                // (the helper's box says why); the registration is not judged
};

FileState file_state(rc::RunContext& ctx, const std::string& path) {
  std::string text = path;
  std::string unused;
  const int file = rc::filesystemobject(ctx, "FileExists", text, unused);
  if (file == -1) return FileState::present;
  if (file != 0) return FileState::unreachable;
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

// What is known of one file: checked once, however many registrations name
// it.
struct FileInfo {
  FileState state = FileState::missing;
  bool named = false;  // `name` was read (present files only)
  std::string name;    // file name in ASCII lower case
};

bool is_release_name(std::string_view name) { return name == kN57 || name == kN5710; }

// Pass 1: dead registrations and duplicates go. Registrations without a table
// name stay unexamined. Of one table name:
//  - a registration whose file is missing goes;
//  - one on an unreachable folder stays, unjudged;
//  - of those naming one of the two releases, one stays: the first N5710 in
//    Key00 order when there is one, else the first N57;
//  - the others stay.
// Returns the registrations kept because their folder could not be reached,
// in Key00 order, and the codes of those that stay, in Key00 order.
struct PassOne {
  std::vector<Registration> unreachable;
  std::vector<std::string> kept;
};

PassOne remove_dead_and_duplicates(rc::UpgradeContext& u, ListCursor& list) {
  std::vector<Registration> all;
  if (list.seek(">", kRegistration)) {
    for (db::Recordset& rs = list.rs(); !rs.eof() && has_prefix(list.code(), kRegistration);
         rs.move_next()) {
      all.push_back(read(list));
    }
  }

  std::unordered_map<std::string, FileInfo> files;
  auto file_info = [&](const std::string& path) -> const FileInfo& {
    auto [it, fresh] = files.try_emplace(path);
    if (fresh) {
      it->second.state = file_state(u.rc, path);
      if (it->second.state == FileState::present) {
        it->second.named = lower_file_name(u.rc, path, it->second.name);
      }
    }
    return it->second;
  };

  // Registrations of each table name, in Key00 order.
  std::map<std::string, std::vector<std::size_t>> by_table;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!all[i].table.empty()) by_table[all[i].table].push_back(i);
  }

  std::vector<bool> gone(all.size(), false);
  for (const auto& [table, members] : by_table) {
    std::size_t first_n57 = all.size();
    std::size_t first_n5710 = all.size();
    for (std::size_t i : members) {
      const FileInfo& f = file_info(all[i].file);
      if (f.state == FileState::missing) {
        gone[i] = true;
      } else if (f.named && f.name == kN5710 && first_n5710 == all.size()) {
        first_n5710 = i;
      } else if (f.named && f.name == kN57 && first_n57 == all.size()) {
        first_n57 = i;
      }
    }
    const std::size_t stays = first_n5710 != all.size() ? first_n5710 : first_n57;
    for (std::size_t i : members) {
      const FileInfo& f = file_info(all[i].file);
      if (f.state == FileState::present && f.named && is_release_name(f.name) && i != stays) {
        gone[i] = true;
      }
    }
  }

  PassOne result;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (gone[i]) {
      list.remove(all[i].code);
      continue;
    }
    result.kept.push_back(all[i].code);
    if (!all[i].table.empty() && file_info(all[i].file).state == FileState::unreachable) {
      result.unreachable.push_back(all[i]);
    }
  }
  return result;
}

// The record of a registration kept because its folder could not be reached,
// under the code it has after the numbering.
void record_unreachable(rc::UpgradeContext& u, const Registration& r, const std::string& code) {
  rc::log_write(u.rc, 0, u.path(), u.name(), code, rc::kLogInfo,
                "zqsys.mdb  標準基礎単価 フォルダに接続できないため登録を残しました。", r.file);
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
      const PassOne kept = remove_dead_and_duplicates(u, list);
      number_without_gaps(list);
      // The numbering gives the n-th registration that stayed the code
      // X110 followed by n in five digits.
      std::size_t n = 0;
      // One commit of the log for all of them: an installation may keep
      // hundreds of registrations on folders it cannot reach.
      rc::LogBatch batch(u.rc);
      for (const Registration& r : kept.unreachable) {
        while (n < kept.kept.size() && kept.kept[n] != r.code) ++n;
        record_unreachable(u, r, dblist::registration_code(kRegistration, static_cast<int>(n)));
      }
    }
  }
  u.info_record("更新=9", "zqsys.mdb  標準基礎単価 重複を更新しました。");
}

}  // namespace zq::upgrade
