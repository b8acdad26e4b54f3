// The upgrades of the database kinds as the run modes call them: one callable
// per driver and per upgrade frame, plus category_resolve and code_key.
//
// The run control cannot link the upgrade libraries (they link it), so the
// program fills this struct with the real procedures (src/kind_wiring.h) and
// tests fill it with recording stand-ins. Every callable returns normally; an
// upgrade reports its failure only by setting ctx.run to -1 after its error
// record. An empty callable does nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zq::rc {

struct RunContext;

struct KindDrivers {
  using Driver = std::function<void(RunContext&)>;

  // Settles installation category 5 as 1 or 4 from the standard database.
  Driver category_resolve;

  // Drivers: in a full run (ctx.strkub empty) each walks the rows of its kind
  // in S000; with its own kind key it upgrades ctx.gstrfile only.
  Driver data_update_sys;   // system database
  Driver data_update_link;  // work database
  Driver data_update_a;     // design documents
  // Standard databases; flag 0 for the databases, -1 for their companion files.
  std::function<void(RunContext&, int flag)> data_update_b;
  Driver data_update_c;  // user
  Driver data_update_d;  // learning
  Driver data_update_e;  // other settings

  // Upgrade frames of one database: path, the name written into A011 of its
  // records, the label of its version row, and the paths of other databases
  // the kind reads (empty outside a full run).
  std::function<void(RunContext&, const std::string& path, const std::string& name,
                     const std::string& label, const std::string& work_path)>
      data_update_a_sub, data_update_b_sub;
  std::function<void(RunContext&, const std::string& path, const std::string& name,
                     const std::string& label, const std::string& work_path,
                     const std::string& standard_path)>
      data_update_c_sub;
  std::function<void(RunContext&, const std::string& path, const std::string& name,
                     const std::string& label, const std::string& standard_path,
                     const std::string& user_path)>
      data_update_d_sub;
  std::function<void(RunContext&, const std::string& path, const std::string& name,
                     const std::string& label)>
      data_update_e_sub;

  // The label of the set code of a single-database command line. Raises an
  // error (which ends the run through the last-resort box) when the code
  // does not read as numbers.
  std::function<std::string(RunContext&, std::string_view set_code)> code_key;
};

}  // namespace zq::rc
