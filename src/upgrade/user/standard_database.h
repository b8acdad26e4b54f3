// The installation's standard database as the user blocks read it: found
// through the path the driver handed down or, where the run mode hands none
// down, through the database list; one of its tables held in db 4 / rs 5.
#pragma once

#include <string>

#include "runcontrol/frame/frame.h"
#include "runcontrol/ops/side_database.h"

namespace zq::db {
class Database;
class Recordset;
}  // namespace zq::db

namespace zq::user {

// Slots of the standard database and of the table read from it.
inline constexpr int kStandardDbSlot = 4;
inline constexpr int kStandardTableSlot = 5;

// The standard database's path: the one handed down, or, where the run mode
// hands none down (folder mode, single-database mode), the file of the row
// "T154" of the installation's database list (dblist::standard_database_path).
// Empty when the installation has no list or the list names no standard
// database.
std::string standard_database_path(rc::UpgradeContext& u);

// The standard database at `path` in db 4 (its own password), read under
// one read transaction, and its table `table` in rs 5 on Key00; both closed
// and cleared at the end of the scope, also when the block fails.
class StandardTable {
 public:
  StandardTable(rc::RunContext& ctx, const std::string& path, const std::string& table);
  ~StandardTable();
  StandardTable(const StandardTable&) = delete;
  StandardTable& operator=(const StandardTable&) = delete;

  db::Recordset& rs();
  db::Database& db();

 private:
  rc::RunContext& ctx_;
  rc::SideDatabase standard_;
};

}  // namespace zq::user
