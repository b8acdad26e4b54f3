#include "runcontrol/ops/family_restructure.h"

#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/collation.h"
#include "platform/db/database.h"
#include "platform/db/ordered_scan.h"
#include "platform/db/recordset.h"
#include "runcontrol/ops/access_rights.h"
#include "runcontrol/common/captions.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/ops/work_cache.h"

namespace zq::rc {

std::string family_row_caption(const db::Value& a000, const db::Value& l003, std::string_view what) {
  std::string out;
  if (!a000.is_null()) out += a000.to_text();
  out += '-';
  if (!l003.is_null()) out += l003.to_text();
  out += what;
  return out;
}

std::string family_row_caption(const db::Recordset& row, std::string_view what) {
  return family_row_caption(row.get("A000"), row.get("L003"), what);
}

namespace {

// Group key of the shared definitions in a second table: L000 -1 and A000
// "B0 " followed by twenty "0".
constexpr long long kSharedGroup = -1;
const std::string kSharedCode = "B0 " + std::string(20, '0');

// Kind of a third-table row (and of its first-table row) that refers to a
// shared definition.
constexpr long long kSharedReference = 10;

// The fields of a second table whose contents the conversion moves, removed
// after it in this order.
const std::vector<std::string> kOldFields = {"I014", "I015", "A010", "A011", "A012", "A020",
                                            "M013", "M014", "M015", "M016", "M018", "M019"};

// A value or, when it is Null, the empty text.
db::Value or_empty(const db::Value& v) { return v.is_null() ? db::Value(std::string()) : v; }

bool number_is(const db::Value& v, long long n) { return !v.is_null() && v.to_int() == n; }

// The index order's equality of key texts (ASCII letters without case): a
// group of an index is walked as far as the index holds it together.
bool same_key_text(const db::Value& v, std::string_view text) {
  return !v.is_null() && db::jet_compare(v.to_text(), text) == 0;
}

struct Names {
  char digit;
  std::string operator()(const char* rest) const { return std::string("T") + digit + rest; }
};

std::string partner(const std::string& table, char last) { return table.substr(0, 3) + last; }

// The values of the current row a step cannot do without.
class Required {
 public:
  Required(const db::Database& d, const MissingValue& missing) : d_(d), missing_(missing) {}
  db::Value value(const std::string& table, const db::Recordset& row, const char* field) const {
    db::Value v = row.get(field);
    if (v.is_null()) {
      missing_(d_, table, row, field);
      throw std::logic_error("MissingValue returned");
    }
    return v;
  }
  long long number(const std::string& table, const db::Recordset& row, const char* field) const {
    return value(table, row, field).to_int();
  }
  std::string text(const std::string& table, const db::Recordset& row, const char* field) const {
    return value(table, row, field).to_text();
  }

