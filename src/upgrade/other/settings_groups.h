// Setting groups of the other-settings table T400 (and of its category
// variants T400_0, T400_1, T400_4 in the update-data database): every row
// with one group name A000 is a group, its items ordered by L003; index
// Key00 on (A000, L003).
//
// A group walk seeks ">" on Key00 with the group name alone (or with the
// name and a start item, to begin after that item) and visits rows in key
// order while A000 matches: equal to the name (exact) or beginning with it
// (prefix), character for character.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/recordset.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/ops/template_suffix.h"
#include "runcontrol/ops/update_db.h"

namespace zq::rc {
class UpgradeContext;
}  // namespace zq::rc

namespace zq::other {

using rc::GroupMatch;

struct Group {
  Group(std::string_view n, GroupMatch m = GroupMatch::exact, std::optional<int> a = std::nullopt)
      : name(n), match(m), after(a) {}
  std::string_view name;
  GroupMatch match;
  // Walk only the items after this one.
  std::optional<int> after;
};

// Whether the current row's A000 matches the group (a Null name matches
// nothing).
bool in_group(const db::Recordset& rs, const Group& g);

// Visits the rows of the group on `rs` (a recordset on Key00) in key order.
// `visit` may edit the row (its key unchanged) or delete it; the walk then
// moves to the next row.
void walk_group(db::Recordset& rs, const Group& g, const std::function<void(db::Recordset&)>& visit);

// Deletes the rows of the group that a walk on `rs` (a recordset on Key00
// of a table of `d`) meets, as walk_group visits them. An exact group whose
// rows lead those of names equal to it in the index's order (where the walk
// stops at the first row of another name) goes in one statement.
void delete_group(db::Database& d, db::Recordset& rs, const Group& g);

// Gives text field `field` of each row of the group that a walk on `rs` (a
// recordset on Key00 of a table of `d`) meets the text `rewrite` makes of its
// value, leaving the rows it gives nothing. An exact group whose rows lead
// those of names equal to it goes in one statement when every row can take
// its text; otherwise row by row, where a row that cannot fails the walk.
void rewrite_group_text(db::Database& d, db::Recordset& rs, const Group& g, const std::string& field,
                        const std::function<std::optional<std::string>(const db::Value&)>& rewrite);

// Appends a whole-row copy of every row of the group of `source` to `target`.
void copy_group(db::Recordset& target, db::Recordset& source, const Group& g);

// The table at hand of a step procedure (T400, or another table that its
// pass reached) on Key00, from the database being upgraded.
db::Recordset open_target(rc::UpgradeContext& u, std::string_view table);

// The tables of one group refresh: the update-data database (db 3), the
// table at hand and its category variant (the table's name followed by the
// rule's suffix), both on Key00. Closes them all at its end, also on failure.
class VariantRefresh {
 public:
  VariantRefresh(rc::UpgradeContext& u, std::string_view table, rc::SuffixRule rule);
  ~VariantRefresh();
  VariantRefresh(const VariantRefresh&) = delete;
  VariantRefresh& operator=(const VariantRefresh&) = delete;

  db::Recordset& target() { return target_; }
  db::Recordset& variant() { return variant_; }

  // delete_group on the table at hand.
  void remove(const Group& g);

  // replace_group: the group's rows of the table at hand give way to the
  // variant's rows of the same group (a group the variant lacks is only
  // deleted, one the table lacks is added).
  void replace(const Group& g);

 private:
  db::Database& database_;
  rc::UpdateDb update_;
  db::Recordset target_;
  db::Recordset variant_;
};

}  // namespace zq::other
