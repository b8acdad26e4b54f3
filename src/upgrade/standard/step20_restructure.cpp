// Step 20, the branch for T152, T162 and T172: the new fields A013 to A015
// take the texts that each kind of row kept in its own old fields, the rows
// of kinds -10 to -12 become lines of the family's first table (T151, T161,
// T171), and the old fields and Key03 go.
#include <array>
#include <span>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/captions.h"
#include "runcontrol/run_context.h"
#include "runcontrol/schema_ops.h"
#include "runcontrol/work_cache.h"
#include "upgrade/standard/step20.h"

namespace zq::standard::step20 {

namespace {

// Removed after the rows are converted, in this order.
const std::vector<std::string> kOldFields = {"I014", "I015", "A010", "A011", "A012", "A020",
                                            "M013", "M014", "M015", "M016", "M018", "M019"};
// The caches of all three tables go whichever of them is at hand.
const std::array<std::string, 6> kDetailCaches = {"U152", "C152", "U162", "C162", "U172", "C172"};

// One field of a converted row: `target` takes `source`'s value, or the empty
// text when it is Null.
struct Take {
  const char* target;
  const char* source;
};

// The rows of kinds 4 to 6 give M017's text to A015 before M017 takes M018's.
constexpr Take kKind4[] = {{"A013", "M013"}, {"A014", "M014"}, {"A015", "M017"}, {"M017", "M018"}};
constexpr Take kKind5[] = {{"A013", "M013"}, {"A014", "M015"}, {"A015", "M017"}, {"M017", "M018"}};
constexpr Take kKind6[] = {{"A013", "M013"}, {"A014", "M014"}, {"M011", "M016"},
                           {"A015", "M017"}, {"M017", "M018"}};
constexpr Take kKind1Or3[] = {{"A013", "M017"}, {"A014", "M018"}, {"A015", "M019"}};
constexpr Take kKind2[] = {{"A013", "A010"}};

// One edit of the current row, its fields assigned in order.
void take_fields(db::Recordset& row, std::span<const Take> takes) {
  row.edit();
  for (const Take& t : takes) row.set(t.target, or_empty(row.get(t.source)));
  row.update();
}

// A015 of a kind-3 row: I014 in decimal (a blank when Null), followed by
// I015 in decimal when it has one ("215" for 2 and 15).
std::string kind3_code(const db::Recordset& row) {
  const db::Value i014 = row.get("I014");
  const db::Value i015 = row.get("I015");
  std::string text = i014.is_null() ? std::string(" ") : std::to_string(i014.to_int());
  if (!i015.is_null()) text += std::to_string(i015.to_int());
  return text;
}

void convert_kind3(db::Recordset& row) {
  const std::string code = kind3_code(row);
  row.edit();
  row.set("A013", or_empty(row.get("M013")));
  row.set("A014", or_empty(row.get("M016")));
  row.set("A015", db::Value(code));
  row.update();
}

struct Family {
  rc::UpgradeContext& u;
  db::Database& d;
  const std::string& table;  // T152, T162 or T172
  std::string lines_table;   // T151, T161 or T171
  std::string links_table;   // T153, T163 or T173
  db::Recordset& rows;       // table at hand, Key00
  db::Recordset& lines;      // receiving table, Key00
  db::Recordset& links;      // link table, Key01
};

// The number a moved row of kind `kind` (group L000, A000) gets in the
// receiving table: `wanted`, or when that is taken one more than the last
// number of the group from there on (a gap is not reused).
long long free_line_number(Family& f, long long group, const std::string& code, long long kind,
                           long long wanted) {
  db::Recordset& lines = f.lines;
  lines.seek("=", {db::Value(group), db::Value(code), db::Value(0), db::Value(kind), db::Value(0),
                   db::Value(wanted)});
  if (lines.no_match()) return wanted;
  long long n = wanted;
  for (;;) {
    n = required_number(f.d, f.lines_table, lines, "L004") + 1;
    lines.move_next();
    if (lines.eof() || !number_is(lines.get("L000"), group) || !same_key_text(lines.get("A000"), code) ||
        !number_is(lines.get("L003"), 0) || !number_is(lines.get("I000"), kind) ||
        !number_is(lines.get("I001"), 0)) {
      return n;
    }
  }
}

// A row of kind -10, -11 or -12 becomes a line of kind 10, 11 or 12 of the
// receiving table and leaves the table at hand. A kind-10 row takes the
// number that its link row (same group and code, kind 10, L011 = the row's
// L003) gives, else its own L011.
void move_row(Family& f, long long kind) {
  db::Recordset& row = f.rows;
  const long long group = required_number(f.d, f.table, row, "L000");
  const std::string code = required_text(f.d, f.table, row, "A000");
  const long long line = required_number(f.d, f.table, row, "L003");
  long long wanted = required_number(f.d, f.table, row, "L011");
  if (kind == 10) {
    f.links.seek(">=", {db::Value(group), db::Value(code), db::Value(10), db::Value(line)});
    if (!f.links.no_match() && !f.links.eof() && number_is(f.links.get("L000"), group) &&
        same_key_text(f.links.get("A000"), code) && number_is(f.links.get("I000"), 10) &&
        number_is(f.links.get("L011"), line)) {
      wanted = required_number(f.d, f.links_table, f.links, "L003");
    }
  }
  const long long number = free_line_number(f, group, code, kind, wanted);

  db::Recordset& lines = f.lines;
  lines.add_new();
  lines.set("L000", db::Value(group));
  lines.set("A000", db::Value(code));
  lines.set("L003", db::Value(0));
  lines.set("I000", db::Value(kind));
  lines.set("I001", db::Value(0));
  lines.set("L004", db::Value(number));
  lines.set("A001", row.get("A010"));
  lines.set("A002", or_empty(row.get("M012")));
  lines.set("A003", or_empty(row.get("M013")));
  lines.set("A011", or_empty(row.get("M014")));
  lines.set("A012", or_empty(row.get("M015")));
  lines.set("A013", or_empty(row.get("M016")));
  lines.set("M010", or_empty(row.get("M011")));
  lines.update();
  row.del();
}

// The current row, by its kind I011.
void convert_row(Family& f) {
  const db::Value kind = f.rows.get("I011");
  if (kind.is_null()) return;
  switch (kind.to_int()) {
    case 3: convert_kind3(f.rows); break;
    case 4: take_fields(f.rows, kKind4); break;
    case 5: take_fields(f.rows, kKind5); break;
    case 6: take_fields(f.rows, kKind6); break;
    case -1:
    case -3: take_fields(f.rows, kKind1Or3); break;
    case -2: take_fields(f.rows, kKind2); break;
    case -10: move_row(f, 10); break;
    case -11: move_row(f, 11); break;
    case -12: move_row(f, 12); break;
    default: break;  // 0, 1, 2, 7 and any other kind keep their values
  }
}

}  // namespace

void restructure_detail_table(rc::UpgradeContext& u, db::Database& templ, const std::string& table) {
  db::Database& d = u.database();
  u.step_caption(table + "ﾌｨｰﾙﾄﾞ 作成中");
  rc::clone_template_field(d, templ, table, rc::FieldSet{"A013", "A014", "A015"}, rc::FieldForm::replace);
  {
    const std::string lines_table = table.substr(0, 3) + "1";
    const std::string links_table = table.substr(0, 3) + "3";
    db::Recordset rows = open_on(d, table, "Key00");
    db::Recordset lines = open_on(d, lines_table, "Key00");
    db::Recordset links = open_on(d, links_table, "Key01");
    Family f{u, d, table, lines_table, links_table, rows, lines, links};
    // A moved row is deleted; the walk goes on with the row after it. No
    // change here touches a field of Key00, so no row is met twice.
    if (rows.record_count() != 0) {
      for (rows.move_first(); !rows.eof(); rows.move_next()) {
        u.step_caption(row_caption(rows, " 移動中"));
        convert_row(f);
        rc::process_messages(u.rc);
      }
    }
  }
  u.step_caption(table + "ﾌｨｰﾙﾄﾞ 削除中");
  d.delete_index(table, "Key03");
  d.delete_fields(table, kOldFields);
  rc::drop_work_cache(u.rc, u.work_path(), kDetailCaches);
}

}  // namespace zq::standard::step20
