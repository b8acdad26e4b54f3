// Block v<17: the hierarchy code migration of installations of category 4
// whose standard database has "B0U2" codes. Documents priced 2006-10-01 or
// 2007-03-31 have their hierarchy codes mapped through H004 and receive the
// template subtrees of H005 under 23 codes; documents priced 2007-04-01 or
// 2007-10-01 have two code ranges shifted.
#include <cstdint>
#include <string>

#include "platform/db/database.h"
#include "platform/db/read_transaction.h"
#include "platform/db/recordset.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/common/passwords.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/side_database.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks_late.h"
#include "upgrade/design/hierarchy_tree.h"
#include "upgrade/design/slot_scope.h"

namespace zq::design {

namespace {

constexpr int kSecondDb = 3;       // the standard database, then ZQW.mdb
constexpr int kDocumentSlot = 2;   // T030
constexpr int kCheckSlot = 3;      // the standard's T154, then H004
constexpr int kMigratingCategory = 4;

constexpr std::int32_t kMigratedMarker = 120001574;
constexpr std::int32_t kSubtreeCodes[] = {
    120001524, 120001525, 120001526, 120001527, 120001528, 120001529, 120001530, 120001531,
    120001539, 120001540, 120001541, 120001542, 120001543, 120001544, 120001545, 120001546,
    120001547, 120001561, 120001570, 120001574, 120001575, 120001576, 120001577};
constexpr std::int32_t kLastSheet = 3;
constexpr std::int32_t kFirstNodeId = 10000;

db::Value v(long long n) { return db::Value(n); }

// A Null is no match.
bool is(const db::Value& value, long long n) { return equals_number(value, n); }

bool row_is(const db::Recordset& rs, long long document, long long sheet, const char* field,
            long long value) {
  return !rs.no_match() && !rs.eof() && is(rs.get("L000"), document) &&
         is(rs.get("L001"), sheet) && is(rs.get(field), value);
}

// The file of S000's row "T154": from the list the driver has open, which is
// then put back on the row "T000"; without a driver (the folder mode) from
// ZQsys.mdb.
std::string standard_path(rc::UpgradeContext& u) {
  db::Recordset& list = u.rc.rs[dblist::kSlot];
  if (!list.is_open()) return dblist::standard_database_path(u.rc);
  list.set_index(std::string(dblist::kIndex));
  const std::string path = dblist::path_of_row(list, dblist::kStandardRow);
  list.seek("=", {db::Value(dblist::kDesignRow)});
  return path;
}

// Whether the standard database named by S000's row "T154" has a "B0U2"
// code in its T154. No standard database has none; one that cannot be
// looked at fails the block (rc::PathFault), since it may have them, and so
// does a path that holds no file (a folder, a FIFO): the database may lie
// elsewhere for now.
bool standard_has_b0u2_codes(rc::UpgradeContext& u) {
  bool found = false;
  const std::string path = standard_path(u);
  if (rc::regular_file_there(u.rc, path)) {
    rc::SideDatabase standard(u.rc, kSecondDb, path, rc::DbKind::standard);
    SlotRecordset codes(u.rc, kCheckSlot, standard.db(), "T154", "Key01");
    db::Recordset& r = codes.rs();
    r.seek(">", {v(0), db::Value("B0U2")});
    found = !r.no_match() && is(r.get("L000"), 0) &&
            text_or_empty(r.get("A004")).starts_with("B0U2");
  }
  return found;
}

// Calls fn(row) for every row of document `document` in T000 (all sheets),
// in Key00 order.
template <typename Fn>
void each_node(db::Recordset& nodes, std::int32_t document, Fn&& fn) {
  nodes.set_index("Key00");
  nodes.seek(">", {v(document)});
  if (nodes.no_match()) return;
  for (; !nodes.eof() && is(nodes.get("L000"), document); nodes.move_next()) fn(nodes);
}

// The code of a node the block maps or shifts: ids from 10000, codes above
// 0. Zero for every other node.
std::int64_t user_node_code(const db::Recordset& node) {
  const db::Value id = node.get("L002");
  const db::Value code = node.get("L006");
  if (id.is_null() || code.is_null() || id.to_double() < kFirstNodeId || code.to_double() <= 0) {
    return 0;
  }
  return code.to_int();
}

// A document whose marker node on sheet 0 already has a child.
bool migrated_before(db::Recordset& nodes, std::int32_t document) {
  nodes.set_index("Key04");
  nodes.seek(">", {v(document), v(0), v(kMigratedMarker)});
  if (!row_is(nodes, document, 0, "L006", kMigratedMarker)) return false;
  const db::Value marker = nodes.get("L002");
  if (marker.is_null()) return false;
  nodes.set_index("Key01");
  nodes.seek(">", {v(document), v(0), marker});
  return row_is(nodes, document, 0, "L004", marker.to_int());
}

void migrate(rc::UpgradeContext& u, db::Recordset& nodes, db::Recordset& code_map,
             std::int32_t document) {
  if (migrated_before(nodes, document)) return;
  each_node(nodes, document, [&](db::Recordset& node) {
    const std::int64_t code = user_node_code(node);
    if (code == 0) return;
    code_map.seek("=", {v(code)});
    if (code_map.no_match()) return;
    node.edit();
    node.set("L006", code_map.get("L001"));
    node.update();
  });
  SheetZeroIds sheet_zero;
  for (const std::int32_t code : kSubtreeCodes) {
    for (std::int32_t sheet = 0; sheet <= kLastSheet; ++sheet) {
      nodes.set_index("Key04");
      nodes.seek(">", {v(document), v(sheet), v(code)});
      if (!row_is(nodes, document, sheet, "L006", code)) continue;
      const db::Value node_id = nodes.get("L002");
      if (node_id.is_null()) continue;
      std::int16_t depth = 2;
      data_update_a_tree(u.rc, sheet_zero, code, document, sheet,
                         static_cast<std::int32_t>(node_id.to_int()), 1, depth);
    }
  }
}

void shift(db::Recordset& nodes, std::int32_t document) {
  each_node(nodes, document, [](db::Recordset& node) {
    const std::int64_t code = user_node_code(node);
    std::int64_t raised = code;
    if (code >= 130000000 && code <= 139999999) raised = code + 47;
    if (code >= 140000000 && code <= 149999999) raised = code + 94;
    if (raised == code) return;
    node.edit();
    node.set("L006", v(raised));
    node.update();
  });
}

enum class PriceDate { other, migrated, shifted };

PriceDate price_date_kind(const db::Value& date) {
  const double d = date.date_serial();
  if (d == db::date_serial(2006, 10, 1) || d == db::date_serial(2007, 3, 31)) {
    return PriceDate::migrated;
  }
  if (d == db::date_serial(2007, 4, 1) || d == db::date_serial(2007, 10, 1)) {
    return PriceDate::shifted;
  }
  return PriceDate::other;
}

}  // namespace

void migrate_hierarchy_codes(rc::UpgradeContext& u) {
  if (u.rc.gintkub != kMigratingCategory) return;
  if (!standard_has_b0u2_codes(u)) return;

  u.step_caption("設計書(T000) 更新中");
  {
    rc::UpdateDb upd(u.rc);
    // The code map is sought for every node: read under one transaction.
    db::ReadTransaction update_reads(upd.db());
    SlotRecordset code_map(u.rc, kCheckSlot, upd.db(), "H004", "Key00");
    SlotRecordset templ(u.rc, kTemplateSlot, upd.db(), "H005", "Key01");
    if (has_table(u, "T030")) {
      SlotTable documents(u, kDocumentSlot, "T030");
      SlotTable nodes(u, kHierarchySlot, "T000");
      documents.each([&](db::Recordset& doc) {
        const db::Value date = doc.get("D017");
        if (date.is_null()) return;
        const PriceDate kind = price_date_kind(date);
        if (kind == PriceDate::other) return;
        const auto document = static_cast<std::int32_t>(required(u, doc, "L000").to_int());
        if (kind == PriceDate::migrated) {
          migrate(u, nodes.rs(), code_map.rs(), document);
        } else {
          shift(nodes.rs(), document);
        }
      });
    }
  }
  u.step_record(17);
}

}  // namespace zq::design
