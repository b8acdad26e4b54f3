/*
 * Reads and writes the installation's key = value settings file. Loading decodes the file as UTF-8
 * and collects trimmed key/value pairs, skipping blank lines and # comments. It rejects unknown,
 * repeated or missing keys, fills the password fields through the kPasswordKeys table, checks the
 * category and turns the command values into Commands, throwing every problem through fail().
 * Saving first checks that the loader would read each field back unchanged, then writes the keys
 * in table order, with commands requoted by format_command, at mode 0600.
 */
#include "platform/env/install_settings.h"

#include <cerrno>
#include <charconv>
#include <map>
#include <set>

#include "platform/env/path.h"
#include "platform/env/text.h"

namespace zq::env {

namespace {

constexpr const char* kCategory = "category";
constexpr const char* kZqCommand = "zq.command";
constexpr const char* kPavistoCommand = "pavisto.command";
// Optional: an installation without the parameter component leaves it out.
constexpr const char* kParameterCommand = "parameter.command";

// The password keys and the fields they fill.
struct PasswordKey {
  const char* key;
  // A pointer to member, so a single loop can both read and write each password field.
  std::string InstallSettings::*field;
};
// The table's order is the order save_install_settings writes the keys in; adding a password key
// here makes loading require it and saving write it.
constexpr PasswordKey kPasswordKeys[] = {
    {"workgroup.password", &InstallSettings::workgroup_password},
    {"system.password", &InstallSettings::system_password},
    {"design.password", &InstallSettings::design_password},
    {"standard.password", &InstallSettings::standard_password},
    {"user.password", &InstallSettings::user_password},
    {"learning.password", &InstallSettings::learning_password},
    {"other.password", &InstallSettings::other_password},
    {"work.password", &InstallSettings::work_password},
    {"update.password", &InstallSettings::update_password},
};

// Only spaces and tabs are trimmed; any other whitespace stays in the value.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

[[noreturn]] void fail(const std::string& file, const std::string& key, const std::string& what) {
  throw InstallSettingsError(file, key, file + ": " + what);
}

// Splits a command into words: blanks separate them; a double-quoted part
// may hold blanks, with \" and \\ standing for a quote and a backslash.
// nullopt for an unclosed quote.
std::optional<std::vector<std::string>> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == s.size()) break;
    std::string word;
    // Quoted and unquoted stretches join into one word: ab"c d" gives abc d, and "" gives an empty
    // word. A backslash outside quotes stays as written.
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
      if (s[i] != '"') {
        word += s[i++];
        continue;
      }
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
        word += s[i++];
      }
      if (i == s.size()) return std::nullopt;
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::string quote_word(const std::string& w) {
  if (!w.empty() && w.find_first_of(" \t\"\\") == std::string::npos) return w;
  std::string out = "\"";
  for (char c : w) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

Command parse_command(Env& env, const std::string& file, const std::string& key,
                      std::string_view value) {
  auto words = split_words(value);
  if (!words) fail(file, key, "キー " + key + " の引用符が閉じていません。");
  Command cmd;
  // A blank value gives an empty Command; format_command writes an empty Command as empty text, so
  // it loads back the same way.
  if (words->empty()) return cmd;
  // A relative program name is made absolute against program_folder, so a later save writes the
  // full path, not the name that was read.
  cmd.program = (*words)[0];
  // A program named without a folder lies beside this program.
  if (cmd.program.front() != '/') cmd.program = join_path(env.program_folder(), cmd.program);
  cmd.args.assign(words->begin() + 1, words->end());
  return cmd;
}

std::string format_command(const Command& cmd) {
  if (cmd.empty()) return {};
  std::string out = quote_word(cmd.program);
  for (const auto& a : cmd.args) out += " " + quote_word(a);
  return out;
}

}  // namespace

std::string install_settings_path(const std::string& system_folder) {
  return join_path(system_folder, kInstallSettingsFile);
}

