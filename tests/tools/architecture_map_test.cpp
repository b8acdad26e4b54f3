// The developers' map (docs/architecture.md) names files, folders and
// symbols of the tree in inline code: each must exist, so that the map
// cannot drift from the code unnoticed when a file moves or a name changes.
//
// A path is matched against the tree's files and folders by its last
// components ("frame/frame.h" matches src/runcontrol/frame/frame.h); "*"
// and "..." stand for any part of one name, "{a,b}" for either, "<kind>"
// for any one folder. A name (a C++ identifier, possibly qualified, or a
// call such as `ZQ_BLOCK(threshold, fn)`) must occur as a word in a source
// file.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = ZQ_SOURCE_DIR;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file and folder of the tree below the folders the map speaks of,
// relative to the root; folders end with "/".
std::vector<std::string> tree_entries() {
  std::vector<std::string> out;
  for (const char* top : {"src", "tests", "bench", "tools", "docs", "scripts", ".ci"}) {
    if (!fs::exists(kRoot / top)) continue;
    out.push_back(std::string(top) + "/");
    for (const auto& e : fs::recursive_directory_iterator(kRoot / top)) {
      std::string rel = fs::relative(e.path(), kRoot).generic_string();
      if (e.is_directory()) rel += '/';
      out.push_back(rel);
    }
  }
  for (const auto& e : fs::directory_iterator(kRoot)) {
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  }
  return out;
}

// The source text of the tree, where names are looked up.
std::string sources() {
  std::string all;
  for (const char* top : {"src", "tests", "bench", "tools"}) {
    for (const auto& e : fs::recursive_directory_iterator(kRoot / top)) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".sh")) {
        all += read_all(e.path());
        all += '\n';
      }
    }
  }
  return all;
}

// The pattern of a path of the map, as a regular expression over an entry.
std::string path_pattern(const std::string& token) {
  std::string re;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    if (token.compare(i, 3, "...") == 0) {
      re += "[^/]*";
      i += 2;
    } else if (c == '*') {
      re += "[^/]*";
    } else if (token.compare(i, 6, "<kind>") == 0) {
      re += "[^/]+";
      i += 5;
    } else if (c == '{') {
      re += "(?:";
    } else if (c == '}') {
      re += ")";
    } else if (c == ',') {
      re += "|";
    } else if (std::string_view("\\^$.|?+()[]").find(c) != std::string_view::npos) {
      re += '\\';
      re += c;
    } else {
      re += c;
    }
  }
  // A folder may be named without its closing "/".
  if (token.empty() || token.back() != '/') re += "/?";
  return "^(?:.*/)?" + re + "$";
}

bool looks_like_path(const std::string& t) {
  if (t.find(' ') != std::string::npos || t.find('=') != std::string::npos) return false;
  if (t.rfind("--", 0) == 0) return false;
  if (t.find('/') != std::string::npos) return true;
  static const std::regex file(R"(^[A-Za-z0-9_.*{},<>-]+\.(h|cpp|md|sh|txt|json|\*|\{[a-z,]+\})$)");
  return std::regex_match(t, file);
}

