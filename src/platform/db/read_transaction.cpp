#include "platform/db/read_transaction.h"

namespace zq::db {

ReadTransaction::ReadTransaction(Database& db) : db_(db) {
  if (!db_.is_open() || db_.in_transaction()) return;
  db_.begin_reading();
  began_ = true;
}

ReadTransaction::~ReadTransaction() {
  if (!began_ || !db_.is_open()) return;
  try {
    db_.commit();
  } catch (...) {
    // A read transaction has nothing to lose: leave it to SQLite to end.
    try {
      db_.rollback();
    } catch (...) {
    }
  }
}

}  // namespace zq::db
