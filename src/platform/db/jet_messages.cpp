// The Japanese descriptions of the Jet error numbers the database layer
// raises, worded as Jet itself words them for Japanese users, so that the
// update log and the boxes read as the rest of the program does.
#include <string>
#include <utility>

#include "platform/db/error.h"
#include "platform/db/workgroup.h"

namespace zq::db {

namespace {

// Each entry pairs a Jet error number with its text. A '|' in a text marks where jet_description
// puts the next of its names, in order. If a number were listed twice, only its first entry would
// ever be found.
constexpr std::pair<int, std::string_view> kTexts[] = {
    {err::kOverflow, "オーバーフローしました。"},
    {err::kTypeMismatch, "型が一致しません。"},
    {err::kInvalidUseOfNull, "Null の使い方が不正です。"},
    {err::kEngine, "予約されたエラー (|) です。このエラーに関するメッセージはありません。"},
    {err::kInvalidArgument, "引数が無効です。"},
    {err::kTableExists, "テーブル '|' は既に存在します。"},
    {err::kTableNotFound,
     "オブジェクト '|' が見つかりませんでした。オブジェクトが存在していること、名前やパス名が正しいことを確認してください。"},
    {err::kNoCurrentIndex, "カレント インデックスがないため、操作は無効です。"},
    {err::kUpdateWithoutEdit,
     "Edit メソッドまたは AddNew メソッドを使用せずに、Update メソッドまたは CancelUpdate メソッドを使用しました。"},
    {err::kNoCurrentRecord, "カレント レコードがありません。"},
    {err::kDuplicateKey,
     "インデックス、主キー、またはリレーションシップで重複する値が生成されるため、テーブルへの変更は正常に終了しませんでした。"
     "重複する値のあるフィールドの値を変更するか、インデックスを削除してください。または重複する値を使用できるように再定義してください。"},
    {err::kFileNotFound, "ファイル '|' が見つかりません。"},
    {err::kDiskFull, "ディスクに空き領域がありません。"},
    {err::kSystemResources, "システム リソースを超えました。"},
    {err::kDiskIo, "ディスクまたはネットワーク エラーです。"},
    {err::kRecordTooLarge, "レコードが大きすぎます。"},
    {err::kDamagedDatabase,
     "データベース '|' を開くことができません。アプリケーションで認識できないデータベースであるか、またはファイルが破損しています。"},
    {err::kCannotLockFile, "ファイルをロックできません。"},
    {err::kInvalidPath, "パス '|' が長すぎます。"},
    {err::kCannotOpenFile,
     "ファイル '|' を開けません。既にほかのユーザーが排他的に開いているか、またはデータを表示するためのアクセス許可が必要です。"},
    {err::kNotUpdatable, "データベースまたはオブジェクトは読み取り専用なので、更新できません。"},
    {err::kWorkgroupUnusable,
     "アプリケーションを開始できません。ワークグループ情報ファイル '|' が見つからないか、ほかのユーザーによって排他的に開かれています。"},
    {err::kNotWorkgroupAccount, "アカウント名またはパスワードが正しくありません。"},
    {err::kBadDatabasePassword, "パスワードが正しくありません。"},
    {err::kNullInIndex, "インデックスまたは主キーには Null 値を使用できません。"},
    {err::kTooFewParameters, "パラメータが少なすぎます。| を指定してください。"},
    {err::kSyntaxError, "クエリ式 '|' の構文エラーです。"},
    {err::kTableNotFoundSql,
     "入力テーブルまたはクエリ '|' が見つかりませんでした。テーブルまたはクエリが存在していること、名前のつづりが正しいことを確認してください。"},
    {err::kInvalidName,
     "'|' は正しい名前ではありません。句読点などの無効な文字が含まれていないか、名前が長すぎないかを確認してください。"},
    {err::kFieldTooSmall,
     "フィールドが小さすぎるため、追加しようとしたデータを格納できません。挿入するデータまたは貼り付けるデータの量を少なくしてください。"},
    {err::kRecordDeleted, "レコードは削除されています。"},
    {err::kFieldExists, "同じフィールド '|' を複数回定義することはできません。"},
    {err::kFileExists, "データベース '|' は既に存在します。"},
    {err::kTableInUse, "テーブル '|' はほかのユーザーまたはプロセスが使用中のため、ロックできませんでした。"},
    {err::kRecordLocked, "更新できません。現在ロックされています。"},
    {err::kInvalidOperation, "操作が無効です。"},
    {err::kLockedByUser, "ほかのユーザーまたはプロセスがロックしているため、'|' を更新できませんでした。"},
    {err::kNoFieldDefined, "フィールドが定義されていません。TableDef オブジェクトまたは Index オブジェクト '|' を追加できません。"},
    {err::kItemNotFound, "このコレクションには項目がありません。"},
    {err::kPropertyNotFound, "プロパティが見つかりません。"},
    {err::kFieldInIndex, "インデックスまたはリレーションシップの一部になっているフィールドは削除できません。"},
    {err::kPrimaryExists, "主キーは既に存在します。"},
    {err::kIndexExists, "インデックスは既に存在します。"},
    {err::kNullInRequired, "フィールド '|' には値が必要です。このフィールドに値を入力してください。"},
    {err::kZeroLength, "フィールド '|' には長さ 0 の文字列を使用できません。"},
    {err::kNotUpdatableSql, "この Recordset は更新できません。"},
    {err::kNotADatabase, "データベースの形式 '|' を認識できません。"},
    {err::kDatabaseInUse, "データベース '|' はほかのユーザーまたはプロセスが排他的に開いているため、開くことができません。"},
    {err::kAccountExists, "アカウント名は既に存在します。"},
    {err::kObjectInvalid, "オブジェクトが無効か、または設定されていません。"},
    {err::kDataTypeConversion, "データ型変換エラーです。"},
    {err::kCriteriaMismatch, "抽出条件でデータ型が一致しません。"},
};

// Searches kTexts in order and returns an empty view for a number it does not hold, which
// jet_description takes to mean the number is unlisted.
std::string_view text_of(int number) {
  for (const auto& [n, t] : kTexts)
    if (n == number) return t;
  return {};
}

}  // namespace

// Fills the text's '|' marks with `names` in order and appends any names left over, then `cause`,
// each group in parentheses. Example: kTableExists with names {"A", "B"} and cause "c" gives the
// table text with A inside its quotes, followed by " (B) (c)".
std::string jet_description(int number, std::initializer_list<std::string_view> names, std::string_view cause) {
  std::string_view text = text_of(number);
  // The fallback is built on every call, even when a text is found. It lives to the end of the
  // function because `text` may be a view into it.
  const std::string reserved = "予約されたエラー (" + std::to_string(number) + ") です。このエラーに関するメッセージはありません。";
  // The fallback holds no '|', so for an unlisted number every non-empty name goes into the
  // trailing parentheses.
  if (text.empty()) text = reserved;
  std::string out;
  auto name = names.begin();
  for (char c : text) {
    if (c == '|') {
      // A mark with no name left simply drops out. kTableExists with no names gives empty quotes.
      if (name != names.end()) out.append(*name++);
      continue;
    }
    out += c;
  }
  std::string extra;
  // Starts at the first name that no mark took. Empty names are skipped, so they add neither a ",
  // " nor empty parentheses.
  for (; name != names.end(); ++name) {
    if (name->empty()) continue;
    if (!extra.empty()) extra += ", ";
    extra.append(*name);
  }
  if (!extra.empty()) out.append(" (").append(extra).append(")");
  // The cause gets its own parentheses after the names, and is added only when it is not empty.
  if (!cause.empty()) out.append(" (").append(cause).append(")");
  return out;
}

// The Error carries the same number the text was looked up by.
Error jet_error(int number, std::initializer_list<std::string_view> names, std::string_view cause) {
  return Error(number, jet_description(number, names, cause));
}

}  // namespace zq::db
