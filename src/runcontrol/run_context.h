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
#include "runcontrol/frame/upgrade_state.h"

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

// The commits of the update log that stand while the disk failed to flush
// the log's folder after them (synchronous=EXTRA): their records are in the
// log, but a power cut may yet take them back. How many, and the first
// one's reason (the error's description, naming the folder); any makes the
// run end as failed.
struct UnconfirmedLogCommits {
  int count = 0;
  std::string reason;
};

// A record of the update log written ahead of its work with a text that
// says the work is under way (a closing record while its upgrade is being
// committed, a backup's record while its copy is being made), which the
// run then could not settle: the log refused to give it its usual text or
// to take it back. The run tries again after each later write the log
// takes and at its end, and names at its end each one it still could not
// settle (records_under_way.h).
struct UnsettledRecord {
  // What the record is to become, which also says what it would claim if
  // it stayed.
  enum class Aim {
    usual_text,   // the work stands: the record takes `usual` (M011 emptied)
    rolled_back,  // a closing or step record of an upgrade that was rolled back: taken back
    not_made,     // a backup's record whose copy was not made: taken back
    committed,    // the record under way of a kind without a closing record,
                  // whose upgrade stands: taken back
  };
  std::int32_t run = 0;  // its key (L000, L001)
  std::int32_t seq = 0;
  Aim aim = Aim::usual_text;
  std::string a010, a011, a012;
  std::string held;    // M010 as the log holds it
  std::string usual;   // Aim::usual_text: the M010 it is to take
  std::string reason;  // why the last attempt failed
  bool reported = false;  // the run's end has named it in an error record
  // A backup's record whose copy stands unconfirmed: it is not settled, nor
  // named at the run's end, until its warning stands in the log
  // (records_under_way.h: keep_until_warned).
  bool awaits_warning = false;
};

// A record under way that an earlier run left in the log (a kill cut it off
// from its usual text), as the frame finds it (records_under_way.h).
struct LeftRecord {
  std::int32_t run = 0;
  std::int32_t seq = 0;
  std::string a010, a011, a012, m010, m011;
  // A later record of the same file belongs to a later upgrade of it (a
  // step, a closing record, a record under way): the database's version
  // no longer tells how this record's upgrade ended.
  bool superseded = false;
};

// The records under way of earlier runs, read from the log once per run,
// at the first frame that asks; those settled leave the list.
struct LeftRecords {
  bool read = false;
  std::vector<LeftRecord> records;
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
  // Commits of the log that the disk did not confirm (update_log.h).
  UnconfirmedLogCommits unconfirmed_log;
  // Records under way that the run could not yet settle, in the order they
  // were met; any left at the run's end makes it end as failed. While
  // `settling_records` the run is trying them again (no attempt starts
  // another).
  std::vector<UnsettledRecord> unsettled_records;
  bool settling_records = false;
  // Records under way that earlier runs left, for the frames to settle.
  LeftRecords left_records;
  // Where the upgrade under way stands in the frame's order of writes
  // (upgrade_state.h); `none` outside a frame.
  UpgradeState upgrade_state = UpgradeState::none;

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
