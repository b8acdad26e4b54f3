// The database list S000 of the system database ZQsys.mdb: one row per table
// code of the installation, naming the file that holds the table (A011) and
// the table's name inside it (A012). Every upgrade driver finds its databases
// by walking this list in Key00 order; the system upgrade is its only writer.
//
// Layout at system version 10 (what the readers rely on):
//  - Key00 on A000. Its order puts "\LINK" before every code that begins with
//    a letter and orders the "T" codes by their digits: "\LINK", "T000",
//    "T154", "T161", "T254", "T261", "T330", "T340", "T400", ..., "T446",
//    then the "U", "V", "W" and "X" codes.
//  - A011 and A012 may be Null or empty; readers take Null as "".
//  - A013 is the kind letter ("B" standard, "C" user, "D" learning).
//  - I000 order number, I010 group number, I011 running number: 1, 2, ...
//    and 10, 11, ... in Key00 order up to "T446" ("\LINK": I011 -1); the slot
//    rows of one family share one order number. Rows after "T446" keep theirs.
//  - Slot rows T110ss / T210ss (ss 00..49) and T120ss / T220ss (ss 00..04)
//    hold empty A011 and A012; their former values are kept in "V" rows
//    (V110ss ...), and the registrations they named in "X" rows: "X", the
//    family digits and five digits (X11000000 ...).
//  - The "X110" registrations (standard base-price files) are numbered
//    without gaps, with A010 "標準基礎単価" and their own five digits.
//
// Drivers of every kind include it for the row codes and for opening the list.
#pragma once

#include <functional>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/db/database.h"
#include "platform/db/recordset.h"

namespace zq::rc {
struct RunContext;
struct FrameArgs;
}  // namespace zq::rc

namespace zq::dblist {

inline constexpr std::string_view kTable = "S000";
inline constexpr std::string_view kFile = "ZQsys.mdb";  // in the system folder
inline constexpr std::string_view kIndex = "Key00";

// Row codes of the databases the drivers walk.
inline constexpr std::string_view kWorkRow = "\\LINK";
inline constexpr std::string_view kDesignRow = "T000";
inline constexpr std::string_view kStandardRow = "T154";
inline constexpr std::string_view kUserRow = "T254";
inline constexpr std::string_view kLearningRow = "T330";
inline constexpr std::string_view kOtherRow = "T400";
// The last code the order and running numbering covers.
inline constexpr std::string_view kLastNumbered = "T446";

// Slot number in two digits ("T110" + 7 -> "T11007").
inline std::string slot_code(std::string_view prefix, int slot) {
  char buf[16];  // room for any int, so the text is never cut
  std::snprintf(buf, sizeof buf, "%02d", slot);
  return std::string(prefix) + buf;
}

// Registration number in five digits ("X110" + 3 -> "X11000003").
inline std::string registration_code(std::string_view prefix, int number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05d", number);
  return std::string(prefix) + buf;
}

// The family digits of a prefix: its second to fourth characters ("110" of
// "T110" or "U110").
inline std::string_view family_digits(std::string_view prefix) { return prefix.substr(1, 3); }

// --- Reading the list ---

// The slot pair a driver walks the list in: db 1 holds the system database,
// rs 1 its list.
inline constexpr int kSlot = 1;

// ZQsys.mdb of the system folder.
std::string system_database_path(const rc::RunContext& ctx);

// The system database, opened with the system password.
db::Database open_system_database(rc::RunContext& ctx);

// The list of an open system database, on index Key00.
db::Recordset open_list(db::Database& system);

// Opens the system database into db 1 and its list into rs 1 (on Key00);
// returns rs 1. Errors of the database layer pass through.
db::Recordset& open_list_slots(rc::RunContext& ctx);

// Closes rs 1 and db 1 (a failure to close is ignored: closing only releases
// handles) and leaves both slots empty.
void close_list_slots(rc::RunContext& ctx) noexcept;

// Closes the list slots when it goes out of scope.
class ListSlotsGuard {
 public:
  explicit ListSlotsGuard(rc::RunContext& ctx) : ctx_(ctx) {}
  ~ListSlotsGuard() { close_list_slots(ctx_); }
  ListSlotsGuard(const ListSlotsGuard&) = delete;
  ListSlotsGuard& operator=(const ListSlotsGuard&) = delete;

 private:
  rc::RunContext& ctx_;
};

// A driver's walk of the list: opens the list slots, calls `walk`, and closes
// them on every way out (a block may have walked the list on or closed it).
// An error that reaches here is the walk's own (a frame records its own
// failures): it gives an error record (A010 the system database, A011 "S000",
// M010 `m010`, M011 the description) and sets the run number to -1.
void run_list_walk(rc::RunContext& ctx, std::string_view m010, const std::function<void()>& walk);

// A text field of the list's current row; Null reads as "".
std::string text(const db::Recordset& list, std::string_view field);

// What a driver hands its frame for the list's current row, a row `code` of
// its kind: in the kind's single-database mode (ctx.strkub is `kind_key`)
// the file at hand ctx.gstrfile, named `code`, under ctx.gstrname or, when
// that is empty, `label`; otherwise A011 and A012 of the row under `label`.
// The members a kind adds (work, standard and user paths) stay empty.
rc::FrameArgs row_frame_args(const rc::RunContext& ctx, const db::Recordset& list,
                             std::string_view code, std::string_view kind_key,
                             std::string_view label);

// A011 of the row `code`, found by its key: the path of that row's database.
// Empty when the list has no such row or its A011 is Null. Leaves the list on
// that row, or with no current row.
std::string path_of_row(db::Recordset& list, std::string_view code);

// The standard database as the full run finds it, for an upgrade that no
// driver hands it to (the folder mode, the single-database mode with a set
// code): A011 of the row "T154" of the list in ZQsys.mdb of the system
// folder. Empty when there is no ZQsys.mdb, the list has no such row or the
// row no path. Uses handles of its own: the list slots stay as they are.
// Errors of the database layer pass through, and so does rc::PathFault for
// a ZQsys.mdb that cannot be looked at or holds no file (a folder, a FIFO).
std::string standard_database_path(rc::RunContext& ctx);

}  // namespace zq::dblist
