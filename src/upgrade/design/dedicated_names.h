// What block v<14 does to one dedicated-name table, worked out in memory:
// the four passes read the table, its partner table and the standard table
// once each, and the rows they change are written in set-based steps.
#pragma once

#include <string>

#include "platform/db/value.h"

namespace zq::rc {
class UpgradeContext;
}  // namespace zq::rc

namespace zq::db {
class Database;
}  // namespace zq::db

namespace zq::design {

// The validity every dedicated name takes: 1997-01-01 to 2099-12-31.
double standard_from();
double standard_to();
db::Value valid_from();
db::Value valid_to();

// A date that is there and is not `standard`; a Null date is neither.
bool differs(const db::Value& date, double standard);

// The tables of one alignment: the design database's dedicated names
// (T014), the rows that refer to them (T010), the standard database's names
// (T114).
struct NameTables {
  std::string names;
  std::string partners;
  std::string standard;
};

// The four passes over `tables` as the row-by-row walks make them, with the
// same result. False, with nothing changed, where the walks have to make
// them: a row they would fail on, a write the engine refuses, or tables
// whose fields and indexes differ from those the walks were written for.
bool align_names_at_once(rc::UpgradeContext& u, db::Database& standard_db, const NameTables& tables);

}  // namespace zq::design
