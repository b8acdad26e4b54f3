// Keeps a walk from converting a row twice. Rewriting a code that is part of
// the walked index moves the row to its new place in index order; a walk
// that goes on from the key the row had before the change never meets it
// again behind, but may meet it again ahead. The tracker remembers the full
// index key of every row it moved and passes such a row by when the walk
// reaches it there.
//
// Rows are told apart by the full key of the walked index, so two rows whose
// keys are equal in every field cannot be told apart by any walk; a unique
// index (the usual primary key) never holds such rows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "codeconv/row_rule.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"

namespace zq::codeconv {

class ConversionRun;

class RowTracker {
 public:
  // `rs` is open on a table of the database in slot 2 with its index set.
  RowTracker(ConversionRun& run, db::Recordset& rs, const RowRule& rule);

  struct Outcome {
    bool moved = false;             // the row's index key changed
    std::vector<db::Value> before;  // its key before the change (when moved)
  };

  // Applies the rule to the current row unless the row is one this tracker
  // already moved.
  Outcome convert_current();

  // The full index key of the current row.
  std::vector<db::Value> key() const;

 private:
  ConversionRun& run_;
  db::Recordset& rs_;
  const RowRule& rule_;
  std::vector<std::string> fields_;
  std::map<std::string, int> moved_;  // encoded key -> rows moved there
};

// A text encoding of a key that is equal exactly when the keys are equal in
// kind and value.
std::string encode_key(const std::vector<db::Value>& key);

}  // namespace zq::codeconv
