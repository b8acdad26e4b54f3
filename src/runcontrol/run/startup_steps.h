// The single steps of the start-up, open to tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zq::env {
class FileLock;
}  // namespace zq::env

namespace zq::rc {

struct RunContext;

// The workgroup user every database of the run is opened as.
inline constexpr std::string_view kWorkgroupUser = "ZQﾕｰｻﾞｰ";

// The command line: the arguments joined with single blanks.
std::string join_command(const std::vector<std::string>& args);

// The installation's root folder: the registry's "setup"/"path" of the
// application; when that is empty and the program lies in a folder named
// "sys", that folder's parent, which is then saved to the same setting.
// Otherwise the (possibly empty) registry value.
std::string find_root_folder(RunContext& ctx);

// The progress window's load: its caption with the program's version, and
// the refusal of a close that the user asks for.
void form_load(RunContext& ctx);

// Run and sequence numbers from the last record of the log in slot 0 (index
// Key00): an empty log gives run 1, sequence 0; the continuous run goes on
// with the last record's numbers; any other run takes the next run number
// with sequence 0.
void take_run_number(RunContext& ctx);

// The lock that a run holds from its start to its end, so that one run at a
// time works in an installation: this file in the system folder.
inline constexpr std::string_view kRunLockName = "zqvup.lock";
// The kind line while another run holds it.
inline constexpr std::string_view kRunLockWaitText =
    "ほかの実行がこのインストールを更新中です。\rしばらくお待ちください。";
// The box when the other run still holds it after the last wait.
inline constexpr std::string_view kRunLockTimeoutText =
    "ほかの実行がこのインストールを更新中のため、バージョンアップを開始できませんでした。";

// Takes the installation's run lock, waiting one second at a time while
// another run holds it, at most kLockWaits times (ten minutes), with
// kRunLockWaitText on the kind line meanwhile (cleared once the lock is
// taken). Null when the other run still holds it after the last wait. A lock
// file that cannot be made or opened raises its error.
std::unique_ptr<env::FileLock> take_run_lock(RunContext& ctx);

}  // namespace zq::rc
