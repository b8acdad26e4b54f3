#include "upgrade/design/hierarchy_tree.h"

#include <algorithm>
#include <vector>

#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/run_context.h"
#include "upgrade/design/slot_scope.h"

namespace zq::design {

void SheetZeroIds::remember(std::int32_t code, std::int32_t parent, std::int32_t order,
                            std::int32_t id) {
  ids_[{code, parent, order}] = id;
}

std::int32_t SheetZeroIds::find(std::int32_t code, std::int32_t parent,
                                std::int32_t order) const {
  const auto it = ids_.find({code, parent, order});
  return it == ids_.end() ? 0 : it->second;
}

namespace {

constexpr std::int16_t kDeepest = 4;
constexpr std::int32_t kFirstNodeId = 10000;
constexpr std::int32_t kSheetsCounted = 4;  // sheets 0 to 3

db::Value v(long long n) { return db::Value(n); }

// The value of a field that a walk key or a new node needs.
std::int32_t number(const db::Recordset& rs, const char* field) {
  const db::Value value = rs.get(field);
  if (value.is_null()) {
    throw rc::UpgradeError(rs.table_name() + " の " + field + " が Null です。");
  }
  return static_cast<std::int32_t>(value.to_int());
}

// What one template row gives a new node.
struct TemplateChild {
  std::int32_t code = 0;
  std::int16_t i001 = 0;
  std::int16_t mark = 0;
};

void take_flags(const db::Recordset& row, TemplateChild& child) {
  const db::Value i001 = row.get("I001");
  child.i001 = i001.is_null() ? 0 : static_cast<std::int16_t>(i001.to_int());
  child.mark = equals_text(row.get("A010"), "R") ? 1 : 0;
}

// Whether the row where `rs` stands has the given values (a Null is no
// match). False when the seek found nothing.
bool row_has(const db::Recordset& rs, std::initializer_list<std::pair<const char*, long long>> want) {
  if (rs.no_match() || rs.eof()) return false;
  for (const auto& [field, value] : want) {
    if (!equals_number(rs.get(field), value)) return false;
  }
  return true;
}

// The template row at hand, with its replacement code: the node then carries
// that code, and its flags come from the replacement's first template row.
TemplateChild read_template_child(db::Recordset& templ) {
  TemplateChild child;
  child.code = number(templ, "L001");
  take_flags(templ, child);
  const db::Value replacement = templ.get("L010");
  if (!replacement.is_null() && replacement.to_double() > 0) {
    child.code = static_cast<std::int32_t>(replacement.to_int());
    templ.set_index("Key00");
    templ.seek(">", {v(0), v(child.code)});
    if (row_has(templ, {{"L000", 0}, {"L002", child.code}, {"L004", 0}})) take_flags(templ, child);
  }
  return child;
}

// One above the document's largest node id on sheets 0 to 3, at least 10000.
std::int32_t fresh_id(db::Recordset& nodes, std::int32_t document) {
  std::int64_t id = kFirstNodeId - 1;
  nodes.set_index("Key00");
  nodes.seek("<", {v(document), v(kSheetsCounted)});
  while (!nodes.no_match() && !nodes.eof() && equals_number(nodes.get("L000"), document)) {
    const db::Value node_id = nodes.get("L002");
    if (!node_id.is_null()) id = std::max<std::int64_t>(id, node_id.to_int());
    const db::Value sheet = nodes.get("L001");
    if (sheet.is_null()) break;
    nodes.seek("<", {v(document), sheet});
  }
  return static_cast<std::int32_t>(id + 1);
}

bool sheet_uses_id(db::Recordset& nodes, std::int32_t document, std::int32_t sheet,
                   std::int32_t id) {
  nodes.set_index("Key00");
  nodes.seek("=", {v(document), v(sheet), v(id)});
  return !nodes.no_match();
}

// The position after the last child that `parent` has on the sheet.
std::int32_t next_position(db::Recordset& nodes, std::int32_t document, std::int32_t sheet,
                           std::int32_t parent) {
  nodes.set_index("Key01");
  nodes.seek("<", {v(document), v(sheet), v(static_cast<long long>(parent) + 1)});
  if (!row_has(nodes, {{"L000", document}, {"L001", sheet}, {"L004", parent}})) return 1;
  const db::Value last = nodes.get("L003");
  return last.is_null() ? 1 : static_cast<std::int32_t>(last.to_int()) + 1;
}

// The node ids of `parent` and of its copies on the sheet, in Key02 order.
// Empty when the parent does not exist.
std::vector<std::int32_t> copies_of(db::Recordset& nodes, std::int32_t document,
                                    std::int32_t sheet, std::int32_t parent) {
  std::vector<std::int32_t> ids;
  nodes.set_index("Key00");
  nodes.seek("=", {v(document), v(sheet), v(parent)});
  if (nodes.no_match()) return ids;
  const std::int32_t group = number(nodes, "L005");
  nodes.set_index("Key02");
  nodes.seek(">", {v(document), v(sheet), v(group)});
  while (row_has(nodes, {{"L000", document}, {"L001", sheet}, {"L005", group}})) {
    const std::int32_t inst = number(nodes, "L002");
    ids.push_back(inst);
    nodes.seek(">", {v(document), v(sheet), v(group), v(inst)});
  }
  return ids;
}

void add_node(db::Recordset& nodes, std::int32_t document, std::int32_t sheet, std::int32_t id,
              std::int32_t position, std::int32_t parent, std::int32_t group,
              const TemplateChild& child, std::int16_t level) {
  nodes.add_new();
  nodes.set("L000", v(document));
  nodes.set("L001", v(sheet));
  nodes.set("L002", v(id));
  nodes.set("L003", v(position));
  nodes.set("L004", v(parent));
  nodes.set("L005", v(group));
  nodes.set("L006", v(child.code));
  nodes.set("I000", v(level));
  nodes.set("I001", v(child.i001));
  nodes.set("I006", v(1));
  nodes.set("I010", v(child.mark));
  nodes.set("I011", v(0));
  nodes.set("L010", v(0));
  nodes.update();
}

// The id of a new node under `inst`: the sheet-0 counterpart's when the
// sheet does not use it yet, else a fresh one.
std::int32_t new_node_id(db::Recordset& nodes, const SheetZeroIds& sheet_zero, std::int32_t code,
                         std::int32_t document, std::int32_t sheet, std::int32_t inst,
                         std::int32_t order) {
  if (sheet > 0) {
    const std::int32_t counterpart = sheet_zero.find(code, inst, order);
    if (counterpart != 0 && !sheet_uses_id(nodes, document, sheet, counterpart)) return counterpart;
  }
  return fresh_id(nodes, document);
}

}  // namespace

void data_update_a_tree(rc::RunContext& ctx, SheetZeroIds& sheet_zero, std::int32_t code,
                        std::int32_t document, std::int32_t sheet, std::int32_t parent,
                        std::int16_t level, std::int16_t& depth) {
  ++depth;
  if (depth <= kDeepest) {
    db::Recordset& nodes = ctx.rs[kHierarchySlot];
    db::Recordset& templ = ctx.rs[kTemplateSlot];
    std::int32_t order = 1;
    templ.set_index("Key01");
    templ.seek(">", {v(0), v(code), v(0)});
    while (row_has(templ, {{"L000", 0}, {"L002", code}, {"L004", 0}})) {
      // The walk key of this template row, to find the next one afterwards.
      const std::vector<db::Value> after{v(0),
                                         v(code),
                                         v(0),
                                         v(number(templ, "L003")),
                                         v(number(templ, "L001")),
                                         templ.get("D000"),
                                         templ.get("D001")};
      if (after[5].is_null() || after[6].is_null()) {
        throw rc::UpgradeError("H005 の D000 または D001 が Null です。");
      }
      const TemplateChild child = read_template_child(templ);

      std::int32_t first = 0;
      for (const std::int32_t inst : copies_of(nodes, document, sheet, parent)) {
        const std::int32_t id = new_node_id(nodes, sheet_zero, code, document, sheet, inst, order);
        if (sheet == 0) sheet_zero.remember(code, inst, order, id);
        if (first == 0) first = id;
        add_node(nodes, document, sheet, id, next_position(nodes, document, sheet, inst), inst,
                 first, child, level);
      }
      if (first != 0) {
        data_update_a_tree(ctx, sheet_zero, child.code, document, sheet, first, level, depth);
      }

      ++order;
      templ.set_index("Key01");
      templ.seek(">", after);
    }
  }
  --depth;
}

}  // namespace zq::design
