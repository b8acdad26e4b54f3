#include "runcontrol/compaction.h"

#include "platform/db/database.h"
#include "platform/env/env.h"
#include "runcontrol/captions.h"
#include "runcontrol/frame.h"
#include "runcontrol/run_context.h"
#include "runcontrol/update_log.h"

namespace zq::rc {

namespace {

void check(const env::Status& s) {
  if (!s.ok()) throw UpgradeError(s.message());
}

}  // namespace

bool compact_database(RunContext& ctx, const std::string& path, std::string_view name,
                      const std::string& password, const CompactionText& text) {
  std::string line(text.caption);
  line += "\rしばらくお待ちください。";
  set_kind_line(ctx, line);

  env::Env& env = ctx.env;
  const std::string folder = ctx.gstrsys + "temp";
  const std::string work = folder + "/temp.mdb";
  if (!env.folder_exists(folder)) check(env.create_folder(folder));
  if (env.file_exists(work)) check(env.delete_file(work));
  process_messages(ctx);

  db::compact_database(ctx.ws, path, work, password);
  if (!env.file_exists(work)) return false;
  // One rename replaces the database: the path holds the old file or the
  // compacted one, never neither. Across file systems the copy is made next
  // to the database first.
  check(env.move_file(work, path, /*replace=*/true));
  log_write(ctx, 0, path, name, "", kLogInfo, text.record_text, "");
  return true;
}

}  // namespace zq::rc
