// The frame of the steps that rework the learning rows of T352 (unit-price
// tables), T362 (expense classes) and T372 (hierarchy conditions) against the
// header and item tables of the standard and the user database.
//
// A learning table's rows are keyed on Key00 = (L000, A000, I000, A001, A002,
// A003); a group is all rows that share (L000, A000). Before step 51 a group
// stands under (0, table code); step 51 moves it to (update number, learning
// code), step 53 codes the number as yymmdd * 1000 + number, step 54 deletes
// the groups that no longer fit.
//
// Each learning table has five partner tables in the standard database
// ("T1", its family digit, 0 to 4) and five in the user database ("T2", ...):
// number 4 is the header table (Key00 begins (L000, A000), Key01 begins
// (L000, A004, D000, D001)), number 2 the item table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/ordered_scan.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"

namespace zq::rc {
class UpgradeContext;
struct RunContext;
}  // namespace zq::rc

namespace zq::learning {

// Database slots of the standard and the user database while a step runs.
inline constexpr int kStandardDbSlot = 5;
inline constexpr int kUserDbSlot = 6;

// "zq学習.mdb T352 T362 T372 を更新しました。" names these three.
inline constexpr std::string_view kLearningTablesText = "T352 T362 T372";
inline constexpr std::string_view kLearningCaption = "単価表、経費区分、階層条件 学習情報 更新中";
inline constexpr std::string_view kMissingPathsMessage =
    "zq標準.mdb zqﾕｰｻﾞｰ.mdb の指定がありませんでした。";

// The full key of a learning row as it was read.
struct LearningKey {
  std::int32_t l000 = 0;
  std::string a000;
  std::int16_t i000 = 0;
  std::string a001, a002, a003;

  // The values for a seek on Key00.
  std::vector<db::Value> values() const;
  // Whether `other` belongs to the same group (exact comparison of codes).
  bool same_group(const LearningKey& other) const { return l000 == other.l000 && a000 == other.a000; }
  bool operator==(const LearningKey&) const = default;
};

// The rows of a learning table in Key00 order, read forward by an ordered
// scan of the key fields and the `extra` fields the step reads: the walk a
// table recordset on Key00 makes with seek and move_next. The table must not
// be written while the rows are read: stop() first, then seek again.
class LearningRows {
 public:
  LearningRows(db::Database& d, const std::string& table, const std::vector<std::string>& extra);

  // Seek ">" with (l000, a000): the first row of the first group at or
  // after it; false when there is none.
  bool seek_group(std::int32_t l000, const std::string& a000);
  // Seek ">" with a whole key: the first row after it; false when none.
  bool seek_after(const LearningKey& key);
  void move_next();
  bool eof() const { return !current_; }
  // A field of the current row as a recordset reads it: 3265 for a field
  // the table lacks, 3021 without a current row.
  const db::Value& get(std::string_view field) const;
  // The place of `field` among the fields read (-1: the table lacks it), for
  // a walk that reads the same fields of every row: get_at(position(f), f)
  // reads as get(f) does, with the same errors.
  int position(std::string_view field) const;
  const db::Value& get_at(int position, std::string_view field) const { return at(position, field); }
  // Key field i (0 to 5: L000, A000, I000, A001, A002, A003) of the current
  // row, with the same errors.
  const db::Value& key_field(int i) const;
  // Whether the current row belongs to group (l000, a000) or to one whose
  // code differs from it only in case (as the index orders codes).
  bool in_class_of(std::int32_t l000, const std::string& a000) const;
  // Ends the reading, before the table is written.
  void stop();
  // From the next seek on, reads only the group's fields (L000, A000) of
  // each row, or again every field: a key read meanwhile holds 0 and empty
  // texts in its other fields. For walks that need no more of a row and
  // meet no Null in their keys (see LearningTable::hold_moves).
  void read_group_only(bool only);
  bool group_only() const { return group_only_; }
  // From the next seek on, `field` is read only in the rows whose `test`
  // field holds none of `values` (whole numbers), where the step reads it:
  // in the others it reads as Null. Nothing changes where the table lacks
  // either.
  void read_unless(std::string_view field, std::string_view test, std::vector<std::int64_t> values);
  // Rows read since the last seek_group (each row once while the walk
  // goes forward).
  long rows_read() const { return rows_read_; }

