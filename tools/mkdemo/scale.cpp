#include "scale.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"

namespace mkdemo {

namespace {

using zq::db::Database;
using zq::db::Recordset;
using zq::db::Value;

// --- shares of ROWS ---------------------------------------------------------------

constexpr long kStandardPercent = 10;
constexpr long kUserPercent = 10;
constexpr long kLearningPercent = 20;
constexpr long kOtherPercent = 5;
constexpr long kDesignWorkSystemPercent = 100 - kStandardPercent - kUserPercent - kLearningPercent - kOtherPercent;
// Of ROWS, per mille, in each of the standard and the user database: the
// price tables and the hierarchy-condition family.
constexpr long kPriceTablesPerMille = 60;
constexpr long kHierarchyPerMille = 15;

// --- small helpers ----------------------------------------------------------------

std::string numbered(const char* prefix, long n, int width) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%0*ld", prefix, width, n);
  return buf;
}

std::string hex8(long n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lX", n);
  return buf;
}

// The prefix followed by the number in decimal.
std::string tagged(const char* prefix, long n) {
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}

Value date(int y, int m, int d) { return Value::date(zq::db::date_serial(y, m, d)); }

// The validity every standard row has.
Value valid_from() { return date(1997, 1, 1); }
Value valid_to() { return date(2099, 12, 31); }

using Cells = std::vector<std::pair<const char*, Value>>;

void add_row(Recordset& rs, const Cells& cells) {
  rs.add_new();
  for (const auto& [field, v] : cells) rs.set(field, v);
  rs.update();
}

std::vector<std::vector<Value>> read_rows(Database& db, const std::string& table) {
  std::vector<std::vector<Value>> rows;
  Recordset rs = db.open_recordset(table);
  const int n = static_cast<int>(rs.fields().size());
  for (; !rs.eof(); rs.move_next()) {
    std::vector<Value> row;
    for (int i = 0; i < n; ++i) row.push_back(rs.get(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

long max_of(const std::vector<std::vector<Value>>& rows, int pos) {
  long m = 0;
  for (const auto& r : rows) {
    const Value& v = r[static_cast<std::size_t>(pos)];
    if (!v.is_null()) m = std::max(m, static_cast<long>(v.to_int()));
  }
  return m;
}

int field_index(Database& db, const std::string& table, const std::string& field) {
  const zq::db::TableDef def = db.table_def(table);
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    if (def.fields[i].name == field) return static_cast<int>(i);
  throw std::runtime_error(table + " has no field " + field);
}

// --- copies of the fixture's rows --------------------------------------------------

// The field whose value a copy shifts: the first Long field of the table's
// primary key (else of Key00), else its first Integer field. Empty when the
// key has no such field.
std::string shift_field(const zq::db::TableDef& def) {
  const zq::db::Index* key = nullptr;
  for (const auto& ix : def.indexes)
    if (ix.primary) key = &ix;
  if (key == nullptr) key = def.find_index("Key00");
  if (key == nullptr) return "";
  for (zq::db::DataType want : {zq::db::DataType::Long, zq::db::DataType::Integer}) {
    for (const auto& kf : key->fields) {
      const zq::db::Field* f = def.find_field(kf.name);
      if (f != nullptr && f->type == want) return f->name;
    }
  }
  return "";
}

// Copies of the fixture rows of a standard or user database: each table
// that has rows (but `data`) gets an equal share, in copies whose key
// number (see shift_field) is moved by the copy's number times one stride
// for the whole file, so that rows that belong together in the fixture
// (same number in several tables) stay together in every copy. An Integer
// key stops at its largest value. The fixture's rows are read when the
// plan is made, before any other row is added.
class FixtureCopies {
 public:
  explicit FixtureCopies(Database& db) {
    for (const zq::db::TableDef& def : db.table_defs()) {
      if (def.name == "data") continue;
      const std::string field = shift_field(def);
      if (field.empty()) continue;
      auto rows = read_rows(db, def.name);
      if (rows.empty()) continue;
      const int pos = field_index(db, def.name, field);
      stride_ = std::max(stride_, max_of(rows, pos) + 1);
      plans_.push_back({def.name, pos, def.find_field(field)->type == zq::db::DataType::Integer, std::move(rows)});
    }
  }

  // Adds about `total` rows of copies.
  void add(Database& db, long total) const {
    if (plans_.empty() || total <= 0) return;
    const long share = total / static_cast<long>(plans_.size());
    for (const Plan& p : plans_) {
      long copies = std::max(1L, share / static_cast<long>(p.rows.size()));
      if (p.integer) copies = std::min(copies, std::max(1L, (32767 - stride_) / stride_));
      Recordset rs = db.open_recordset(p.table);
      for (long k = 1; k < copies; ++k) {
        for (const auto& row : p.rows) {
          rs.add_new();
          for (std::size_t i = 0; i < row.size(); ++i) {
            Value v = row[i];
            if (static_cast<int>(i) == p.pos && !v.is_null()) {
              v = Value(static_cast<long long>(v.to_int() + k * stride_));
            }
            rs.set(static_cast<int>(i), v);
          }
          rs.update();
        }
      }
    }
  }

 private:
  struct Plan {
    std::string table;
    int pos;
    bool integer;
    std::vector<std::vector<Value>> rows;
  };
  std::vector<Plan> plans_;
  long stride_ = 1;
};

// Adds copies of the rows of a design or work table until it holds about
// `target` rows: `documents` copies of the documents (L000 shifted by
// `doc_stride`), each with as many copies of its rows as the target needs
// (`inner` shifted by its largest value).
void grow_table(Database& db, const std::string& table, long target, long documents, long doc_stride,
                const char* inner) {
  if (!db.has_table(table)) return;
  const auto rows = read_rows(db, table);
  if (rows.empty()) return;
  const int doc_pos = field_index(db, table, "L000");
  const int inner_pos = inner ? field_index(db, table, inner) : -1;
  const long inner_stride = inner ? std::max(1L, max_of(rows, inner_pos)) : 0;
  const long per_doc =
      inner ? std::max(1L, (target + static_cast<long>(rows.size()) * documents - 1) /
                               (static_cast<long>(rows.size()) * documents))
            : 1;
  Recordset rs = db.open_recordset(table);
  for (long d = 0; d < documents; ++d) {
    for (long p = 0; p < per_doc; ++p) {
      if (d == 0 && p == 0) continue;  // the fixture's own rows
      for (const auto& row : rows) {
        rs.add_new();
        for (std::size_t i = 0; i < row.size(); ++i) {
          Value v = row[i];
          if (static_cast<int>(i) == doc_pos && !v.is_null()) {
            v = Value(static_cast<long long>(v.to_int() + d * doc_stride));
          }
          if (static_cast<int>(i) == inner_pos && !v.is_null()) {
            v = Value(static_cast<long long>(v.to_int() + p * inner_stride));
          }
          rs.set(static_cast<int>(i), v);
        }
        rs.update();
      }
    }
  }
}

// --- price tables, their families and their learning rows --------------------------

// Rows of one price table: its header, lines, details and links.
constexpr int kLinesPerTable = 4;
constexpr int kDetailsPerTable = 8;
constexpr int kLinksPerTable = 3;
constexpr long kRowsPerPriceTable = 1 + kLinesPerTable + kDetailsPerTable + kLinksPerTable;
constexpr long kRowsPerHierarchyTable = kLinesPerTable + kDetailsPerTable + kLinksPerTable;
// Every 25th table has an old name reference among its lines (which finds
// no name and goes).
constexpr long kOldReferenceEvery = 25;
// The shared texts (group -1 of the details) start above the fixture's.
constexpr long kFirstSharedText = 100;
constexpr long kTablesPerSharedText = 20;

// Kinds of the details, in turn: kept, texts moved into new fields, moved
// into lines.
constexpr int kDetailKinds[] = {0, 1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -10, -11, -12};

long price_tables_per_side(long scale) {
  return std::max(1L, scale * kPriceTablesPerMille / 1000 / kRowsPerPriceTable);
}
long hierarchy_tables_per_side(long scale) {
  return std::max(1L, scale * kHierarchyPerMille / 1000 / kRowsPerHierarchyTable);
}
long shared_texts(long tables) { return std::max(1L, tables / kTablesPerSharedText); }

// Rows a side's families hold (each family has the shared texts).
long family_rows(long scale) {
  const long tables = price_tables_per_side(scale);
  const long hierarchy = hierarchy_tables_per_side(scale);
  auto old_references = [](long n) { return (n + kOldReferenceEvery - 1) / kOldReferenceEvery; };
  return tables * kRowsPerPriceTable + hierarchy * kRowsPerHierarchyTable + old_references(tables) +
         old_references(hierarchy) + 2 * shared_texts(tables);
}

// One price table of the standard database (its code's second character
// "0") or of the user database ("Z"), and what its header row says.
struct PriceTable {
  long index = 0;  // among its side's tables
  std::string code;
  std::string learning_code;
  int number = 0;       // update number
  double updated = 0;   // update date
  double from = 0, to = 0;  // validity of the header row
  bool has_header = true;
  bool bad_reference = false;  // one of its learning rows names an item it lacks
};

PriceTable price_table(bool user, long i) {
  PriceTable t;
  t.index = i;
  t.code = numbered(user ? "UZ" : "K0", i, 5);
  // Every tenth table shares the learning code of the one before; the two
  // header rows differ in validity and update number.
  const bool older = i % 10 == 8;
  const bool newer = i % 10 == 9;
  t.learning_code = numbered(user ? "LU" : "LS", newer ? i - 1 : i, 5);
  t.number = static_cast<int>(1 + i % 500);
  // Update dates from 2008-04-01 over about 14 years; a third of them with
  // a time of day.
  t.updated = zq::db::date_serial(2008, 4, 1) + static_cast<double>((i * 37 + (user ? 11 : 0)) % 5000);
  if (i % 3 == 0) t.updated += 0.375;
  t.from = newer ? zq::db::date_serial(2013, 4, 1) : zq::db::date_serial(1997, 1, 1);
  t.to = older ? zq::db::date_serial(2013, 3, 31) : zq::db::date_serial(2099, 12, 31);
  t.has_header = i % 97 != 96;
  t.bad_reference = i % 50 == 49;
  return t;
}

int detail_kind(long table, int item) {
  return kDetailKinds[(table + item * 5) % static_cast<long>(std::size(kDetailKinds))];
}

// The three tables of a family: lines ("...1"), details ("...2"), links
// ("...3"), e.g. T151, T152, T153.
struct Family {
  Recordset lines, details, links;

  Family(Database& db, const std::string& prefix)
      : lines(db.open_recordset(prefix + "1")),
        details(db.open_recordset(prefix + "2")),
        links(db.open_recordset(prefix + "3")) {}
};

// The lines, details and links of table `code` (number i of its side) in
// group 0. The lines' and the converted details' texts carry codes that
// the code conversions rewrite ("B1" becomes "B7").
void add_table_rows(Family& f, const std::string& code, long i, long shared) {
  for (int n = 1; n <= kLinesPerTable; ++n) {
    add_row(f.lines, {{"L000", Value(0)}, {"A000", Value(code)}, {"L003", Value(n)}, {"I000", Value(1)},
                      {"I001", Value(0)}, {"L004", Value(0)}, {"A001", Value(tagged("明細", n))},
                      {"A002", Value("規格")}, {"A003", Value("m3")}, {"A011", Value("")}, {"A012", Value("")},
                      {"A013", Value("")}, {"M010", Value(n == 1 ? "XYZB1" : "XYZB2")}});
  }
  if (i % kOldReferenceEvery == 0) {
    // A reference to a name group of T156 (L003 below -10000) that has no
    // name of this code.
    add_row(f.lines, {{"L000", Value(0)}, {"A000", Value(code)}, {"L003", Value(-20000 - i)}, {"I000", Value(1)},
                      {"I001", Value(0)}, {"L004", Value(0)}, {"A001", Value("旧参照")}, {"A002", Value("")},
                      {"A003", Value("")}, {"A011", Value("")}, {"A012", Value("")}, {"A013", Value("")},
                      {"M010", Value("XYZB2")}});
  }
  int moved = 0;  // the first detail of kind -10
  for (int item = 1; item <= kDetailsPerTable; ++item) {
    const int kind = detail_kind(i, item);
    if (kind == -10 && moved == 0) moved = item;
    const char* c = kind == 5 ? "B1" : "B2";
    add_row(f.details,
            {{"L000", Value(0)}, {"A000", Value(code)}, {"L003", Value(item)}, {"I011", Value(kind)},
             {"L010", Value(0)}, {"L011", Value(item)}, {"I010", Value(0)},
             {"A010", Value(tagged("項目", item))}, {"A011", Value("")}, {"A012", Value("")},
             {"A014", Value("")}, {"A020", Value("")}, {"I014", Value(2)}, {"I015", Value(item)},
             {"M011", Value(std::string("XYZ") + c)}, {"M012", Value("m12")}, {"M013", Value("m13")},
             {"M014", Value("m14")}, {"M015", Value(std::string("KLMNPQ") + c)}, {"M016", Value("m16")},
             {"M017", Value("m17")}, {"M018", Value("m18")}, {"M019", Value("m19")}});
  }
  const Cells head = {{"L000", Value(0)}, {"A000", Value(code)}, {"L010", Value(0)}};
  auto link = [&](int kind, int line, long target, const char* text) {
    Cells c = head;
    c.insert(c.end(), {{"I000", Value(kind)}, {"L003", Value(line)}, {"L011", Value(target)}, {"M010", Value(text)}});
    add_row(f.links, c);
  };
  link(10, 1, moved != 0 ? moved : kDetailsPerTable + 1, "");        // the line of a moved detail
  link(10, 2, -(kFirstSharedText + i % shared), "");                  // a shared text
  link(23, 3, 0, "XYZB1");                                            // a row the code conversion rewrites
}

// The shared texts of a family's details (group -1).
void add_shared_texts(Family& f, long count) {
  const std::string key = "B0 " + std::string(20, '0');
  for (long s = 0; s < count; ++s) {
    add_row(f.details, {{"L000", Value(-1)}, {"A000", Value(key)}, {"L003", Value(kFirstSharedText + s)},
                        {"I011", Value(0)}, {"L010", Value(0)}, {"L011", Value(0)}, {"I010", Value(0)},
                        {"A010", Value(tagged("共通", s))}, {"M011", Value("本文")},
                        {"M012", Value("m2")}, {"M013", Value("m13")}, {"M014", Value("m14")},
                        {"M015", Value("m15")}, {"M016", Value("m16")}});
  }
}

// The price tables of one side with their headers, and the
// hierarchy-condition family ("J0..." / "JZ..." codes, no headers).
void add_price_tables(Database& db, bool user, long scale) {
  const long tables = price_tables_per_side(scale);
  const long shared = shared_texts(tables);
  {
    Family f(db, user ? "T25" : "T15");
    Recordset headers = db.open_recordset(user ? "T254" : "T154");
    for (long i = 0; i < tables; ++i) {
      const PriceTable t = price_table(user, i);
      if (t.has_header) {
        Cells c = {{"L000", Value(0)},
                   {"A000", Value(t.code)},
                   {"A004", Value(t.learning_code)},
                   {"D000", Value::date(t.from)},
                   {"D001", Value::date(t.to)},
                   {"A006", Value("B")},
                   {"A007", Value("1")},
                   {"A003", Value("c3")},
                   {"A010", Value("c10")},
                   {"A011", Value("c11")},
                   {"A012", Value("c12")},
                   {"A015", Value("c15")},
                   {"I010", Value(t.number)},
                   {"D010", Value::date(t.updated)},
                   {"I000", Value(static_cast<int>(1 + i % 64))}};  // its position flag
        add_row(headers, c);
      }
      add_table_rows(f, t.code, i, shared);
    }
    add_shared_texts(f, shared);
  }
  Family h(db, user ? "T27" : "T17");
  const long hierarchy = hierarchy_tables_per_side(scale);
  for (long i = 0; i < hierarchy; ++i) add_table_rows(h, numbered(user ? "JZ" : "J0", i, 5), i, shared);
  add_shared_texts(h, shared);
}

// The kinds of the learning rows, in turn.
constexpr int kLearningKinds[] = {1, 1, 0, 2, 3, 21, -1, 11, 13, 1};

// The learning rows of price table `t`, filed under its table code at
// level 0 as before step 51: they name the table's items in their reference
// lists and numbers (its details but those of kinds -10 to -12, which are
// texts that step 20 and block 19 move into lines).
void add_learning_group(Recordset& rs, const PriceTable& t, long rows) {
  std::vector<long> items;
  for (int item = 1; item <= kDetailsPerTable; ++item) {
    if (detail_kind(t.index, item) > -10) items.push_back(item);
  }
  const long n = static_cast<long>(items.size());
  for (long r = 0; r < rows; ++r) {
    const int kind = kLearningKinds[r % static_cast<long>(std::size(kLearningKinds))];
    const long a = t.bad_reference && r == 0 ? 99 : items[static_cast<std::size_t>(r % n)];
    const long b = items[static_cast<std::size_t>((r * 3 + 1) % n)];
    std::string a001 = tagged("x", r);
    if (kind >= 0 && kind <= 3) a001 = hex8(a) + hex8(b);
    if (kind == 21) a001 = std::to_string(a);
    std::string a002 = tagged("p", r);
    std::string a010;
    std::string a011;
    if (kind == 0 || kind == 1) a011 = std::to_string(a);
    if (kind == 3) a011 = hex8(b);
    if (kind == 1) {
      const std::string c = r % 4 == 0 ? "B1" : "B2";
      a002 = "KLMNPQ" + c;
      a010 = "XYZ" + c;
    }
    add_row(rs, {{"L000", Value(0)}, {"A000", Value(t.code)}, {"I000", Value(kind)}, {"A001", Value(a001)},
                 {"A002", Value(a002)}, {"A003", Value(tagged("r", r))}, {"A010", Value(a010)},
                 {"A011", Value(a011)}});
  }
}

void add_learning_rows(Database& db, long scale) {
  if (!db.has_table("T352")) return;
  const long tables = price_tables_per_side(scale);
  const long per_group = std::max(4L, scale * kLearningPercent / 100 / (2 * tables));
  Recordset rs = db.open_recordset("T352");
  for (bool user : {false, true}) {
    for (long i = 0; i < tables; ++i) add_learning_group(rs, price_table(user, i), per_group);
  }
}

// --- dedicated names ---------------------------------------------------------------

// Names of the standard's T114 ("N...") and T124 ("M..."): code A004, row
// code A000 the code and "01"; one per 2,000 rows of the installation, 8
// to 40 of each.
long standard_names(long scale) { return std::clamp(scale / 2000, 8L, 40L); }

std::string name_code(bool first, long k) { return numbered(first ? "N" : "M", k, 3); }

void add_standard_names(Database& db, long count) {
  for (bool first : {true, false}) {
    const std::string table = first ? "T114" : "T124";
    if (!db.has_table(table)) continue;
    Recordset rs = db.open_recordset(table);
    for (long k = 0; k < count; ++k) {
      const std::string code = name_code(first, k);
      add_row(rs, {{"L000", Value(0)}, {"A000", Value(code + "01")}, {"A004", Value(code)}, {"A005", Value("B2")},
                   {"D000", valid_from()}, {"D001", valid_to()}, {"A003", Value("c3")},
                   {"A010", Value(tagged("名称", k))}, {"A011", Value("c11")}, {"A012", Value("c12")},
                   {"A015", Value("c15")}});
    }
  }
}

// The dedicated names of each document: T014 rows with the standard's
// codes, every second with an old validity, every eighth that no T010 row
// refers to; T020 rows for T124's codes, every fourth without its T024 row.
// `names` is the number of the standard's names of each table.
void add_dedicated_names(Database& db, const std::vector<long>& documents, long per_document, long names) {
  for (const char* t : {"T010", "T014", "T020", "T024"})
    if (!db.has_table(t)) return;
  per_document = std::clamp(per_document, 1L, names);
  Recordset t010 = db.open_recordset("T010");
  Recordset t014 = db.open_recordset("T014");
  Recordset t020 = db.open_recordset("T020");
  Recordset t024 = db.open_recordset("T024");
  for (long d : documents) {
    for (long j = 0; j < per_document; ++j) {
      const long k = (d * 7 + j) % names;
      const std::string n = name_code(true, k);
      const std::string m = name_code(false, k);
      const Value from = j % 2 == 1 ? date(2000, 1, 1) : valid_from();
      auto name_row = [&](const std::string& code) -> Cells {
        return {{"L000", Value(d)},      {"A000", Value(code)}, {"A004", Value(code)}, {"A005", Value("B2")},
                {"A006", Value("B")},    {"A007", Value("1")},  {"D000", from},        {"D001", valid_to()},
                {"A010", Value("名称")}};
      };
      add_row(t014, name_row(n));
      if (j % 8 != 7) add_row(t010, {{"L000", Value(d)}, {"A000", Value(n)}, {"A001", Value("土工")}});
      if (j % 4 != 3) add_row(t024, name_row(m));
      add_row(t020, {{"L000", Value(d)}, {"A000", Value(m)}, {"A001", Value("舗装")}});
    }
  }
}

// Rows one name of a document makes (T014, 7/8 T010, 3/4 T024, T020), in
// tenths.
constexpr long kNameRowsTenths = 10 + 9 + 8 + 10;

// --- the other kinds ---------------------------------------------------------------

// Base-price registrations in the system list: copies of the fixture's
// "U110" rows under new codes, pointing at the same files.
void grow_registrations(Database& db, long count) {
  const auto rows = read_rows(db, "S000");
  const int code_pos = field_index(db, "S000", "A000");
  std::vector<std::vector<Value>> regs;
  for (const auto& r : rows)
    if (r[static_cast<std::size_t>(code_pos)].to_text().rfind("U110", 0) == 0) regs.push_back(r);
  if (regs.empty()) return;
  Recordset rs = db.open_recordset("S000");
  for (long k = 0; k < count; ++k) {
    auto row = regs[static_cast<std::size_t>(k) % regs.size()];
    // "U110" and a letter code of its own after the fixture's A..Z.
    std::string code = "U110";
    for (long n = k + 26;; n = n / 26 - 1) {
      code.insert(4, 1, static_cast<char>('A' + n % 26));
      if (n < 26) break;
    }
    row[static_cast<std::size_t>(code_pos)] = Value(code);
    rs.add_new();
    for (std::size_t i = 0; i < row.size(); ++i) rs.set(static_cast<int>(i), row[i]);
    rs.update();
  }
}

// The other-settings database: alias functions whose descriptions the
// upgrade rewrites (40%), the user's own setting groups, which it keeps
// (30%), words of T410 (20%) and units of T440 (10%).
void grow_other(Database& db, long total) {
  if (db.has_table("T400")) {
    Recordset rs = db.open_recordset("T400");
    long item = 2;
    for (long n = 0; n < total * 40 / 100; ++n, ++item) {
      if (item == 216) item = 220;  // the user functions that the upgrade moves
      add_row(rs, {{"A000", Value("ｴｲﾘｱｽ関数")}, {"L003", Value(item)}, {"A010", Value(tagged("FN", item))},
                   {"M900", Value(tagged("関数", item))}});
    }
    for (long n = 0; n < total * 30 / 100; ++n) {
      add_row(rs, {{"A000", Value(tagged("利用者設定_", n / 20 + 1))}, {"L003", Value(n % 20 + 1)},
                   {"A010", Value(tagged("値", n))}});
    }
  }
  if (db.has_table("T410")) {
    // After the fixture's 1, 2 and 8, leaving its gap.
    Recordset rs = db.open_recordset("T410");
    for (long n = 0; n < total * 20 / 100; ++n) {
      add_row(rs, {{"L000", Value(9 + n)}, {"A010", Value(tagged("語", n))}, {"B000", Value(0)},
                   {"M900", Value("")}});
    }
  }
  if (db.has_table("T440")) {
    Recordset rs = db.open_recordset("T440");
    for (long n = 0; n < total * 10 / 100; ++n) {
      add_row(rs, {{"L000", Value(3 + n)}, {"A021", Value(tagged("A", n))}, {"A030", Value("x")}});
    }
  }
}

// The design database: of its share, 50% lines (T040), 17% hierarchy
// nodes (T000), 7% each T041 and T042, one document per 500 rows (T030,
// T031) and 8% dedicated names; the documents are copies of the fixture's,
// with many lines each.
struct Growth {
  std::string table;
  double share;             // of the design part; 0 for the per-document tables
  const char* inner_field;  // the number shifted within a document; null: none
};

void grow_design(Database& db, long part, long scale) {
  const long doc_stride =
      db.has_table("T030") ? max_of(read_rows(db, "T030"), field_index(db, "T030", "L000")) : 1;
  const long documents = std::max(1L, part / 500 / std::max(1L, doc_stride));
  for (const Growth& g : {Growth{"T040", 0.50, "L002"}, Growth{"T000", 0.17, "L002"}, Growth{"T041", 0.07, "L002"},
                          Growth{"T042", 0.07, "L002"}, Growth{"T030", 0, nullptr}, Growth{"T031", 0, nullptr}}) {
    grow_table(db, g.table, static_cast<long>(g.share * static_cast<double>(part)), documents, doc_stride,
               g.inner_field);
  }
  if (!db.has_table("T030")) return;
  std::vector<long> ids;
  const auto docs = read_rows(db, "T030");
  const int pos = field_index(db, "T030", "L000");
  for (const auto& r : docs) {
    const Value& id = r[static_cast<std::size_t>(pos)];
    if (!id.is_null()) ids.push_back(static_cast<long>(id.to_int()));
  }
  const long names = part * 8 / 100;
  add_dedicated_names(db, ids, names * 10 / (kNameRowsTenths * std::max<long>(1, static_cast<long>(ids.size()))),
                      standard_names(scale));
}

}  // namespace

void grow_database(zq::db::Workspace& ws, const std::string& file, const std::string& password,
                   const std::string& kind, long scale) {
  const bool system_list = kind == "system" && file.ends_with("/ZQsys.mdb");
  if (kind != "standard" && kind != "user" && kind != "learning" && kind != "other" && kind != "design" &&
      kind != "work" && !system_list) {
    return;
  }
  Database db = ws.open_database(file, false, false, password);
  db.begin();
  const long part = scale * kDesignWorkSystemPercent / 100;  // the design, work and system databases'
  if (kind == "standard" || kind == "user") {
    const bool user = kind == "user";
    const FixtureCopies copies(db);
    add_price_tables(db, user, scale);
    long made = family_rows(scale);
    if (!user) {
      add_standard_names(db, standard_names(scale));
      made += 2 * standard_names(scale);
    }
    copies.add(db, scale * (user ? kUserPercent : kStandardPercent) / 100 - made);
  } else if (kind == "learning") {
    add_learning_rows(db, scale);
  } else if (kind == "other") {
    grow_other(db, scale * kOtherPercent / 100);
  } else if (kind == "design") {
    grow_design(db, part, scale);
  } else if (kind == "work") {
    for (const char* t : {"U030", "U430", "U500"}) grow_table(db, t, part * 3 / 100, 1, 0, "L000");
  } else {
    grow_registrations(db, part / 1000);
  }
  db.commit();
  db.close();
}

}  // namespace mkdemo
