// zqdb: builds database and workgroup files from JSON descriptions and dumps
// them as canonical JSON.
//
//   zqdb create FILE --from JSON        (JSON: a file, or - for stdin)
//   zqdb dump FILE [--password-file F]
//   zqdb workgroup FILE --from JSON
//   zqdb dump-workgroup FILE
//
// A password to open a file comes from --password-file (its first line) or
// the environment variable ZQDB_PASSWORD, never from the command line, where
// other users could read it.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/json_fixture.h"
#include "platform/db/workgroup.h"
#include "print_json.h"

namespace {

constexpr const char* kUsage =
    "usage: zqdb create FILE --from JSON\n"
    "       zqdb dump FILE [--password-file F]\n"
    "       zqdb workgroup FILE --from JSON\n"
    "       zqdb dump-workgroup FILE\n"
    "JSON is a file name, or - for standard input. A password for dump comes\n"
    "from --password-file or the environment variable ZQDB_PASSWORD.\n";

// Kept apart from other errors so that main can answer a bad command line with the usage text and
// exit status 2 instead of 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Args {
  std::string command;
  std::string file;
  std::optional<std::string> from;
  std::optional<std::string> password_file;
};

// argv holds the arguments after the program name: the command, the file, then option pairs. The
// command itself is checked only in run, so parsing accepts any word there.
Args parse_args(const std::vector<std::string>& argv) {
  if (argv.size() < 2) throw UsageError("missing command or file");
  Args a;
  a.command = argv[0];
  a.file = argv[1];
  for (size_t i = 2; i < argv.size(); ++i) {
    // Consumes the next argument as the value and advances i past it, so the loop never reads a
    // value as a flag; a repeated flag keeps its last value.
    auto value = [&](std::optional<std::string>& slot) {
      if (i + 1 >= argv.size()) throw UsageError(argv[i] + " needs a value");
      slot = argv[++i];
    };
    if (argv[i] == "--from") {
      value(a.from);
    } else if (argv[i] == "--password-file") {
      value(a.password_file);
    } else {
      throw UsageError("unknown argument " + argv[i]);
    }
  }
  // The create and workgroup commands need --from and the others must not have it; for example,
  // "dump x --from y" fails here.
  bool builds = a.command == "create" || a.command == "workgroup";
  if (builds != a.from.has_value()) {
    throw UsageError(builds ? "--from is required" : "--from is only for create and workgroup");
  }
  if (a.password_file && a.command != "dump") {
    throw UsageError("--password-file is only for dump");
  }
  return a;
}

std::string read_all(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A parse failure is thrown again with the source name in front, so a message from standard input
// reads "-: ...".
nlohmann::json read_json(const std::string& source) {
  std::string text;
  if (source == "-") {
    text = read_all(std::cin);
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + source);
    text = read_all(in);
  }
  try {
    return zq::db::parse_description_text(text);
  } catch (const zq::db::FixtureError& e) {
    throw zq::db::FixtureError(source + ": " + e.what());
  }
}

// With neither a password file nor ZQDB_PASSWORD set, the result is the empty string.
std::string read_password(const Args& a) {
  if (a.password_file) {
    std::ifstream in(*a.password_file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the password file " + *a.password_file);
    std::string line;
    std::getline(in, line);
    // Drops the carriage return a CRLF line ending leaves, so the password matches the one written
    // in the file.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  const char* env = std::getenv("ZQDB_PASSWORD");
  return env ? env : "";
}

void print(const nlohmann::ordered_json& j) { zqdb::print_json(std::cout, j); }

// Returns 0 only when the command finishes; every failure leaves by an exception, which main turns
// into an exit status.
int run(const Args& a) {
  if (a.command == "create") {
    zq::db::Workspace ws;
    zq::db::create_database_from_json(ws, a.file, read_json(*a.from));
  } else if (a.command == "dump") {
    zq::db::DumpOptions options;
    options.password = read_password(a);
    zq::db::Workspace ws;
    print(zq::db::dump_database_json(ws, a.file, options));
  } else if (a.command == "workgroup") {
    zq::db::create_workgroup_from_json(a.file, read_json(*a.from));
  } else if (a.command == "dump-workgroup") {
    print(zq::db::dump_workgroup_json(a.file));
  } else {
    throw UsageError("unknown command " + a.command);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is recognised only as the first argument; elsewhere, parse_args rejects it as an unknown
  // argument.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  try {
    return run(parse_args(args));
  } catch (const UsageError& e) {
    std::cerr << "zqdb: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const zq::db::Error& e) {
    std::cerr << "zqdb: error " << e.number() << ": " << e.description() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "zqdb: " << e.what() << "\n";
    return 1;
  }
}