  // One row of a view: the group's fields (L000, A000) as the table holds
  // them.
  struct GroupRow {
    db::Value l000, a000;
  };
  // From the next seek_group on, and until stop or read_group_only, reads
  // `view` (rows in Key00 order) in place of the table, with only the
  // group's fields: the walk of a table whose writes are not made yet. A
  // view is only sought from a group (seek_after raises a logic_error).
  void show(std::vector<GroupRow> view);

  // Keeps the groups of the rows of level 0 that a walk reads from the
  // table group by group: from its seek_group(0, "") on, each run of rows
  // of one group (the same codes exactly) once, in the order read.
  void keep_level0_groups();
  // The groups kept, when the walk read every row of level 0 and nothing
  // else came between: the one seek_group(0, ""), then rows read one after
  // another past the last row of level 0 (or to the end). None otherwise.
  // Keeping ends.
  std::optional<std::vector<GroupRow>> kept_level0_groups();

 private:
  bool step();
  // Keeps the group of the row just read (see keep_level0_groups).
  void keep_current();
  const db::Value& at(int pos, std::string_view field) const;

  db::Database d_;
  std::string table_;
  std::vector<std::string> names_;  // the fields read, as the table names them
  int key_pos_[6] = {-1, -1, -1, -1, -1, -1};  // of the key fields in names_
  std::vector<int> column_;  // of each of names_ in the scan; -1: not read
  bool group_only_ = false;
  struct ReadUnless {
    int field, test;  // in names_
    std::vector<std::int64_t> values;
  };
  std::optional<ReadUnless> unless_;
  std::optional<db::OrderedScan> scan_;
  std::optional<std::vector<GroupRow>> view_;
  std::size_t view_at_ = 0;  // the next row of the view
  bool current_ = false;
  long rows_read_ = 0;
  struct Kept {
    std::vector<GroupRow> groups;
    bool started = false;   // by seek_group(0, "")
    bool broken = false;    // by any other seek
    bool complete = false;  // a row past level 0, or the end, was read
  };
  std::optional<Kept> kept_;
};

// The six key fields of the current row; a Null in any of them raises
// "Invalid use of Null" (94).
LearningKey read_learning_key(const LearningRows& rows);
// The same into `key`, whose texts keep their storage.
void read_learning_key(const LearningRows& rows, LearningKey& key);

// Moves a walk holds back to make them all at once (LearningTable::hold_moves).
struct HeldMoves {
  std::int32_t first_level = 0, last_level = 0;  // the levels the walk reads
  db::Field l000, a000;                           // for the checks of the new values
  std::vector<db::GroupMove> moves;               // in the order the walk made them
  std::vector<bool> replaced;                     // whose rows a later move's emptying took
  std::unordered_map<std::string, std::size_t> by_target;  // the last move to each target
  // Whether a target among the levels a later walk reads held rows before
  // the moves (true until that walk has looked).
  bool walked_targets_held_rows = true;
  // The groups of level 0 as the walk read them, before the moves, when it
  // read them all (LearningRows::kept_level0_groups).
  std::optional<std::vector<LearningRows::GroupRow>> level0_groups;
};

// A move that a walk cannot hold back: its target lies among the levels the
// walk reads, where the walk would meet the moved rows again.
class MoveCannotWait : public std::logic_error {
 public:
  MoveCannotWait() : std::logic_error("a move into the levels being walked") {}
};

// One learning table taken up by a step: its rows read on Key00.
struct LearningTable {
  rc::UpgradeContext& u;
  std::string name;  // "T352", "T362" or "T372"
  LearningRows& rows;

  // Name of partner table `number` (0 to 4) of the standard ('1') or the
  // user ('2') database.
  std::string partner(char database, int number) const;

