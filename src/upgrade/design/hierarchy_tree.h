// data_update_a_tree: copies part of the hierarchy template H005 of the
// update-data database into the hierarchy T000 of a design document. Under
// a node and under every copy of it (nodes of the sheet with the same group
// id L005) it creates one child for each template row of the node's code,
// then does the same for each child, down to a fixed depth.
//
// New nodes never take an id that their sheet already uses, and go after
// the last child their parent already has. On sheets 1 to 3 a new node takes
// the id of its counterpart made on sheet 0 of the same document (same
// parent id, same template row) when its sheet does not use that id yet;
// otherwise, and on sheet 0, it gets the document's largest id on sheets 0
// to 3 plus one (at least 10000).
#pragma once

#include <cstdint>
#include <map>
#include <tuple>

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::design {

// Recordset slots the copy works on: T000 of the design database and H005
// of the update-data database, opened by the caller as table recordsets.
inline constexpr int kHierarchySlot = 5;
inline constexpr int kTemplateSlot = 6;

// The ids of the nodes made on sheet 0 of one document, by (template code,
// parent id, position of the template row among the code's rows): where the
// copies on sheets 1 to 3 find their counterparts. One per document.
class SheetZeroIds {
 public:
  void remember(std::int32_t code, std::int32_t parent, std::int32_t order, std::int32_t id);
  // 0 when no node was made for that place on sheet 0.
  std::int32_t find(std::int32_t code, std::int32_t parent, std::int32_t order) const;

 private:
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::int32_t> ids_;
};

// Creates the children of template code `code` under node `parent` of
// (`document`, `sheet`) and under its copies, and their descendants. `level`
// is written into I000 of every new node. `depth` is the caller's counter:
// raised by one on entry and lowered again before the return; the call
// creates nothing when the raised value is above 4. Leaves both recordsets on
// whatever index and row it used last. Errors (a Null in a template row's
// walk key, a Null group id on the parent, a missing field) go to the caller.
void data_update_a_tree(rc::RunContext& ctx, SheetZeroIds& sheet_zero, std::int32_t code,
                        std::int32_t document, std::int32_t sheet, std::int32_t parent,
                        std::int16_t level, std::int16_t& depth);

}  // namespace zq::design
