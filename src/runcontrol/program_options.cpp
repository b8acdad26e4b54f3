/*
 * Answers the program's informational options before any run starts: the help text and the
 * version. answer_program_option joins the arguments into one command line. It returns an exit
 * status when it handled that line, or nothing when the run should go ahead. Any other line
 * starting with "--" is refused with status 1.
 */
#include "runcontrol/program_options.h"

#include "platform/env/version.h"
#include "runcontrol/startup_steps.h"

namespace zq::rc {

// Fixed text printed for --help, -h and -?. The single-database example is quoted because its
// fixed columns contain blanks that must stay inside one argument.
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

Exit status:
  0  the run ended without a failed upgrade, the update log took every record
     and the registry took the version-up flag
  1  the run could not start (also after 10 minutes of waiting for another run
     of the installation, or when a settings file, the workgroup file or the
     update log cannot be looked at), or ended through an error box
  2  any of these, each with its record in the update log (T000 of
     sys/ZQS.MDB) unless said otherwise:
     - an upgrade failed
     - installation category 5 could not be settled from the standard database
     - a database path the system cannot look at (no access to a folder on the
       way, a failing disk, a loop of links), or one that holds something other
       than a file (a folder, a FIFO): it is never taken for a missing file
     - the command line named an unknown kind, or a folder or file that is not
       there or cannot be looked at
     - the folder mode could not list its folder, or left a file for a fault
       of the machine (one it cannot look at or open, locked past the wait,
       damaged) or a name of its search that is a folder or a FIFO, while it
       went on with the others
     - the update log could not take a record, or kept the closing record of
       an upgrade that was rolled back (said on standard error)
     - the registry refused the version-up flag (mainte/Mainte.verflg; said on
       standard error)
)";
}

std::optional<int> answer_program_option(const std::vector<std::string>& args, std::ostream& out,
                                         std::ostream& err) {
  // Each option is compared with the whole line that join_command builds from all arguments rather
  // than with a single argument.
  const std::string line = join_command(args);
  // Help is checked before the "--" test because -h and -? do not start with "--".
  if (line == "--help" || line == "-h" || line == "-?") {
    out << usage_text();
    return 0;
  }
  // Lines that do not start with "--" go on to the run, including the U, M and S forms and an
  // empty command line.
  if (!line.starts_with("--")) return std::nullopt;
  if (line == "--version") {
    out << "zqvup " << env::version_text() << "\n";
    return 0;
  }
  // An unknown "--" option prints a hint to standard error, writes nothing to standard output and
  // ends with status 1.
  err << "zqvup: unknown option '" << line << "'\nTry 'zqvup --help'.\n";
  return 1;
}

}  // namespace zq::rc