  // Positions the rows on the first row of the first group at or above
  // level 0 (seek ">" with (0, "")); false when there is none.
  bool seek_first_group();
  // Positions the rows on the first row after `key`; false when none.
  bool seek_after(const LearningKey& key);
  // From the current row, the first of its group, reads forward to the
  // group's last row and returns that row's key (the group's rows are read,
  // not changed). The rows stand after the group afterwards.
  LearningKey last_key_of_group(const LearningKey& first);
  // Tells that the rows stand on the row after `key` (or at the end), having
  // read forward to it: a seek_after(key) before any write of the table then
  // has nothing to seek. Keys are unique, so the next row in index order is
  // the one the seek would find.
  void stand_after(const LearningKey& key) { after = key; }

  // Moves every row of group (from_l000, from_a000) to (to_l000, to_a000),
  // after deleting the rows that stood under the target: one statement each.
  // While moves are held, the move is checked as the statements would check
  // it, noted, and the rest of the group's rows are passed over (the walk
  // does not meet them again; MoveCannotWait when it would).
  void move_group(std::int32_t from_l000, const std::string& from_a000, std::int32_t to_l000,
                  const std::string& to_a000);
  // Deletes every row of group (l000, a000) in one statement.
  void delete_group(std::int32_t l000, const std::string& a000);
  // Deletes every row of the table in one statement.
  void delete_all();

  // Holds the moves of a walk that reads the levels first_level to
  // last_level until write_held_moves, where that comes to the same as
  // making each at once: the table has its plain key and rules (see the
  // .cpp) and no row the walk can read has a Null in its key, so that the
  // walk's reads fail nowhere and see none of the moves' targets. False,
  // holding nothing, otherwise.
  bool hold_moves(std::int32_t first_level, std::int32_t last_level);
  // Makes the moves held, all at once; nothing more is held afterwards.
  void write_held_moves();
  // Forgets the moves held, writing none.
  void drop_held_moves() { held.reset(); }

  // Makes the moves an earlier step handed on (see `earlier`), when there
  // are any.
  void write_earlier_moves();
  // With moves held and the rows read by group, has the rows show the
  // groups of the levels the walk reads as the earlier moves would leave
  // them (the walk ends where they end); false, showing nothing, where the
  // groups would not keep apart.
  bool show_earlier_moves();

  // The key the rows stand after (see stand_after); none once written.
  std::optional<LearningKey> after = std::nullopt;
  std::optional<HeldMoves> held = std::nullopt;
  // Set by the step: write_held_moves hands the moves on to a later step
  // of the same upgrade (handed_moves) in place of making them. Only a
  // step followed by one that walks the table again, with nothing between
  // them that reads or writes the table, does so.
  bool hand_on = false;
  // Moves an earlier step held and handed on: the table's rows stand as
  // they did before them. The walk reads the table as the moves would have
  // left it, and its own moves are made after them (both together where
  // that comes to the same).
  std::optional<HeldMoves> earlier = std::nullopt;
};

// The held moves steps hand on, by learning table, in an upgrade's
// handed_on.
using HandedMoves = std::unordered_map<std::string, HeldMoves>;

// Runs `walk` (a walk from the table's first group that makes no change but
// its moves) with its moves held when the table allows it, and writes them
// at its end; a walk that meets a move it cannot hold starts again from the
// first group with every move made at once, so it must write nothing else
// (a record, say) before a move that can go into levels first_level to
// last_level.
void walk_with_held_moves(LearningTable& t, std::int32_t first_level, std::int32_t last_level,
                          const std::function<void()>& walk);

// Opens a partner table of a database slot into a recordset slot on `index`.
db::Recordset& open_partner(rc::RunContext& ctx, int rs_slot, int db_slot, const std::string& table,
                            const std::string& index);

// The frame of steps 51, 53 and 54: with both the standard and the user
// database path given, opens the two databases into db 5 and db 6, takes up
// every table of the learning database named exactly "T352", "T362" or
// "T372" (in the order the database lists them; the step caption shown for
// each), runs `work` on it (its rows read with the key fields and the
// `extra` fields) and closes every recordset slot listed in `rs_slots` after
// each table; then closes the two databases and writes the step record.
// Without both paths nothing is opened or changed and the step record says
// so.
void run_learning_table_step(rc::UpgradeContext& u, int number, const std::vector<int>& rs_slots,
                             const std::function<void(LearningTable&)>& work,
                             const std::vector<std::string>& extra = {});

// A header row met by a walk by learning code: its fields as the walk's
// test reads them.
class HeaderRow {
 public:
  virtual ~HeaderRow() = default;
  // Field `field` of the row: I010, D010 or A000 (others need not be read).
  virtual db::Value get(std::string_view field) const = 0;
};

// A header table of a partner database, set to Key01, as the walks by
// learning code read it. Its rows are read into memory in Key01 order the first time a walk
// needs them, where that reads as the seeks do: Key01 begins with L000, A004,
// D000 and D001 (a whole number, a text and two dates), the table has I010,
// D010 and A000, and every value read is of its field's kind. Otherwise each
// walk seeks on the recordset.
class HeaderTable {
 public:
  HeaderTable(db::Database& d, std::string table, db::Recordset& rs)
      : d_(d), table_(std::move(table)), rs_(rs) {}

