// The frame every code conversion runs in: it picks the conversion table of
// the generation, opens the update-data database into database slot 3 (and
// leaves it open), opens the conversion table into recordset slot 3, runs the
// procedure's passes over the database in slot 2, closes recordset slots 2,
// 3 and 5, and writes the closing record to the update log.
//
// A failure anywhere (an engine error, a Null where a value is needed, the
// conversion table missing) writes an error record naming the table at hand,
// sets the run number to -1 and returns false: the caller's upgrade then
// fails, and its frame rolls the database back, so a failed conversion never
// leaves half-converted codes under a new data version.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/collation.h"
#include "platform/db/recordset.h"

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::codeconv {

// Recordset slots of a conversion.
inline constexpr int kTableSlot = 2;       // the table being converted
inline constexpr int kConversionSlot = 3;  // the conversion table (and db slot 3)
inline constexpr int kDriverSlot = 5;      // a table that drives another's walk

// What sets one conversion procedure apart in its records and warnings.
struct ProcedureInfo {
  std::string_view name;          // "code_update_a"
  int number = 0;                 // its unexpected-select number for the generation
  std::string_view closing_text;  // M010 of the closing record
};

class ConversionRun {
 public:
  ConversionRun(rc::RunContext& ctx, const ProcedureInfo& proc, std::string& table_name,
                int generation);

  rc::RunContext& ctx() { return ctx_; }
  const ProcedureInfo& procedure() const { return proc_; }
  int generation() const { return generation_; }
  // The first character of the codes this generation converts.
  char prefix() const;

  // Names the table being worked on: it appears in the closing or error
  // record and stays with the caller afterwards.
  void enter_table(std::string_view name) { table_name_ = std::string(name); }
  // Sets the progress window's step line.
  void show_step(std::string_view text);

  // Opens `table` of the database in slot 2 into recordset `slot` with
  // `index` (the slot's previous recordset is closed first).
  db::Recordset& open_table(int slot, std::string_view table, std::string_view index);
  void close_slot(int slot);

  // The new code for `old_code` from the conversion table, or nothing when
  // the table has no row for it.
  // From the conversion table read into memory when the conversion began.
  std::optional<std::string> lookup(std::string_view old_code);
  // Reads the conversion table open in recordset slot 3 into memory: a
  // small release table, read once instead of sought for every code.
  void load_codes();
  // The conversion table as read into memory: old code -> new code (Null
  // where its row has none), in Jet's order of the old codes.
  std::vector<std::pair<std::string, db::Value>> code_map() const;
  // Whether the conversion table gave any code: without one, lookup finds
  // nothing and no code converts.
  bool has_codes() const { return !codes_.empty(); }
  // Whether some row of `table` (of the database in slot 2) may hold a Null
  // in one of `fields`; true where that cannot be told. Without a code no
  // walk writes a field but to remove a two-phase mark, which makes no Null
  // and clears none: the answers are then kept for the rest of the run.
  bool may_hold_null(const std::string& table, const std::vector<std::string>& fields);

 private:
  rc::RunContext& ctx_;
  const ProcedureInfo& proc_;
  std::string& table_name_;
  int generation_;
  // Old code (A000, in Jet's text order) -> A004 of the first row with it.
  std::map<std::string, db::Value, db::JetLess> codes_;
  // may_hold_null's answers while no code converts, by table and fields.
  std::map<std::vector<std::string>, bool> null_answers_;
};

// Runs one conversion around `passes`. `table_name` receives the conversion
// table's name and then each table's name as the passes enter them. With
// `open_conversion` false nothing is opened or closed and no pass runs: only
// the closing record is written. Returns true on success; false after the error
// record (ctx.run is then -1).
bool run_conversion(rc::RunContext& ctx, const ProcedureInfo& proc, std::string_view path,
                    std::string& table_name, int generation,
                    const std::function<void(ConversionRun&)>& passes,
                    bool open_conversion = true);

}  // namespace zq::codeconv
