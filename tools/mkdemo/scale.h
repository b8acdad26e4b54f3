// Growing a demo installation to the size of a large one (mkdemo --scale).
//
// Of ROWS rows, 10% go to the standard database, 10% to the user database,
// 20% to the learning table T352, 5% to the other-settings database and the
// rest to the design documents, the work tables and the system list. The
// rows are made so that the upgrade does on them the work it does on a real
// installation, not only copies of the fixture's rows:
//
//  - price tables (unit-price tables) of the standard and the user
//    database: each has a header row in T154 / T254 (its learning code,
//    update number and update date), lines in T151 / T251, details of every
//    row kind in T152 / T252 (its items) and links in T153 / T253; the
//    hierarchy-condition family T171-T173 / T271-T273 likewise, without
//    headers. These are the tables the standard's step 20 and the user's
//    block 19 reorganise and the code conversions rewrite;
//  - learning rows: one group in T352 for each price table, filed under its
//    table code as before step 51, whose rows refer to the table's items;
//    a few groups are meant to go at step 54 (a table without header row,
//    a row that names an item the table lacks), the others stay;
//  - dedicated names of the design documents (T010/T014, T020/T024) that
//    the standard's T114 / T124 know, some with old validity dates, some
//    unreferenced, some referenced but missing (block v<14);
//  - the other-settings database's alias functions, user groups, words and
//    units;
//  - the rest as before: copies of the fixture's rows under new keys.
//
// Every update date lies before 2030.
#pragma once

#include <string>

namespace zq::db {
class Workspace;
}

namespace mkdemo {

// Grows the database `file` of kind `kind` (a password name of the
// manifest) for an installation of about `scale` rows.
void grow_database(zq::db::Workspace& ws, const std::string& file, const std::string& password,
                   const std::string& kind, long scale);

}  // namespace mkdemo