  // The header rows of learning code `code`: from the first row of (0,
  // code) (the row a seek "=" with it finds, when there is one); while the
  // row has L000 0 and A004 exactly `code`, `test` sees it (false ends the
  // walk), and the walk goes on with seek ">" (0, code, D000, D001) of that
  // row, so that a later row with the same two dates is passed over. A Null
  // D000 or D001 raises an error.
  void walk(const std::string& code, const std::function<bool(const HeaderRow&)>& test);

 private:
  struct Row {
    db::Value l000, a004, d000, d001, i010, d010, a000;
  };
  bool load();
  void walk_recordset(const std::string& code, const std::function<bool(const HeaderRow&)>& test);
  void walk_rows(const std::string& code, const std::function<bool(const HeaderRow&)>& test);
  // How the leading Key01 fields of `r` (as many as `key` has) compare with
  // `key`, as the index orders them.
  static int compare(const Row& r, const std::vector<db::Value>& key);
  // The first row whose leading Key01 fields lie at or after `key`
  // (`strict`: after it).
  std::size_t first_at(const std::vector<db::Value>& key, bool strict) const;

  db::Database& d_;
  std::string table_;
  db::Recordset& rs_;
  std::optional<bool> in_memory_;  // decided at the first walk
  std::vector<Row> rows_;
  std::size_t key_fields_ = 0;     // fields of Key01
};

// The date part of a date-time (its day), as a serial without time of day.
double date_only(double serial);

// --- the codings of steps 53 and 54 ---

// The update key of update number `number` (0 to 999) and update date
// `date`: yymmdd * 1000 + number; the time of day plays no part. The key
// keeps only the last two digits of the year, so it names no century: a
// date is checked against a key by coding the date, never by decoding the
// key.
std::int32_t update_key(double date, int number);
// Whether an update key carries an update date: 100000 or more, with a
// month and day that make a calendar date in a year ending in its year
// digits (29 February where those digits are a multiple of 4; 00 stands for
// 2000 among others). Digits of the year beyond two are a whole year.
bool carries_update_date(std::int32_t key);
// A text read as a hexadecimal number into 32 bits: its leading hexadecimal
// digits (none: 0); eight digits with the highest bit set are negative, more
// than eight significant digits raise an overflow (6).
std::int32_t hex_number(std::string_view text);
// The item numbers of a reference list: entries of eight characters (the
// last may be shorter), an entry with "_" skipped, each read by hex_number.
std::vector<std::int32_t> reference_list(std::string_view list);
// The same into `items` (emptied first), whose storage is kept.
void reference_list(std::string_view list, std::vector<std::int32_t>& items);

}  // namespace zq::learning
