/*
 * Maps error numbers to Japanese texts through a fixed table in which '|' marks where the name
 * goes; from_errno pairs the number with that text in a Status.
 */
#include "platform/env/status.h"

#include <cerrno>
#include <utility>

namespace zq::env {

namespace {

// "|" stands for the name of what the error was met on.
constexpr std::pair<int, std::string_view> kTexts[] = {
    {ENOENT, "ファイルまたはフォルダ '|' が見つかりません。"},
    {EACCES, "'|' にアクセスする権限がありません。"},
    {EPERM, "'|' に対するこの操作は許可されていません。"},
    {EEXIST, "'|' は既に存在します。"},
    {EISDIR, "'|' はフォルダです。ファイルを指定してください。"},
    {ENOTDIR, "'|' のパスの途中にフォルダではないものがあります。"},
    {ENOTEMPTY, "フォルダ '|' が空ではありません。"},
    {ENOSPC, "ディスクに空き領域がないため、'|' に書き込めません。"},
    {EDQUOT, "ディスクの使用量の上限に達したため、'|' に書き込めません。"},
    {EROFS, "'|' は読み取り専用のファイル システムにあるため、書き込めません。"},
    {EBUSY, "'|' は使用中です。"},
    {ETXTBSY, "'|' は実行中のため、書き込めません。"},
    {EWOULDBLOCK, "'|' は一時的に使用できません。ほかのプロセスが使用中か、システムの資源が足りません。"},
    {ENAMETOOLONG, "パス '|' が長すぎます。"},
    {ELOOP, "'|' のシンボリック リンクの参照が多すぎます。"},
    {EMFILE, "開いているファイルが多すぎるため、'|' を開けません。"},
    {ENFILE, "システムで開いているファイルが多すぎるため、'|' を開けません。"},
    {EIO, "'|' の読み書き中に入出力エラーが発生しました。"},
    {EXDEV, "'|' は別のファイル システムへは移動できません。"},
    {EFBIG, "'|' が大きすぎます。"},
    {EINVAL, "'|' に対する操作の引数が無効です。"},
    {ENOEXEC, "'|' は実行できる形式のファイルではありません。"},
    {ENOMEM, "メモリが足りないため、'|' を処理できません。"},
    {ETIMEDOUT, "'|' が時間内に終了しませんでした。"},
    {EILSEQ, "'|' に表せない文字があります。"},
    {EBADMSG, "'|' の内容が壊れています。"},
    {EPIPE, "'|' への書き込み先が閉じられています。"},
    {EINTR, "'|' の処理が中断されました。"},
};

}  // namespace

std::string errno_description(int err, std::string_view what) {
  // An empty name is replaced by a placeholder, so the quotes never stand empty.
  const std::string_view name = what.empty() ? std::string_view("(名前なし)") : what;
  std::string_view text;
  // The whole table is scanned, and the last matching entry wins.
  for (const auto& [n, t] : kTexts) {
    if (n == err) text = t;
  }
  // A number outside the table, such as 9999, is named by its value in a generic text.
  if (text.empty()) {
    std::string out = "'";
    out.append(name).append("' の操作中にシステム エラー (").append(std::to_string(err)).append(") が発生しました。");
    return out;
  }
  std::string out;
  // Only the table's '|' is replaced; a '|' inside the name is copied as it stands.
  for (char c : text) {
    if (c == '|') {
      out.append(name);
    } else {
      out += c;
    }
  }
  return out;
}

Status Status::from_errno(int err, const std::string& what) { return Status(err, errno_description(err, what)); }

}  // namespace zq::env
