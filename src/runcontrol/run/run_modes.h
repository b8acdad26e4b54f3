// The four ways of running, chosen from the command line once the start-up is
// complete, and the order in which a full run upgrades the database kinds.
//
//   "M..."              folder mode: every ".mdb" file of a folder, or one file
//   "" or one character full run ("U": the continuous run)
//   anything longer     single-database mode in fixed columns
//
// Every mode returns normally to the start-up, which then tears the run down
// (close the log, end the window, restart on a Yes in ctx.restart_answer,
// save the version-up flag). An error of the modes' own steps escapes to the
// start-up's last-resort box.
#pragma once

#include <string>
#include <string_view>

namespace zq::rc {

struct RunContext;
struct KindDrivers;

enum class RunMode { full, single, folder };

// Comparisons are exact: "m" is a full run, "M" alone the folder mode.
RunMode choose_mode(std::string_view command);

// Runs the mode of ctx.command.
void run_modes(RunContext& ctx, const KindDrivers& kinds);

// Kind captions of the window's kind line.
inline constexpr std::string_view kCaptionSystem = "システム メンテナンス中 ";
inline constexpr std::string_view kCaptionWork = "作業 メンテナンス中 ";
inline constexpr std::string_view kCaptionDesign = "設計書 メンテナンス中 ";
inline constexpr std::string_view kCaptionStandard = "標準 メンテナンス中 ";
inline constexpr std::string_view kCaptionUser = "ユーザー メンテナンス中 ";
inline constexpr std::string_view kCaptionLearning = "学習 メンテナンス中 ";
inline constexpr std::string_view kCaptionOther = "その他 メンテナンス中 ";

// Final messages.
inline constexpr std::string_view kFailedText =
    "データのバージョンを更新できませんでした。サポートに連絡してください。";
inline constexpr std::string_view kRestartQuestion = "データのバージョンを更新しました。再起動しますか。";
inline constexpr std::string_view kUpdatedText = "データのバージョンを更新しました。";
// The first line of the closing box of a run whose upgrades all stood but
// whose update log lacks records (a backup's or a compaction's, say).
inline constexpr std::string_view kLogIncompleteText =
    "更新ログに記録できなかった内容があります。サポートに連絡してください。";

// True when the run ends as failed: an upgrade failed (run number -1), the
// update log lost a record, a commit of the log stands that the disk did
// not confirm, or the log holds a record under way that the run could not
// settle (records_under_way.h; asked after settle_records_by_run_end).
bool run_failed(const RunContext& ctx);

// The text of the closing box of a failed run: kFailedText after a failed
// upgrade, else kLogIncompleteText; then the records under way the run could
// not settle and what the log lacks (log_faults_text).
std::string failure_text(const RunContext& ctx);

// The modes themselves, open to tests.
void full_run(RunContext& ctx, const KindDrivers& kinds);
void single_database_run(RunContext& ctx, const KindDrivers& kinds);
void folder_run(RunContext& ctx, const KindDrivers& kinds);

// Settles installation category 5 (kinds.category_resolve) when ctx.gintkub
// is 5, before any kind starts. False when the run has failed by then: no
// kind may start, and the mode ends as a failed run.
bool settle_category(RunContext& ctx, const KindDrivers& kinds);

// Raises the bar by one, shows `caption` on the kind line: the start of a kind.
void start_kind(RunContext& ctx, std::string_view caption);

// The run's last attempt at its records under way
// (settle_records_by_run_end), then the failure box (run_failed,
// failure_text) or the restart question, whose answer goes to
// ctx.restart_answer.
void failure_or_restart_question(RunContext& ctx);

}  // namespace zq::rc