InstallSettings load_install_settings(Env& env, const std::string& system_folder) {
  const std::string file = install_settings_path(system_folder);
  std::string bytes;
  Status s = env.read_file(file, &bytes);
  if (!s.ok()) fail(file, "", "インストール設定を読めません: " + s.message());
  auto text = decode_text(bytes);
  if (!text) fail(file, "", "UTF-8 のテキスト ファイルではありません。");

  std::map<std::string, std::string> values;
  std::vector<std::string> lines = split_lines(*text);
  // Line numbers in errors count from 1 and include comment and blank lines, so they match the
  // file as an editor shows it.
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = trim(lines[n]);
    if (line.empty() || line.front() == '#') continue;
    auto eq = line.find('=');
    // The line itself is never quoted: it may hold a password.
    if (eq == std::string_view::npos)
      fail(file, "", std::to_string(n + 1) + " 行目が「キー=値」の形ではありません。");
    // Only the first '=' splits the line, so a value such as a password may itself contain '='.
    std::string key(trim(line.substr(0, eq)));
    if (!values.emplace(key, std::string(trim(line.substr(eq + 1)))).second)
      fail(file, key, "キー " + key + " が 2 回書かれています。");
  }

  std::set<std::string> known{kCategory, kZqCommand, kPavistoCommand, kParameterCommand};
  for (const auto& pk : kPasswordKeys) known.insert(pk.key);
  for (const auto& [key, value] : values)
    if (!known.count(key)) fail(file, key, "キー " + key + " は使えません。");
  auto need = [&](const std::string& key) -> const std::string& {
    auto it = values.find(key);
    if (it == values.end()) fail(file, key, "キー " + key + " がありません。");
    return it->second;
  };

  InstallSettings out;
  for (const auto& pk : kPasswordKeys) out.*pk.field = need(pk.key);

  const std::string& cat = need(kCategory);
  int category = -1;
  // from_chars accepts no sign or blanks, and the whole value must be consumed: "7" passes, while
  // "+7", "7x" and "20" fail.
  auto [end, ec] = std::from_chars(cat.data(), cat.data() + cat.size(), category);
  if (ec != std::errc() || end != cat.data() + cat.size() || category < 0 || category > 19)
    fail(file, kCategory, "キー category は 0 から 19 の整数にしてください (\"" + cat + "\" と書かれています)。");
  out.category = category;

  out.zq_command = parse_command(env, file, kZqCommand, need(kZqCommand));
  out.pavisto_command = parse_command(env, file, kPavistoCommand, need(kPavistoCommand));
  if (auto it = values.find(kParameterCommand); it != values.end())
    out.parameter_command = parse_command(env, file, kParameterCommand, it->second);

  unsigned mode = 0;
  // Any group or other permission bit raises the warning. If the mode cannot be read, no warning
  // is given and loading still succeeds.
  if (env.file_mode(file, &mode).ok() && (mode & 077) != 0)
    out.warnings.push_back(file + " にはパスワードが書かれていますが、ほかのユーザーも読めます。chmod 600 " + file +
                           " で所有者だけが読めるようにしてください。");
  return out;
}

Status save_install_settings(Env& env, const std::string& system_folder,
                             const InstallSettings& settings) {
  // The loader trims blanks and splits lines, so such passwords would not
  // come back as written.
  for (const auto& pk : kPasswordKeys) {
    const std::string& pw = settings.*pk.field;
    // " pw" would load back as "pw", and a line break would split the line, so both are refused
    // before anything is written.
    if (pw != trim(pw) || pw.find_first_of("\r\n") != std::string::npos)
      return Status(EINVAL, std::string("キー ") + pk.key +
                                ": パスワードの先頭と末尾には空白を、途中には改行を使えません。");
  }
  if (settings.category < 0 || settings.category > 19)
    return Status(EINVAL, "キー category は 0 から 19 にしてください。");
  std::string text =
      "# Installation settings of the data version-up program. Keep this file\n"
      "# readable by its owner only (chmod 600): it holds passwords.\n";
  for (const auto& pk : kPasswordKeys)
    text += std::string(pk.key) + " = " + settings.*pk.field + "\n";
  text += std::string(kCategory) + " = " + std::to_string(settings.category) + "\n";
  text += std::string(kZqCommand) + " = " + format_command(settings.zq_command) + "\n";
  text += std::string(kPavistoCommand) + " = " + format_command(settings.pavisto_command) + "\n";
  if (!settings.parameter_command.empty())
    text += std::string(kParameterCommand) + " = " + format_command(settings.parameter_command) + "\n";
  return env.write_file(install_settings_path(system_folder), text, 0600);
}

}  // namespace zq::env
