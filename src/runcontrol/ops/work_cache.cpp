#include "runcontrol/ops/work_cache.h"

#include <algorithm>
#include <vector>

#include "platform/db/database.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/common/passwords.h"
#include "runcontrol/run_context.h"

namespace zq::rc {

namespace {

constexpr int kWorkSlot = 4;

// Closes db 4 on every path out, so that a failed drop leaves no handle on
// the work database behind.
class WorkDbSlot {
 public:
  WorkDbSlot(RunContext& ctx, std::string_view path) : ctx_(ctx) {
    ctx_.db[kWorkSlot] = ctx_.ws.open_database(std::string(path), false, false,
                                               db_password(ctx_, DbKind::work));
  }
  ~WorkDbSlot() { release_db_slot(ctx_, kWorkSlot); }
  WorkDbSlot(const WorkDbSlot&) = delete;
  WorkDbSlot& operator=(const WorkDbSlot&) = delete;
  db::Database& db() { return ctx_.db[kWorkSlot]; }

 private:
  RunContext& ctx_;
};

}  // namespace

std::string cache_name(char prefix, std::string_view data_table) {
  std::string name(1, prefix);
  if (data_table.size() > 1) name += data_table.substr(1);
  return name;
}

void drop_work_cache(RunContext& ctx, std::string_view work_path,
                     std::span<const std::string> cache_names) {
  if (work_path.empty()) return;
  WorkDbSlot work(ctx, work_path);
  // Walk a snapshot of the table definitions, comparing names exactly.
  for (const std::string& table : work.db().table_names()) {
    if (std::find(cache_names.begin(), cache_names.end(), table) != cache_names.end()) {
      work.db().delete_table(table);
    }
  }
}

void drop_work_cache(RunContext& ctx, std::string_view work_path, std::string_view data_table) {
  const std::string names[] = {cache_name('U', data_table), cache_name('C', data_table)};
  drop_work_cache(ctx, work_path, names);
}

}  // namespace zq::rc
