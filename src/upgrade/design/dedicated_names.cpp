#include "upgrade/design/dedicated_names.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/db/collation.h"
#include "platform/db/cp932.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/ordered_scan.h"
#include "platform/db/recordset.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/common/helpers.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/slot_scope.h"

namespace zq::design {

double standard_from() { return db::date_serial(1997, 1, 1); }
double standard_to() { return db::date_serial(2099, 12, 31); }

db::Value valid_from() { return db::Value::date(standard_from()); }
db::Value valid_to() { return db::Value::date(standard_to()); }

bool differs(const db::Value& date, double standard) { return !date.is_null() && date.date_serial() != standard; }

namespace {

// Thrown where the walks have to make the passes.
struct ByWalk {};

// Two values of one index field compared as the index orders them: Null
// first, numbers by value, texts in Jet's order.
int compare(const db::Value& a, const db::Value& b) {
  if (a.is_null() || b.is_null()) return a.is_null() == b.is_null() ? 0 : (a.is_null() ? -1 : 1);
  const bool text_a = a.kind() == db::Value::Kind::Text;
  if (text_a != (b.kind() == db::Value::Kind::Text)) throw ByWalk{};
  if (text_a) return db::jet_compare(a.text(), b.text());
  const double x = a.to_double();
  const double y = b.to_double();
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Compares the leading fields of two keys.
int compare_keys(std::initializer_list<std::pair<const db::Value&, const db::Value&>> fields) {
  for (const auto& [a, b] : fields) {
    if (const int c = compare(a, b); c != 0) return c;
  }
  return 0;
}

bool is_text(const db::Field* f) {
  return f != nullptr && (f->type == db::DataType::Text || f->type == db::DataType::Memo);
}

// Whether index `name` of `def` leads with `fields`, every field ascending;
// with `exactly`, it has no other field.
bool index_leads_with(const db::TableDef& def, const char* name, std::initializer_list<const char*> fields,
                      bool exactly) {
  const db::Index* ix = def.find_index(name);
  if (ix == nullptr || ix->fields.size() < fields.size() || (exactly && ix->fields.size() != fields.size())) {
    return false;
  }
  std::size_t i = 0;
  for (const char* f : fields) {
    if (ix->fields[i++].name != f) return false;
  }
  return std::none_of(ix->fields.begin(), ix->fields.end(), [](const db::IndexField& f) { return f.descending; });
}

bool unique(const db::TableDef& def, const char* index) {
  const db::Index* ix = def.find_index(index);
  return ix != nullptr && (ix->unique || ix->primary);
}

// A dedicated name's place in Key00: its document and code.
struct NameKey {
  std::int64_t document;
  std::string code;
};

// Key00's order of documents and codes: codes in Jet's order.
bool key_less(std::int64_t a_document, std::string_view a_code, std::int64_t b_document, std::string_view b_code) {
  if (a_document != b_document) return a_document < b_document;
  return db::jet_compare(a_code, b_code) < 0;
}

struct NameKeyLess {
  bool operator()(const NameKey& a, const NameKey& b) const {
    return key_less(a.document, a.code, b.document, b.code);
  }
};

// The standard table's keys, in the order of Key01 (document, standard
// code, ...) and of Key00 (document, code, ...), for the seeks the passes
// make. The rows a pass copies are sought again when they are written.
class StandardNames {
 public:
  StandardNames(db::Database& d, const std::string& table) : d_(d), table_(table) {
    const db::TableDef def = d.table_def(table);
    if (!whole_numbers(def.find_field("L000")) || !is_text(def.find_field("A000")) ||
        !is_text(def.find_field("A004")) || !index_leads_with(def, "Key00", {"L000", "A000"}, false) ||
        !index_leads_with(def, "Key01", {"L000", "A004"}, false)) {
      throw ByWalk{};
    }
    // Seek ">" with two values passes over the rows equal to them only
    // where the index has no further field.
    code_key_whole_ = def.find_index("Key00")->fields.size() == 2;
    standard_code_key_whole_ = def.find_index("Key01")->fields.size() == 2;
    for (const db::Field& f : def.fields) fields_.push_back(f.name);
    {
      db::OrderedScan scan(d, table, "Key01", {"L000", "A004"});
      scan.start_first();
      while (scan.next()) by_standard_code_.push_back({scan.value(0), scan.value(1)});
    }
    {
      db::OrderedScan scan(d, table, "Key00", {"L000", "A000", "A004"});
      scan.start_first();
      while (scan.next()) by_code_.push_back({scan.value(0), scan.value(1), scan.value(2)});
    }
    // The searches below rely on the order the scans met.
    for (std::size_t i = 1; i < by_standard_code_.size(); ++i) {
      const auto& [a_document, a_code] = by_standard_code_[i - 1];
      const auto& [b_document, b_code] = by_standard_code_[i];
      if (compare_keys({{a_document, b_document}, {a_code, b_code}}) > 0) throw ByWalk{};
    }
    for (std::size_t i = 1; i < by_code_.size(); ++i) {
      const CodeRow& a = by_code_[i - 1];
      const CodeRow& b = by_code_[i];
      if (compare_keys({{a.document, b.document}, {a.code, b.code}}) > 0) throw ByWalk{};
    }
  }

  const std::vector<std::string>& fields() const { return fields_; }

  // Whether the row Seek ">" (`after`) or ">=" with document 0 and a
  // standard code lands on in Key01 is of document 0 and has that standard
  // code exactly.
  bool has_standard_code(const std::string& code, bool after) const {
    const db::Value zero(0);
    const db::Value key(code);
    const auto it = std::partition_point(by_standard_code_.begin(), by_standard_code_.end(), [&](const auto& row) {
      const int c = compare_keys({{row.first, zero}, {row.second, key}});
      return c < 0 || (c == 0 && after && standard_code_key_whole_);
    });
    return it != by_standard_code_.end() && equals_number(it->first, 0) && equals_text(it->second, code);
  }

  // The standard row of `code` (has_standard_code with ">="), as a recordset
  // on Key01 finds it, to copy from.
  db::Recordset& row_of(const std::string& code) {
    if (!seeker_.is_open()) {
      seeker_ = d_.open_recordset(table_);
      seeker_.set_index("Key01");
    }
    seeker_.seek(">=", {db::Value(0), db::Value(code)});
    if (seeker_.no_match() || !equals_number(seeker_.get("L000"), 0) || !equals_text(seeker_.get("A004"), code)) {
      throw ByWalk{};
    }
    return seeker_;
  }

  // A row of Key00 order.
  struct CodeRow {
    db::Value document;
    db::Value code;
    db::Value standard_code;
  };

  // The row Seek ">" with document 0 and a code lands on in Key00 order.
  // Null: none.
  const CodeRow* first_after_code(const std::string& code) const {
    const db::Value zero(0);
    const db::Value key(code);
    const auto it = std::partition_point(by_code_.begin(), by_code_.end(), [&](const CodeRow& row) {
      const int c = compare_keys({{row.document, zero}, {row.code, key}});
      return c < 0 || (c == 0 && code_key_whole_);
    });
    return it == by_code_.end() ? nullptr : &*it;
  }

 private:
  db::Database& d_;
  std::string table_;
  std::vector<std::string> fields_;
  bool code_key_whole_ = false;
  bool standard_code_key_whole_ = false;
  std::deque<std::pair<db::Value, db::Value>> by_standard_code_;
  std::deque<CodeRow> by_code_;
  db::Recordset seeker_;
};

// A dedicated name as the passes leave it.
struct NameRow {
  std::int64_t id;          // its row id; a supplied row follows every other
  std::int64_t document;    // L000
  std::string code;         // A000 now
  std::string stored_code;  // A000 in the table (a supplied row: none)
  std::optional<std::string> standard_code;  // A004
  std::optional<double> from;                // D000
  std::optional<double> to;                  // D001
  bool dates_set = false;
  bool recoded = false;  // re-coded at some time, maybe gone since
  bool gone = false;
  bool supplied = false;  // copied from the standard row of its code
};

std::optional<double> date_of(const db::Value& v) {
  return v.is_null() ? std::nullopt : std::optional<double>(v.date_serial());
}

db::Value date_value(const std::optional<double>& d) { return d ? db::Value::date(*d) : db::Value(); }

// A date that is there and is not `standard`.
bool date_differs(const std::optional<double>& d, double standard) { return d && *d != standard; }

// The dedicated names of the table, walked and changed as the passes walk
// and change them: every row read, and the rows that stand now in Key00
// order.
class Names {
 public:
  // Orders the rows standing by their document and code now; a NameKey
  // finds them.
  struct Less {
    using is_transparent = void;
    const std::deque<NameRow>* rows;
    bool operator()(std::size_t a, std::size_t b) const {
      return key_less((*rows)[a].document, (*rows)[a].code, (*rows)[b].document, (*rows)[b].code);
    }
    bool operator()(std::size_t a, const NameKey& b) const {
      return key_less((*rows)[a].document, (*rows)[a].code, b.document, b.code);
    }
    bool operator()(const NameKey& a, std::size_t b) const {
      return key_less(a.document, a.code, (*rows)[b].document, (*rows)[b].code);
    }
  };
  using Live = std::set<std::size_t, Less>;

  Names(db::Database& d, const std::string& table, const db::Field& code_field)
      : code_field_(code_field), live_(Less{&rows_}) {
    db::OrderedScan scan(d, table, "Key00", {"L000", "A000", "A004", "D000", "D001"});
    scan.start_first();
    while (scan.next()) {
      // Every walk comes to such a row and fails there.
      if (scan.value(0).is_null() || scan.value(1).is_null()) throw ByWalk{};
      const db::Value& standard_code = scan.value(2);
      NameRow r{scan.row_id(),
                scan.value(0).to_int(),
                scan.value(1).to_text(),
                scan.value(1).to_text(),
                standard_code.is_null() ? std::nullopt : std::optional<std::string>(standard_code.to_text()),
                date_of(scan.value(3)),
                date_of(scan.value(4))};
      next_id_ = std::max(next_id_, r.id + 1);
      add(std::move(r));
    }
  }
  Names(const Names&) = delete;
  Names& operator=(const Names&) = delete;

  NameRow& operator[](std::size_t i) { return rows_[i]; }
  const std::deque<NameRow>& rows() const { return rows_; }
  Live& live() { return live_; }

  // The row Seek "=" with document and code finds: the code compares in
  // Jet's order.
  std::optional<std::size_t> find(std::int64_t document, const std::string& code) const {
    const auto it = live_.find(NameKey{document, code});
    return it == live_.end() ? std::nullopt : std::optional<std::size_t>(*it);
  }

  void remove(std::size_t i) {
    live_.erase(i);
    rows_[i].gone = true;
  }

  // A code the row cannot hold fails the walk's update: the walk meets it.
  void recode(std::size_t i, const std::string& code) {
    const int size = code_field_.size > 0 ? code_field_.size : 255;
    if ((code.empty() && !code_field_.allow_zero_length) ||
        (code_field_.type == db::DataType::Text && db::cp932_length(code) > static_cast<std::size_t>(size))) {
      throw ByWalk{};
    }
    live_.erase(i);
    rows_[i].code = code;
    rows_[i].recoded = true;
    live_.insert(i);
  }

  void add(NameRow r) {
    rows_.push_back(std::move(r));
    // Key00 is unique: a second row of one key is not what the walks see.
    if (!live_.insert(rows_.size() - 1).second) throw ByWalk{};
  }

  std::int64_t take_id() { return next_id_++; }

 private:
  db::Field code_field_;
  std::deque<NameRow> rows_;
  Live live_;
  std::int64_t next_id_ = 0;
};

// Pass 1: the rows from document 0 on, in Key00 order: a row with other
// dates takes the standard validity unless its document already has a row
// of its standard code with that validity; then it goes.
void standard_validity(Names& names) {
  const auto less = [](const NameKey& a, const NameKey& b) { return NameKeyLess()(a, b); };
  std::set<NameKey, decltype(less)> dated(less);
  for (const NameRow& r : names.rows()) {
    if (r.standard_code && r.from == standard_from() && r.to == standard_to()) {
      dated.insert(NameKey{r.document, *r.standard_code});
    }
  }
  auto& live = names.live();
  for (auto it = live.lower_bound(NameKey{0, ""}); it != live.end();) {
    NameRow& r = names[*it];
    const NameKey key{r.document, r.code};
    if (!r.standard_code) throw ByWalk{};
    if (date_differs(r.from, standard_from()) || date_differs(r.to, standard_to())) {
      NameKey standard_key{r.document, *r.standard_code};
      if (dated.contains(standard_key)) {
        names.remove(*it);
      } else {
        r.from = standard_from();
        r.to = standard_to();
        r.dates_set = true;
        dated.insert(std::move(standard_key));
      }
    }
    it = live.upper_bound(key);
  }
}

// Pass 2's re-coding of one row: see recode() of the walk.
void recode(Names& names, std::size_t at, const std::string& target) {
  const NameRow& row = names[at];
  const std::int64_t document = row.document;
  const std::string code = row.code;
  if (const auto holder = names.find(document, target)) {
    if (names[*holder].code == code) {
      if (code != target) names.recode(*holder, target);
    } else if (const auto self = names.find(document, code)) {
      names.remove(*self);
    }
    return;
  }
  if (const auto self = names.find(document, code)) names.recode(*self, target);
}

// Pass 2: the rows from document 0 on, listed in Key01 order (document,
// standard code, dates, then the order they were added), each re-coded to
// the code the standard table uses now, or gone.
void recode_to_standard(Names& names, const StandardNames& standard) {
  std::vector<std::size_t> listed;
  for (auto it = names.live().lower_bound(NameKey{0, ""}); it != names.live().end(); ++it) {
    const NameRow& r = names[*it];
    if (!r.standard_code || !r.from || !r.to) throw ByWalk{};
    listed.push_back(*it);
  }
  std::sort(listed.begin(), listed.end(), [&](std::size_t a, std::size_t b) {
    const NameRow& x = names[a];
    const NameRow& y = names[b];
    if (x.document != y.document) return x.document < y.document;
    if (const int c = db::jet_compare(*x.standard_code, *y.standard_code); c != 0) return c < 0;
    return std::make_tuple(*x.from, *x.to, x.id) < std::make_tuple(*y.from, *y.to, y.id);
  });
  std::vector<NameKey> keys;
  keys.reserve(listed.size());
  for (std::size_t i : listed) keys.push_back(NameKey{names[i].document, names[i].code});
  listed = {};
  for (const NameKey& k : keys) {
    const auto at = names.find(k.document, k.code);
    if (!at) continue;
    const NameRow& row = names[*at];
    if (!row.standard_code) throw ByWalk{};
    const std::string standard_code = *row.standard_code;
    if (standard.has_standard_code(standard_code, true)) {
      recode(names, *at, standard_code);
      continue;
    }
    if (row.code.empty()) continue;
    const StandardNames::CodeRow* next = standard.first_after_code(row.code);
    if (next == nullptr) {
      names.remove(*at);
      continue;
    }
    if (next->code.is_null()) throw ByWalk{};
    if (!equals_number(next->document, 0) || !next->code.to_text().starts_with(row.code)) {
      names.remove(*at);
      continue;
    }
    if (next->standard_code.is_null()) throw ByWalk{};
    recode(names, *at, next->standard_code.to_text());
  }
}

// A partner row: its document and code, and the further fields of its
// Key00 key, with which Seek "=" finds it alone.
struct PartnerRow {
  NameKey name;
  std::vector<db::Value> further;
};

// The partner rows in Key00 order.
std::vector<PartnerRow> read_partners(db::Database& d, const std::string& table) {
  const db::TableDef def = d.table_def(table);
  if (!whole_numbers(def.find_field("L000")) || !is_text(def.find_field("A000")) ||
      !index_leads_with(def, "Key00", {"L000", "A000"}, false) || !unique(def, "Key00")) {
    throw ByWalk{};
  }
  std::vector<std::string> key;
  for (const db::IndexField& f : def.find_index("Key00")->fields) key.push_back(f.name);
  std::vector<PartnerRow> out;
  db::OrderedScan scan(d, table, "Key00", key);
  scan.start_first();
  while (scan.next()) {
    // A Null in the document or code fails the supplying walk; in a further
    // field Seek "=" would not find the row alone.
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (scan.value(i).is_null()) throw ByWalk{};
    }
    PartnerRow p{NameKey{scan.value(0).to_int(), scan.value(1).to_text()}, {}};
    for (std::size_t i = 2; i < key.size(); ++i) p.further.push_back(scan.value(i));
    out.push_back(std::move(p));
  }
  // The passes look partner rows up in this order.
  if (!std::ranges::is_sorted(out, NameKeyLess(), &PartnerRow::name)) throw ByWalk{};
  return out;
}

// Pass 3: rows no partner row refers to go.
void delete_unreferenced(Names& names, const std::vector<PartnerRow>& partners) {
  auto& live = names.live();
  for (auto it = live.begin(); it != live.end();) {
    const std::size_t i = *it;
    ++it;
    const NameKey key{names[i].document, names[i].code};
    if (!std::ranges::binary_search(partners, key, NameKeyLess(), &PartnerRow::name)) names.remove(i);
  }
}

// Pass 4: each partner row, in Key00 order, that the table lacks is
// supplied from the standard row of its code; a partner row the standard
// table cannot supply goes. Returns the places of the partner rows that go.
std::vector<std::size_t> supply_referenced(Names& names, const std::vector<PartnerRow>& partners,
                                           const StandardNames& standard) {
  std::vector<std::size_t> gone;
  for (std::size_t i = 0; i < partners.size(); ++i) {
    const NameKey& p = partners[i].name;
    if (names.find(p.document, p.code)) continue;
    if (!standard.has_standard_code(p.code, false)) {
      gone.push_back(i);
      continue;
    }
    NameRow r{names.take_id(), p.document, p.code, {}, {}, standard_from(), standard_to()};
    r.supplied = true;
    names.add(std::move(r));
  }
  return gone;
}

// Deletes the rows of `table` that Seek "=" on Key00 finds with each key
// `key(i)` gives, for i below `count`.
void delete_by_key(db::Database& d, const std::string& table, std::size_t count,
                   const std::function<std::vector<db::Value>(std::size_t)>& key) {
  if (count == 0) return;
  db::Recordset rs = d.open_recordset(table);
  rs.set_index("Key00");
  for (std::size_t i = 0; i < count; ++i) {
    rs.seek("=", key(i));
    if (rs.no_match()) throw ByWalk{};
    rs.del();
  }
}

// Rows of the table found by their document and their code as stored
// (exactly).
class StoredRows {
 public:
  void add(const NameRow& r) { rows_.push_back(&r); }
  bool empty() const { return rows_.empty(); }
  void sort() { std::ranges::sort(rows_, {}, key); }
  const NameRow* find(std::int64_t document, std::string_view code) const {
    const auto it = std::ranges::lower_bound(rows_, std::make_pair(document, code), {}, key);
    return it != rows_.end() && key(*it) == std::make_pair(document, code) ? *it : nullptr;
  }