 private:
  const db::Database& d_;
  const MissingValue& missing_;
};

db::Recordset open_on(db::Database& d, const std::string& table, const std::string& index) {
  db::Recordset rs = d.open_recordset(table);
  rs.set_index(index);
  return rs;
}

// The texts of a row that becomes a line of a first table.
struct LineTexts {
  db::Value a001, a002, a003, a011, a012, a013, m010;
};

// A new line (L000, A000, 0, kind, 0, number) of a first table.
void append_line(db::Recordset& lines, long long group, const std::string& code, long long kind, long long number,
                 const LineTexts& t) {
  lines.add_new();
  lines.set("L000", db::Value(group));
  lines.set("A000", db::Value(code));
  lines.set("L003", db::Value(0));
  lines.set("I000", db::Value(kind));
  lines.set("I001", db::Value(0));
  lines.set("L004", db::Value(number));
  lines.set("A001", t.a001);
  lines.set("A002", t.a002);
  lines.set("A003", t.a003);
  lines.set("A011", t.a011);
  lines.set("A012", t.a012);
  lines.set("A013", t.a013);
  lines.set("M010", t.m010);
  lines.update();
}

// --- pass 1: shared definitions referred to by the third table --------------

// The texts of the shared definition numbered `number` in the second table
// held by `defs`, found by a seek on its key; nothing when there is none.
std::optional<LineTexts> shared_definition(db::Recordset& defs, long long number) {
  defs.seek("=", {db::Value(kSharedGroup), db::Value(kSharedCode), db::Value(number)});
  if (defs.no_match() || !number_is(defs.get("L000"), kSharedGroup) || defs.get("A000").is_null() ||
      defs.get("A000").to_text() != kSharedCode || !number_is(defs.get("L003"), number)) {
    return std::nullopt;
  }
  const db::Value a010 = defs.get("A010");
  return LineTexts{db::Value("共通" + (a010.is_null() ? std::string() : a010.to_text())),
                   or_empty(defs.get("M012")), or_empty(defs.get("M013")), or_empty(defs.get("M014")),
                   or_empty(defs.get("M015")), or_empty(defs.get("M016")), or_empty(defs.get("M011"))};
}

// Every row of kind 10 of the third table `third` whose L011 names (by its
// absolute value) a shared definition of the second table gets a line of its
// own in the first table. The references themselves stay for the third
// table's branch.
void copy_shared_definitions(UpgradeContext& u, const Required& req, const std::string& third) {
  db::Database& d = u.database();
  db::Recordset refs = d.open_recordset("SELECT " + third + ".* From " + third + " WHERE (I000 = " +
                                        std::to_string(kSharedReference) + ") AND (L011 < 0) ;");
  db::Recordset lines = open_on(d, partner(third, '1'), "Key00");
  db::Recordset defs = open_on(d, partner(third, '2'), "Key00");
  if (refs.record_count() == 0) return;
  // The definitions do not change during the walk, and many references
  // share one: each is looked up once.
  std::map<long long, std::optional<LineTexts>> found_by_number;
  RowPace pace;
  for (refs.move_first(); !refs.eof(); refs.move_next()) {
    const bool shown = pace.due();
    if (shown) u.step_caption(family_row_caption(refs, " 更新中"));
    const long long group = req.number(third, refs, "L000");
    const std::string code = req.text(third, refs, "A000");
    const long long line = req.number(third, refs, "L003");
    const long long number = std::llabs(req.number(third, refs, "L011"));
    auto found = found_by_number.find(number);
    if (found == found_by_number.end()) found = found_by_number.emplace(number, shared_definition(defs, number)).first;
    if (found->second) append_line(lines, group, code, kSharedReference, line, *found->second);
    if (shown) process_messages(u.rc);
  }
}

// --- the second tables --------------------------------------------------------

// A row of kind -10, -11 or -12 of the second table, as its move needs it.
struct MovedRow {
  long long group = 0;  // L000
  std::string code;     // A000
  long long line = 0;   // L003
  long long wanted = 0; // L011
  long long kind = 0;   // 10, 11 or 12
  LineTexts texts;
};

// The tables one second table's conversion works on.
struct SecondTable {
  UpgradeContext& u;
  db::Database& d;
  const Required& req;
  const std::string& table;  // T152 ... T272
  std::string lines_table;   // the first table: receives the moved rows
  std::string links_table;   // the third table: read for kind 10
  db::Recordset& lines;      // Key00
  db::Recordset& links;      // Key01
  // Whether links' Key01 is (L000, A000, I000, L011) as the lookup takes it.
  bool links_keyed = false;
};

// Whether `index` of `def` is made of `fields` in this order, all ascending,
// the second a Text and the others whole numbers: a seek on it then compares
// as number_is and same_key_text do.
bool keyed_by(const db::TableDef& def, const char* index, const std::vector<const char*>& fields) {
  const db::Index* key = def.find_index(index);
  if (key == nullptr || key->fields.size() != fields.size()) return false;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const db::Field* field = def.find_field(key->fields[k].name);
    if (key->fields[k].descending || field == nullptr || field != def.find_field(fields[k])) return false;
    const bool fits = k == 1 ? field->type == db::DataType::Text
                             : field->type == db::DataType::Byte || field->type == db::DataType::Integer ||
                                   field->type == db::DataType::Long;
    if (!fits) return false;
  }
  return true;
}

// The number a moved row gets in its group (L000, A000, 0, kind, 0) of the
// first table: the number it wants or, when that is taken, one more than
// the last number of the group from there on (a gap is not reused).
long long free_line_number(SecondTable& s, const MovedRow& r) {
  db::Recordset& lines = s.lines;
  lines.seek("=", {db::Value(r.group), db::Value(r.code), db::Value(0), db::Value(r.kind), db::Value(0),
                   db::Value(r.wanted)});
  if (lines.no_match()) return r.wanted;
  long long n = r.wanted;
  for (;;) {
    n = s.req.number(s.lines_table, lines, "L004") + 1;
    lines.move_next();
    if (lines.eof() || !number_is(lines.get("L000"), r.group) || !same_key_text(lines.get("A000"), r.code) ||
        !number_is(lines.get("L003"), 0) || !number_is(lines.get("I000"), r.kind) ||
        !number_is(lines.get("I001"), 0)) {
      return n;
    }
  }
}

// The row becomes a line of the first table. A kind-10 row takes the number
// that its third-table row (same group and code, kind 10, L011 = the row's
// L003) gives, else its own L011.
void move_into_first_table(SecondTable& s, MovedRow r) {
  if (r.kind == kSharedReference) {
    db::Recordset& links = s.links;
    // The first row at or after the key is the link only when it equals the
    // key: on a key that compares as the test below does, a seek "=" finds
    // that row without reading on past the group.
    links.seek(s.links_keyed ? "=" : ">=",
               {db::Value(r.group), db::Value(r.code), db::Value(kSharedReference), db::Value(r.line)});
    if (!links.no_match() && !links.eof() && number_is(links.get("L000"), r.group) &&
        same_key_text(links.get("A000"), r.code) && number_is(links.get("I000"), kSharedReference) &&
        number_is(links.get("L011"), r.line)) {
      r.wanted = s.req.number(s.links_table, links, "L003");
    }
  }
  append_line(s.lines, r.group, r.code, r.kind, free_line_number(s, r), r.texts);
}

// Which rows of a second table show their caption: the first row of each
// kind that moves (so that each kind of move is announced), and otherwise
// one a few times a second.
class MoveCaptions {
 public:
  bool due(long long moved_kind) {
    bool first_of_kind = false;
    if (moved_kind != 0) {
      first_of_kind = !announced_[static_cast<std::size_t>(moved_kind - 10)];
      announced_[static_cast<std::size_t>(moved_kind - 10)] = true;
    }
    return pace_.due() || first_of_kind;
  }