// The name a token of code stands for: `db::Error::commit_stood` gives
// "commit_stood", `ZQ_BLOCK(threshold, fn)` "ZQ_BLOCK"; empty when it is
// no name of ours (an option, a setting, a tuple, a text).
std::string name_of(const std::string& t) {
  static const std::regex name(R"(^((?:[A-Za-z_][A-Za-z0-9_]*::)*)([A-Za-z_][A-Za-z0-9_]*)(\(.*\))?$)");
  std::smatch m;
  if (!std::regex_match(t, m, name)) return {};
  return m[2].str();
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Whether `text` holds `word` with no letter, digit or "_" on either side.
bool holds_word(const std::string& text, const std::string& word) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !word_char(text[at - 1]);
    const bool ends = at + word.size() == text.size() || !word_char(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

TEST(ArchitectureMap, EveryPathAndNameItGivesExists) {
  const std::string map = read_all(kRoot / "docs" / "architecture.md");
  ASSERT_FALSE(map.empty());
  const std::vector<std::string> entries = tree_entries();
  const std::string code = sources();

  std::set<std::string> tokens;
  static const std::regex inline_code("`([^`\n]+)`");
  for (auto it = std::sregex_iterator(map.begin(), map.end(), inline_code); it != std::sregex_iterator(); ++it) {
    tokens.insert((*it)[1].str());
  }
  int paths = 0;
  int names = 0;
  for (const std::string& t : tokens) {
    if (looks_like_path(t)) {
      ++paths;
      const std::regex re(path_pattern(t));
      bool found = false;
      for (const std::string& e : entries) {
        if (std::regex_match(e, re)) {
          found = true;
          break;
        }
      }
      EXPECT_TRUE(found) << "the map names a path the tree does not hold: " << t;
      continue;
    }
    const std::string n = name_of(t);
    if (n.empty()) continue;
    ++names;
    EXPECT_TRUE(holds_word(code, n)) << "the map names what no source file holds: " << t;
  }
  // The map speaks of the tree: a parse that finds nothing checks nothing.
  EXPECT_GT(paths, 30);
  EXPECT_GT(names, 10);
}

// The layers of the map call only the layers below them: no source file
// includes a header of a layer above its own, so that no two folders run
// in a circle. The run control's parts stand in the order run, ops, frame,
// common; its root (run_context.h, kind_drivers.h) is shared by the parts
// that the table lets use it.
TEST(ArchitectureMap, NoLayerIncludesOneAboveIt) {
  struct Rule {
    const char* folder;
    std::vector<std::string> above;
  } rules[] = {
      {"src/platform/", {"runcontrol/", "codeconv/", "upgrade/"}},
      {"src/runcontrol/", {"codeconv/", "upgrade/"}},
      {"src/runcontrol/common/", {"runcontrol/frame/", "runcontrol/ops/", "runcontrol/run/", "runcontrol/kind_drivers.h"}},
      {"src/runcontrol/frame/", {"runcontrol/ops/", "runcontrol/run/", "runcontrol/kind_drivers.h"}},
      {"src/runcontrol/ops/", {"runcontrol/run/", "runcontrol/kind_drivers.h"}},
      {"src/codeconv/", {"upgrade/"}},
  };
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  int files = 0;
  for (const Rule& rule : rules) {
    for (const auto& e : fs::recursive_directory_iterator(kRoot / rule.folder)) {
      if (!e.is_regular_file()) continue;
      ++files;
      std::istringstream text(read_all(e.path()));
      for (std::string line; std::getline(text, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        for (const std::string& up : rule.above) {
          EXPECT_NE(m[1].str().rfind(up, 0), 0u)
              << fs::relative(e.path(), kRoot).generic_string() << " includes " << m[1] << ", above " << rule.folder;
        }
      }
    }
  }
  EXPECT_GT(files, 100);
}

// The patterns themselves, on planted entries.
TEST(ArchitectureMap, PathPatternsMatchByLastComponents) {
  struct Case {
    const char* token;
    const char* entry;
    bool match;
  } cases[] = {
      {"frame/frame.h", "src/runcontrol/frame/frame.h", true},
      {"frame/frame.h", "src/runcontrol/frame/frame.cpp", false},
      {"ame/frame.h", "src/runcontrol/frame/frame.h", false},
      {"runcontrol/", "src/runcontrol/", true},
      {"upgrade/user", "src/upgrade/user/", true},
      {"upgrade/user/", "src/upgrade/user", false},
      {"buffered_journal.*", "src/platform/db/files/buffered_journal.cpp", true},
      {"records_under_way.{h,cpp}", "src/runcontrol/frame/records_under_way.cpp", true},
      {"tests/upgrade/<kind>/", "tests/upgrade/user/", true},
      {"blocks_v03_v06_...cpp", "src/upgrade/user/blocks_v03_v06_x.cpp", true},
      {"*_driver.cpp", "src/upgrade/user/user_driver.cpp", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::regex_match(std::string(c.entry), std::regex(path_pattern(c.token))), c.match) << c.token;
  }
}

}  // namespace