 private:
  static std::pair<std::int64_t, std::string_view> key(const NameRow* r) { return {r->document, r->stored_code}; }
  std::vector<const NameRow*> rows_;
};

// Writes what the passes left: the partner rows gone, the rows the walk
// edits, the rows gone, the new codes, the rows supplied (in the order the
// walk adds them). False where the engine refuses a write set-based; the
// caller takes the writes back.
bool write_names(db::Database& d, const NameTables& tables, const Names& names, const std::vector<PartnerRow>& partners,
                 const std::vector<std::size_t>& partners_gone, StandardNames& standard) {
  delete_by_key(d, tables.partners, partners_gone.size(), [&](std::size_t i) {
    const PartnerRow& p = partners[partners_gone[i]];
    std::vector<db::Value> key = {db::Value(p.name.document), db::Value(p.name.code)};
    key.insert(key.end(), p.further.begin(), p.further.end());
    return key;
  });
  std::vector<const NameRow*> gone;
  StoredRows edited;
  StoredRows recoded;
  for (const NameRow& r : names.rows()) {
    if (r.supplied) continue;
    // Every row the walk edits, also one that goes afterwards, is written
    // with its dates (new or as they were): the write checks the row's
    // other fields as the walk's update of it does.
    if (r.dates_set || r.recoded) edited.add(r);
    if (r.gone) {
      gone.push_back(&r);
    } else if (r.code != r.stored_code) {
      recoded.add(r);
    }
  }
  edited.sort();
  recoded.sort();
  const auto write = [&](const StoredRows& rows, const std::vector<std::string>& fields, auto values) {
    if (rows.empty()) return true;
    return d
        .rewrite_rows(tables.names, {"L000", "A000"}, fields,
                      [&](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
                        if (row[0].is_null() || row[1].is_null()) return std::nullopt;
                        const NameRow* r = rows.find(row[0].to_int(), row[1].to_text());
                        if (r == nullptr) return std::nullopt;
                        return values(*r);
                      })
        .has_value();
  };
  if (!write(edited, {"D000", "D001"},
             [](const NameRow& r) { return std::vector<db::Value>{date_value(r.from), date_value(r.to)}; })) {
    return false;
  }
  delete_by_key(d, tables.names, gone.size(), [&](std::size_t i) {
    return std::vector<db::Value>{db::Value(gone[i]->document), db::Value(gone[i]->stored_code)};
  });
  if (!write(recoded, {"A000"}, [](const NameRow& r) { return std::vector<db::Value>{db::Value(r.code)}; })) {
    return false;
  }
  db::Recordset rs;
  for (const NameRow& r : names.rows()) {
    if (!r.supplied || r.gone) continue;
    if (!rs.is_open()) rs = d.open_recordset(tables.names);
    db::Recordset& from = standard.row_of(r.code);
    rs.add_new();
    for (const std::string& f : standard.fields()) rs.set(f, from.get(f));
    rs.set("L000", db::Value(r.document));
    rs.set("A000", db::Value(r.code));
    rs.set("D000", valid_from());
    rs.set("D001", valid_to());
    rs.update();
  }
  return true;
}

}  // namespace

bool align_names_at_once(rc::UpgradeContext& u, db::Database& standard_db, const NameTables& tables) {
  db::Database& d = u.database();
  std::optional<Names> names;
  std::optional<StandardNames> standard;
  std::vector<PartnerRow> partners;
  std::vector<std::size_t> partners_gone;
  try {
    const db::TableDef def = d.table_def(tables.names);
    if (!whole_numbers(def.find_field("L000")) || !is_text(def.find_field("A000")) ||
        !is_text(def.find_field("A004")) || !index_leads_with(def, "Key00", {"L000", "A000"}, true) ||
        !unique(def, "Key00") || !index_leads_with(def, "Key01", {"L000", "A004", "D000", "D001"}, true)) {
      return false;
    }
    for (const char* date : {"D000", "D001"}) {
      const db::Field* f = def.find_field(date);
      if (f == nullptr || f->type != db::DataType::Date) return false;
    }
    // Key00 alone keeps rows apart: the walk's re-coding checks it.
    for (const db::Index& ix : def.indexes) {
      if ((ix.unique || ix.primary) && ix.name != "Key00") return false;
    }
    names.emplace(d, tables.names, *def.find_field("A000"));
    standard.emplace(standard_db, tables.standard);
    for (const std::string& f : standard->fields()) {
      if (def.find_field(f) == nullptr) return false;
    }
    standard_validity(*names);
    recode_to_standard(*names, *standard);
    partners = read_partners(d, tables.partners);
    delete_unreferenced(*names, partners);
    partners_gone = supply_referenced(*names, partners, *standard);
  } catch (const ByWalk&) {
    return false;
  } catch (const db::Error& e) {
    // A failure of the machine fails the block; the walks meet any other
    // where they come to it. Anything else (no memory) fails it too.
    if (e.environmental()) throw;
    return false;
  }
  // The writes as one: where one fails, none stays and the walks go again.
  d.begin();
  bool written = false;
  try {
    written = write_names(d, tables, *names, partners, partners_gone, *standard);
  } catch (const ByWalk&) {
  } catch (const db::Error& e) {
    if (e.environmental()) {
      rc::rollback_passing_on(d);
      throw;
    }
  } catch (...) {
    rc::rollback_passing_on(d);
    throw;
  }
  if (!written) {
    d.rollback();
    return false;
  }
  d.commit();
  return true;
}

}  // namespace zq::design
