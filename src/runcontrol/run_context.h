// The state of one run: what the original kept in module variables (the two
// slot arrays, run and sequence numbers, folders, registry suffix, category,
// the mode's kind key, file and label) lives here, in one object that the
// start-up makes and passes by reference to everything it calls.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/value.h"

namespace zq::env {
class Env;
struct InstallSettings;
}  // namespace zq::env
namespace zq::ui {
class Ui;
}  // namespace zq::ui

namespace zq::rc {

class ParameterComponent;

inline constexpr int kSlots = 256;

// An update-log record that waits in memory for the writes it describes
// (update_log.h): the run number and the time of its writing, and its texts.
struct HeldLogRecord {
  std::int32_t run = 0;
  std::optional<db::Value> d000;  // none when the clock could not be read
  std::string a010, a011, a012;
  int kind = 0;
  std::string m010, m011;
};

// The update-log records of a run that the log could not take: how many,
// why the first of them was lost (the error's description), and the texts
// (M010 and M011, then A010 in brackets) of the error records among them,
// which the run's end shows in their place.
struct LostLogRecords {
  int count = 0;
  std::string reason;
  std::vector<std::string> errors;
};

// Closing records that stand in the update log for upgrades that were then
// rolled back: their commit failed after the records went in, and the
// closing record could not be taken back. How many, and what the run's end
// says of each (update_log.h: note_kept_closing_record).
struct KeptClosingRecords {
  int count = 0;
  std::vector<std::string> texts;
};

struct RunContext {
  RunContext(env::Env& e, ui::Ui& u) : env(e), ui(u) {}

  env::Env& env;
  ui::Ui& ui;
  // Passwords, category and restart commands of the installation; set by the
  // start-up before any upgrade runs.
  const env::InstallSettings* settings = nullptr;

  db::Workspace ws;
  // Slot 0 of both arrays: the log database and its table T000. By
  // convention slot 1 is the system database / S000, slot 2 the database
  // being upgraded, slot 3 the update-data database, slot 4 the work
  // database / the version row.
  std::array<db::Database, kSlots> db;
  std::array<db::Recordset, kSlots> rs;

  std::int32_t run = 0;  // -1 once an upgrade of this run failed
  std::int32_t seq = 0;  // sequence number of the last record written
  // Records held back while a LogBatch is open, in their order, and the
  // number of open batches (update_log.h).
  std::vector<HeldLogRecord> held_records;
  int log_batches = 0;
  // Records of the log (slot 0) given up; any makes the run end as failed.
  LostLogRecords lost_records;
  // Closing records of rolled-back upgrades left in the log; any makes the
  // run end as failed.
  KeptClosingRecords kept_closings;

  std::string gstrapp;  // program folder, ending with "/"
  std::string gstrreg;  // registry suffix from the settings files
  std::string gstrsys;  // system folder, ending with "/"
  int gintkub = 0;      // installation category, 0 to 19

  std::string command;  // the command line (arguments joined with blanks)
  std::string strkub;   // kind key in the folder and single-database modes
  std::string gstrfile; // file at hand in those modes
  std::string gstrname; // its label (empty in a full run)
  int gintsingle = 0;   // non-zero in the single-database mode

  // The estimation system's parameter component: none until the run first
  // asks it something (parameter_component.h), then kept for the whole run.
  std::shared_ptr<ParameterComponent> gobjcomp;

  // The button chosen in the restart question (6 = Yes); 0 until asked.
  int restart_answer = 0;

  // The continuous run: the command line exactly "U".
  bool continuous() const { return command == "U"; }
  // The registry application name: "ZQ" followed by the registry suffix.
  std::string app_name() const { return "ZQ" + gstrreg; }
};

}  // namespace zq::rc
