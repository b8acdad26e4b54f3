// A read transaction held on one database file while a loop reads it row by
// row from outside any other transaction. Without it every statement takes
// and drops SQLite's shared lock on its own, which costs a lock call, a
// check for a hot journal and a read of the file header each time: far more
// than the read itself once a loop does it for every row of another table.
#pragma once

#include "platform/db/database.h"

namespace zq::db {

class ReadTransaction {
 public:
  // Begins a transaction on `db`'s file unless one is open there already (a
  // transaction already open keeps the reads together just as well). Nothing
  // is begun on a closed handle.
  explicit ReadTransaction(Database& db);
  // Ends the transaction it began. Only reads are expected under it; were a
  // write made through another handle of the file in the meantime, it is
  // committed, as it would have been at once without this transaction.
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Database db_;
  bool began_ = false;
};

}  // namespace zq::db
