/*
 * Answers the terminal options before any run mode. The joined command line is compared exactly:
 * help and version print on `out` with status 0, any other line starting with "--" gets an error
 * on `err` with status 1, and every other line returns nullopt and goes on to a run mode. The
 * usage text ends with the exit-status table, so `--help` and the README share its wording.
 */
#include "runcontrol/run/program_options.h"

#include "platform/env/version.h"
#include "runcontrol/run/exit_statuses.h"
#include "runcontrol/run/startup_steps.h"

namespace zq::rc {

std::string usage_text() {
  return R"(Usage:
  zqvup                      full run: every database kind, then the restart question
  zqvup U                    continuous run: full run, silent backups, no final message
  zqvup M/path/folder/       folder mode: every .mdb file of the folder (closing "/")
  zqvup M/path/file.mdb      folder mode on one file (a bare name: the current folder)
  zqvup "Sdatb   /path/x.mdb"
                             single-database mode in fixed columns: column 1 the
                             message (S success box, K no box, else the restart
                             question), 2-5 the kind (sys, link, data, datb, datc,
                             datd, date), 6-8 an optional set code, 9 on the path
  zqvup --help, -h, -?       this text
  zqvup --version            the program's version

Settings:
  zqvup.conf in the system folder (mode 0600): passwords, category, restart commands
  ZQSYS.ini / ZQ.ini beside the program: the registry suffix
  registry: $ZQ_REGISTRY, else $XDG_CONFIG_HOME/zq/registry (root folder: ZQ setup/path)
  ZQ_ANSWERS: an answers file for runs without a terminal (one answer a line)

)" + exit_statuses_help();
}

std::optional<int> answer_program_option(const std::vector<std::string>& args, std::ostream& out,
                                         std::ostream& err) {
  const std::string line = join_command(args);
  // Whole-line match: "--help x" is not a help request; it starts with "--" and so is refused
  // below as unknown.
  if (line == "--help" || line == "-h" || line == "-?") {
    out << usage_text();
    return 0;
  }
  // A line with a single leading "-", such as "-x", falls through here as a run mode's command
  // line.
  if (!line.starts_with("--")) return std::nullopt;
  if (line == "--version") {
    out << "zqvup " << env::version_text() << "\n";
    return 0;
  }
  err << "zqvup: unknown option '" << line << "'\nTry 'zqvup --help'.\n";
  return 1;
}

}  // namespace zq::rc
