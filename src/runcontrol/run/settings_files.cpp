#include "runcontrol/run/settings_files.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/env/text.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::rc {
namespace {

constexpr std::string_view kSuffixKey = "レジストリ";

// Splits "key=value" at its first "="; false when there is none.
bool split_entry(const std::string& item, std::string& key, std::string& value) {
  std::size_t eq = item.find('=');
  if (eq == std::string::npos) return false;
  key = item.substr(0, eq);
  value = item.substr(eq + 1);
  return true;
}

void check(const env::Status& st) {
  if (!st.ok()) throw std::runtime_error(st.message());
}

}  // namespace

bool is_silent_ini_key(std::string_view key) {
  return key == "ダウンロード" || key == "マニフェスト" || key == "スタート" || key == "区分";
}

void read_settings_files(RunContext& ctx) {
  std::string key, value;
  // A file that cannot be looked at (PathFault) or read fails the start-up:
  // without it the registry suffix, and so the installation, may be wrong.

  const std::string sys_ini = ctx.gstrapp + "ZQSYS.ini";
  if (yes(file_exists(ctx, sys_ini))) {
    std::vector<std::string> items;
    check(env::read_text_items(ctx.env, sys_ini, &items));
    for (const std::string& item : items) {
      if (split_entry(item, key, value) && key == kSuffixKey) ctx.gstrreg = value;
    }
  }

  const std::string ini = ctx.gstrapp + "ZQ.ini";
  if (yes(file_exists(ctx, ini))) {
    std::vector<std::string> lines;
    check(env::read_text_lines(ctx.env, ini, &lines));
    for (const std::string& line : lines) {
      if (!split_entry(line, key, value)) continue;
      if (key == kSuffixKey) {
        if (ctx.gstrreg.empty()) ctx.gstrreg = value;
      } else if (!is_silent_ini_key(key)) {
        unexpected_select(ctx, kModuleRun, 1, "main", "ftx0", key);
      }
    }
  }
}

}  // namespace zq::rc