 private:
  RowPace pace_;
  std::array<bool, 3> announced_{};
};

// The kind of a row that moves (10, 11 or 12), or 0.
long long moved_kind(const db::Value& i011) {
  if (i011.is_null()) return 0;
  const long long k = i011.to_int();
  return k == -10 || k == -11 || k == -12 ? -k : 0;
}

// A015 of a kind-3 row: I014 in decimal (a blank when Null), followed by
// I015 in decimal when it has one ("215" for 2 and 15).
db::Value kind3_code(const db::Value& i014, const db::Value& i015) {
  std::string text = i014.is_null() ? std::string(" ") : std::to_string(i014.to_int());
  if (!i015.is_null()) text += std::to_string(i015.to_int());
  return db::Value(text);
}

// The fields the conversion reads and writes, and its rule for one row by
// its kind: the new values of kWritten, or nothing for a row kept as it is.
// A row edited once assigns in this order, so M017 is read for A015 before
// it takes M018's text.
const std::vector<std::string> kRead = {"I011", "I014", "I015", "A010", "M011", "M013", "M014", "M015",
                                        "M016", "M017", "M018", "M019", "A013", "A014", "A015"};
const std::vector<std::string> kWritten = {"A013", "A014", "A015", "M011", "M017"};
enum ReadPos { I011, I014, I015, A010, M011, M013, M014, M015, M016, M017, M018, M019, A013, A014, A015 };

std::optional<std::vector<db::Value>> converted(const std::vector<db::Value>& r) {
  if (r[I011].is_null()) return std::nullopt;
  // Unnamed fields keep their values.
  std::vector<db::Value> out = {r[A013], r[A014], r[A015], r[M011], r[M017]};
  enum { a013, a014, a015, m011, m017 };
  switch (r[I011].to_int()) {
    case 3:
      out[a013] = or_empty(r[M013]);
      out[a014] = or_empty(r[M016]);
      out[a015] = kind3_code(r[I014], r[I015]);
      break;
    case 4:
    case 5:
    case 6:
      out[a013] = or_empty(r[M013]);
      out[a014] = or_empty(r[r[I011].to_int() == 5 ? M015 : M014]);
      if (r[I011].to_int() == 6) out[m011] = or_empty(r[M016]);
      out[a015] = or_empty(r[M017]);
      out[m017] = or_empty(r[M018]);
      break;
    case -1:
    case -3:
      out[a013] = or_empty(r[M017]);
      out[a014] = or_empty(r[M018]);
      out[a015] = or_empty(r[M019]);
      break;
    case -2:
      out[a013] = or_empty(r[A010]);
      break;
    default:
      return std::nullopt;  // 0, 1, 2, 7 and any other kind keep their values
  }
  return out;
}

// The same rule for the current row of the walk: one edit, the fields
// assigned in order (a later assignment reads what an earlier one wrote).
struct Take {
  const char* target;
  const char* source;
};
constexpr Take kKind4[] = {{"A013", "M013"}, {"A014", "M014"}, {"A015", "M017"}, {"M017", "M018"}};
constexpr Take kKind5[] = {{"A013", "M013"}, {"A014", "M015"}, {"A015", "M017"}, {"M017", "M018"}};
constexpr Take kKind6[] = {{"A013", "M013"}, {"A014", "M014"}, {"M011", "M016"},
                           {"A015", "M017"}, {"M017", "M018"}};
constexpr Take kKind1Or3[] = {{"A013", "M017"}, {"A014", "M018"}, {"A015", "M019"}};
constexpr Take kKind2[] = {{"A013", "A010"}};

void take_fields(db::Recordset& row, std::span<const Take> takes) {
  row.edit();
  for (const Take& t : takes) row.set(t.target, or_empty(row.get(t.source)));
  row.update();
}

void convert_current(db::Recordset& row, long long kind) {
  switch (kind) {
    case 3: {
      const db::Value code = kind3_code(row.get("I014"), row.get("I015"));
      row.edit();
      row.set("A013", or_empty(row.get("M013")));
      row.set("A014", or_empty(row.get("M016")));
      row.set("A015", code);
      row.update();
      break;
    }
    case 4: take_fields(row, kKind4); break;
    case 5: take_fields(row, kKind5); break;
    case 6: take_fields(row, kKind6); break;
    case -1:
    case -3: take_fields(row, kKind1Or3); break;
    case -2: take_fields(row, kKind2); break;
    default: break;
  }
}

// The rows walked one by one in Key00 order, each converted or moved as it
// comes: the course that meets a failing row where it stands.
void walk_rows(SecondTable& s) {
  db::Recordset rows = open_on(s.d, s.table, "Key00");
  if (rows.record_count() == 0) return;
  MoveCaptions captions;
  // A moved row is deleted; the walk goes on with the row after it. No
  // change here touches a field of Key00, so no row is met twice.
  for (rows.move_first(); !rows.eof(); rows.move_next()) {
    const db::Value i011 = rows.get("I011");
    const long long kind = moved_kind(i011);
    const bool shown = captions.due(kind);
    if (shown) s.u.step_caption(family_row_caption(rows, " 移動中"));
    if (kind != 0) {
      MovedRow r;
      r.group = s.req.number(s.table, rows, "L000");
      r.code = s.req.text(s.table, rows, "A000");
      r.line = s.req.number(s.table, rows, "L003");
      r.wanted = s.req.number(s.table, rows, "L011");
      r.kind = kind;
      r.texts = {rows.get("A010"),           or_empty(rows.get("M012")), or_empty(rows.get("M013")),
                 or_empty(rows.get("M014")), or_empty(rows.get("M015")), or_empty(rows.get("M016")),
                 or_empty(rows.get("M011"))};
      move_into_first_table(s, r);
      rows.del();
    } else if (!i011.is_null()) {
      convert_current(rows, i011.to_int());
    }
    if (shown) process_messages(s.u.rc);
  }
}

// Whether the conversion can go at once: the table holds every field the
// conversion and the moves read, and its Key00 orders the rows as a scan
// walks them.
bool convertible_at_once(const db::TableDef& def) {
  for (const std::string& f : kRead) {
    if (def.find_field(f) == nullptr) return false;
  }
  for (const char* f : {"L000", "A000", "L003", "L011", "M012"}) {
    if (def.find_field(f) == nullptr) return false;
  }
  const db::Index* key = def.find_index("Key00");
  if (key == nullptr || key->ignore_nulls) return false;
  for (const db::IndexField& f : key->fields) {
    if (f.descending) return false;
  }
  return true;
}

// The rows of the kinds that move: I011 from -12 to -10.
const std::vector<db::Where> kMovedKinds = {{"I011", ">=", db::Value(-12)}, {"I011", "<=", db::Value(-10)}};

// The rows the conversion changes: I011 (a whole number) from -3 to -1 and
// from 3 to 6; the others keep their values and are not written.
const std::vector<db::Where> kConvertedKinds = {{"I011", ">=", db::Value(-3)}, {"I011", "<=", db::Value(6)},
                                                {"I011", "<>", db::Value(0)},  {"I011", "<>", db::Value(1)},
                                                {"I011", "<>", db::Value(2)}};

// Whether some row that moves has a Null in a field of its key: one read
// that stops at the first such row.
bool moved_row_lacks_key(db::Database& d, const std::string& table) {
  return d.selects_rows("SELECT " + table + ".* FROM " + table +
                        " WHERE [I011] >= -12 AND [I011] <= -10 AND"
                        " ([L000] IS NULL OR [A000] IS NULL OR [L003] IS NULL OR [L011] IS NULL)");
}

// The conversion made with one write of the rows that change, then a read
// of the moved rows in Key00 order, each appended to the first table as it
// comes: the walk's result, but for the moved rows, which are still in the
// table (their kinds are -12 to -10). False, with nothing changed, when some
// row would fail the walk before the first move (a Null in a moved row's
// key, a text that does not fit): the walk then meets that row where it
// stands. The conversion leaves the moved rows as they are.
bool convert_at_once(SecondTable& s) {
  if (!convertible_at_once(s.d.table_def(s.table)) || moved_row_lacks_key(s.d, s.table)) return false;
  enum { a000, l003, i011, l000, l011, a010, m011, m012, m013, m014, m015, m016 };
  // The table's first row shows its caption as the walk's would.
  MoveCaptions captions;
  {
    db::OrderedScan first(s.d, s.table, "Key00", {"A000", "L003", "I011"});
    first.start_first();
    if (first.next() && captions.due(moved_kind(first.value(i011)))) {
      s.u.step_caption(family_row_caption(first.value(a000), first.value(l003), " 移動中"));
      process_messages(s.u.rc);
    }
  }
  if (!s.d.rewrite_rows_in_place(s.table, kRead, kWritten, converted, kConvertedKinds)) return false;
  db::OrderedScan scan(s.d, s.table, "Key00",
                       {"A000", "L003", "I011", "L000", "L011", "A010", "M011", "M012", "M013", "M014", "M015", "M016"},
                       kMovedKinds);
  for (scan.start_first(); scan.next();) {
    const long long kind = moved_kind(scan.value(i011));
    if (captions.due(kind)) {
      s.u.step_caption(family_row_caption(scan.value(a000), scan.value(l003), " 移動中"));
      process_messages(s.u.rc);
    }
    move_into_first_table(s, MovedRow{scan.value(l000).to_int(), scan.value(a000).to_text(), scan.value(l003).to_int(),
                                      scan.value(l011).to_int(), kind,
                                      LineTexts{scan.value(a010), or_empty(scan.value(m012)), or_empty(scan.value(m013)),
                                                or_empty(scan.value(m014)), or_empty(scan.value(m015)),
                                                or_empty(scan.value(m016)), or_empty(scan.value(m011))}});
  }
  return true;
}

// Work caches of the three second tables, dropped whichever of them is at hand.
std::vector<std::string> second_table_caches(const Names& names) {
  std::vector<std::string> out;
  for (const char* t : {"52", "62", "72"}) {
    for (char prefix : {'U', 'C'}) out.push_back(cache_name(prefix, names(t)));
  }
  return out;
}

// The new fields, A013 to A015 as the template defines them.
const FieldSet kNewFields{"A013", "A014", "A015"};

// Fields of the table that the clone of the new fields replaces (those of
// kNewFields that both the table and its template hold), renamed out of the
// way so that the clone only appends, without a pass over the rows; they go
// with the old fields, which leaves the fields as the replacing clone does.
// None are renamed when one is in an index, is required or has no free name
// to take, or when the template table is missing: the clone then replaces
// them itself (and meets what fails).
std::vector<std::string> set_aside_replaced_fields(db::Database& d, const db::Database& templ,
                                                   const std::string& table) {
  if (!templ.has_table(table)) return {};
  const db::TableDef def = d.table_def(table);
  const db::TableDef tdef = templ.table_def(table);
  std::vector<std::pair<std::string, std::string>> renames;
  for (const std::string& name : kNewFields.names()) {
    const db::Field* f = def.find_field(name);
    if (f == nullptr || tdef.find_field(name) == nullptr) continue;
    if (f->required) return {};
    for (const db::Index& ix : def.indexes) {
      for (const db::IndexField& k : ix.fields) {
        if (def.find_field(k.name) == f) return {};
      }
    }
    const std::string aside = "ZQ_OLD_" + f->name;
    if (def.find_field(aside) != nullptr) return {};
    renames.emplace_back(f->name, aside);
  }
  std::vector<std::string> out;
  for (const auto& [from, to] : renames) {
    d.rename_field(table, from, to);
    out.push_back(to);
  }
  return out;
}

// One second table: new fields A013 to A015 from the template, the rows
// converted by their kind, the rows of kinds -10 to -12 moved into the first
// table, then Key03 and the old fields removed and the caches dropped.
void restructure_second_table(UpgradeContext& u, const Required& req, const Names& names, db::Database& templ,
                              const std::string& table) {
  db::Database& d = u.database();
  u.step_caption(table + "ﾌｨｰﾙﾄﾞ 作成中");
  std::vector<std::string> gone = kOldFields;
  for (std::string& aside : set_aside_replaced_fields(d, templ, table)) gone.push_back(std::move(aside));
  clone_template_field(d, templ, table, kNewFields, FieldForm::replace);
  bool at_once = false;
  {
    const std::string lines_table = partner(table, '1');
    const std::string links_table = partner(table, '3');
    db::Recordset lines = open_on(d, lines_table, "Key00");
    db::Recordset links = open_on(d, links_table, "Key01");
    SecondTable s{u, d, req, table, lines_table, links_table, lines, links,
                  keyed_by(d.table_def(links_table), "Key01", {"L000", "A000", "I000", "L011"})};
    at_once = convert_at_once(s);
    if (!at_once) walk_rows(s);
  }
  u.step_caption(table + "ﾌｨｰﾙﾄﾞ 削除中");
  d.delete_index(table, "Key03");
  // The rows moved at once leave the table with one index fewer to keep.
  if (at_once) {
    d.delete_rows_and_fields(table, kMovedKinds, gone);
  } else {
    d.delete_fields(table, gone);
  }
  drop_work_cache(u.rc, u.work_path(), second_table_caches(names));
}

// T150, T250: the memo fields M024 and M025 are gone.
void drop_header_memos(UpgradeContext& u, const std::string& table) {
  u.step_caption(table + "ﾌｨｰﾙﾄﾞ 削除中");
  u.database().delete_fields(table, {"M024", "M025"});
  drop_work_cache(u.rc, u.work_path(), table);
}

// The first table of the "6" family, new: the template's table, then the
// access rights of every document of the database.
void create_first_table(UpgradeContext& u, db::Database& templ, const std::string& table) {
  u.step_caption(table + " 作成中");
  recreate_table_from_template(u.database(), templ, table, TableDelete::none);
  set_document_permissions(u.database(), PermissionPass::a);
}

}  // namespace

void restructure_table_families(UpgradeContext& u, const TableFamilies& families) {
  UpdateDb update(u.rc);
  db::Database& templ = update.db();
  const Names names{families.kind_digit};
  const Required req(u.database(), families.missing);
  // The references first: the walk deletes the third table's rows that they
  // read and converts the second table's rows that they look up.
  if (u.database().has_table(names("53"))) copy_shared_definitions(u, req, names("53"));

  // A snapshot in name order: the first table made on the way is not visited.
  const std::vector<std::string> tables = u.database().table_names();
  for (const std::string& table : tables) {
    auto run = [&](const std::function<void(const std::string&)>& branch) {
      if (branch) branch(table);
    };
    if (table == names("31")) {
      run(families.rate_table);
    } else if (table == names("50")) {
      drop_header_memos(u, table);
    } else if (table == names("51")) {
      run(families.name_references);
    } else if (table == names("52") || table == names("72")) {
      restructure_second_table(u, req, names, templ, table);
    } else if (table == names("62")) {
      create_first_table(u, templ, names("61"));
      restructure_second_table(u, req, names, templ, table);
    } else if (table == names("53") || table == names("63") || table == names("73")) {
      run(families.third_table);
    }
  }
}

}  // namespace zq::rc
