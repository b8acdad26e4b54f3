// The folder mode: every ".mdb" file of a folder (or one named file), each
// upgraded by the frame of the kind that its password and label show. A
// failure in one file does not stop the next; no final message is shown.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/db/error.h"
#include "platform/env/env.h"
#include "platform/env/path.h"
#include "platform/ui/ui.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/kind_drivers.h"
#include "runcontrol/run/kind_recognition.h"
#include "runcontrol/run_context.h"
#include "runcontrol/run/run_modes.h"
#include "runcontrol/run/single_command.h"
#include "runcontrol/frame/update_log.h"

namespace zq::rc {
namespace {

// The progress bar's maximum is the file count plus 10 and must stay a
// 16-bit number.
constexpr std::size_t kMaxFolderFiles = 32767 - 10;

// A file of the list; `fault` fails it when it could not be looked at or
// holds no regular file.
struct ListedFile {
  std::string name;
  env::Status fault;
};

struct FileList {
  std::string base;  // put before each name to make its path
  std::vector<ListedFile> files;
  std::size_t count = 0;  // 0 for one named file
};

// A folder or file named on the command line that is not there, or that
// cannot be looked at or listed: the run fails, with a box naming the path
// (the mode has no final message) and an error record, which also holds the
// system's reason when there is one.
void path_failed(RunContext& ctx, const std::string& path, const std::string& message,
                 const std::string& reason = {}) {
  warning_box(ctx, reason.empty() ? message : message + "\r\r" + reason);
  log_write(ctx, 0, path, "", "", kLogError, message, reason);
  ctx.run = -1;
}

// The regular files of `folder` whose names match `pattern`, in name order,
// with those that could not be looked at among them (with the reason that
// fails them); entries of another kind (a folder, a FIFO) are not listed. False after
// path_failed when the folder is not there or cannot be looked at or read.
bool list_folder(RunContext& ctx, const std::string& folder, const std::string& pattern,
                 FileList& list) {
  const env::Presence at = ctx.env.presence(folder);
  if (at.unknown()) {
    path_failed(ctx, folder, "フォルダ " + folder + " を調べられませんでした。", at.status().message());
    return false;
  }
  if (!at.folder()) {
    path_failed(ctx, folder, "フォルダ " + folder + " がありません。");
    return false;
  }
  env::Listing found;
  env::Status s = ctx.env.list_dir(folder, pattern, &found, env::ListKind::kFiles);
  if (!s.ok()) {
    path_failed(ctx, folder, "フォルダ " + folder + " の中を読めませんでした。", s.message());
    return false;
  }
  for (std::string& name : found.names) list.files.push_back(ListedFile{std::move(name), {}});
  for (env::UnreadableEntry& e : found.unreadable) {
    list.files.push_back(ListedFile{std::move(e.name), std::move(e.status)});
  }
  // The mode takes every normal file that matches: a name of the pattern
  // that holds a folder, a FIFO or a device is no database and is passed
  // over. One that cannot be looked at again may be a file of ours, and
  // fails as one that could not be looked at does; one that has become a
  // file since the listing is taken.
  for (std::string& name : found.other_kinds) {
    const env::Presence entry = ctx.env.presence(env::join_path(folder, name));
    if (entry.unknown() || entry.file()) {
      list.files.push_back(ListedFile{std::move(name), entry.as_file()});
    }
  }
  std::sort(list.files.begin(), list.files.end(),
            [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
  return true;
}

// A path not ending in ".mdb" (any case) is a search pattern: the path as
// written followed by "*.mdb". A folder therefore needs its closing "/";
// without it the folder's last name becomes the start of the file names
// sought in its parent, and those files are then not found under the joined
// path, as users of the mode know it. The folder searched must be there.
FileList list_files(RunContext& ctx, const std::string& path) {
  FileList list;
  if (!env::iends_with(path, ".mdb")) {
    const std::string pattern = path + "*.mdb";
    const std::size_t slash = pattern.rfind('/');
    std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
    std::string name_pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (!list_folder(ctx, folder, name_pattern, list)) return list;
    list.base = path;
    list.count = list.files.size();
    if (list.count > kMaxFolderFiles) throw db::Error(db::err::kOverflow, "オーバーフローしました。");
    return list;
  }
  const env::Presence at = ctx.env.presence(path);
  if (at.absent()) {
    path_failed(ctx, path, "ファイル " + path + " がありません。");
    return list;
  }
  if (at.unknown()) {
    path_failed(ctx, path, "ファイル " + path + " を調べられませんでした。", at.status().message());
    return list;
  }
  if (!at.file()) {
    path_failed(ctx, path, path + " はファイルではありません。", at.as_file().message());
    return list;
  }
  std::string folder = path;
  std::string name;
  if (filesystemobject(ctx, "Path", folder, name) == 0) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    list.base = folder;
    list.files.push_back(ListedFile{name, {}});
  } else {
    // filesystemobject has shown why; the log keeps it too.
    log_write(ctx, 0, path, "", "", kLogError, env::file_name(path) + " を開けませんでした。",
              "");
  }
  return list;
}

void upgrade_file(RunContext& ctx, const KindDrivers& k, const std::string& path) {
  const std::string none;
  const std::string& key = ctx.strkub;
  const std::string& label = ctx.gstrname;
  if (key == "data") {
    start_kind(ctx, kCaptionDesign);
    if (k.data_update_a_sub) k.data_update_a_sub(ctx, path, none, label, none);
  } else if (key == "datb") {
    start_kind(ctx, kCaptionStandard);
    if (k.data_update_b_sub) k.data_update_b_sub(ctx, path, none, label, none);
  } else if (key == "datc") {
    start_kind(ctx, kCaptionUser);
    if (k.data_update_c_sub) k.data_update_c_sub(ctx, path, none, label, none, none);
  } else if (key == "datd") {
    start_kind(ctx, kCaptionLearning);
    if (k.data_update_d_sub) k.data_update_d_sub(ctx, path, none, label, none, none);
  } else if (key == "date") {
    start_kind(ctx, kCaptionOther);
    if (k.data_update_e_sub) k.data_update_e_sub(ctx, path, none, label);
  }
  // "ksob", "ksoc", "sonb", "sonc": price-set files are left alone.
}

}  // namespace

void folder_run(RunContext& ctx, const KindDrivers& kinds) {
  ctx.gintsingle = 1;
  // A relative name lies in the current folder; made absolute here, the
  // files' paths in the records and the frames are whole paths.
  const std::string path =
      absolute_path(ctx, trim_blanks(std::string_view(ctx.command).substr(1)));
  // The frames choose their defaults by category, so category 5 is settled
  // here as in the other modes. When that fails, no file is upgraded: the
  // record says why and the run ends as failed.
  if (!settle_category(ctx, kinds)) return;

  FileList list = list_files(ctx, path);
  ctx.ui.set_progress_max(static_cast<int>(list.count) + 10);

  for (const ListedFile& listed : list.files) {
    const std::string& name = listed.name;
    ctx.gstrfile = name;
    ctx.gstrname.clear();
    const std::string file = list.base + name;
    // A file that could not be looked at may be one of ours: it fails as
    // one left for a fault of the machine does, and the others go on. So
    // does a name that holds no file.
    Recognition r;
    if (listed.fault.ok()) {
      r = recognise_kind(ctx, file);
    } else {
      r.error = listed.fault.code();
      r.description = listed.fault.message();
      r.left_for_machine_fault = true;
    }
    ctx.strkub = r.strkub;
    ctx.gstrname = r.label;
    if (r.error != 0) {
      // Left alone for a reason other than a wrong password: say so in the
      // log, since the mode shows no message at its end. A file left for a
      // fault of the machine may be one of ours that stays at its old
      // version: that fails the run as a failed upgrade does.
      log_write(ctx, 0, file, "", "", kLogError, name + " を開けませんでした。", r.description);
      if (r.left_for_machine_fault) ctx.run = -1;
      continue;
    }
    if (!ctx.gstrname.empty()) upgrade_file(ctx, kinds, file);
  }
}

}  // namespace zq::rc
