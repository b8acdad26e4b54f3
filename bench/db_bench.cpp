// The database layer against direct SQLite prepared statements on the same
// file and connection, for the operations the upgrades repeat most: seek "="
// on a 3-field index, a full index walk, edit/update of every row and
// add_new/update of 200,000 rows, each inside one transaction where it
// writes. Prints each pair with the ratio layer / direct.
//
//   db_bench                 # the default short run
//   db_bench --rows=50000    # a smaller table
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/database.h"

namespace {

using zq::db::DataType;
using zq::db::Value;

// Rows in table T and rows each add_new benchmark inserts. main sets it from --rows= before fx()
// builds the fixture, and every benchmark checks or counts against it, so it must not change
// afterwards.
int g_rows = 200000;
// Each seek iteration looks up all of these keys, so the items processed are iterations times
// kSeeks.
constexpr int kSeeks = 20000;

// One file for every benchmark: table T (the walked and sought table) and
// the empty table N that the add_new pair fills.
struct Fixture {
  std::string dir;
  std::string path;
  zq::db::Workspace ws;
  zq::db::Database db;
  sqlite3* h = nullptr;
  std::vector<std::tuple<int, std::string, int>> keys;  // random keys for the seeks

  Fixture() {
    // The folder is named by process id, and any leftover of the same name is removed first.
    dir = (std::filesystem::temp_directory_path() / ("zq_db_bench_" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    path = dir + "/bench.mdb";
    db = ws.create_database(path);
    db.create_table(table_def("T"));
    // The raw handle belongs to the layer's database; the destructor closes only db and ws and
    // never closes h itself.
    h = db.connection()->handle();
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    // __zq_id is not given here; the selects read it back as column 0.
    sqlite3_prepare_v2(h, "INSERT INTO T (L000, A000, L001, A001, D000) VALUES (?1, ?2, ?3, ?4, ?5)", -1, &ins, nullptr);
    for (int i = 0; i < g_rows; ++i) {
      // key_of gives each row a distinct triple for the primary index Key00. For example, i =
      // 12345 gives (12, "K034", 5).
      const auto [g, a, l] = key_of(i);
      const std::string label = "row " + std::to_string(i);
      sqlite3_bind_int(ins, 1, g);
      sqlite3_bind_text(ins, 2, a.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 3, l);
      sqlite3_bind_text(ins, 4, label.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(ins, 5, i * 0.5);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    // Table N once filled and emptied, so that both add_new runs reuse free
    // pages instead of the first one paying for growing the file.
    db.create_table(table_def("N"));
    // N is filled with copies of T's rows in the same transaction. reset_new_table later drops and
    // recreates it before each add_new iteration.
    sqlite3_exec(h, "INSERT INTO N (L000, A000, L001, A001, D000) SELECT L000, A000, L001, A001, D000 FROM T",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    // The fixed seed makes every run seek the same keys, and both seek benchmarks share this one
    // vector.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, g_rows - 1);
    for (int i = 0; i < kSeeks; ++i) keys.push_back(key_of(pick(rng)));
  }
  ~Fixture() {
    // Close db before its workspace. The error_code keeps remove_all from throwing out of the
    // destructor.
    db.close();
    ws.close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  static std::tuple<int, std::string, int> key_of(int i) {
    char a[16];
    // (i / 10) % 100 is always 0..99, so the text is "K000" to "K099" and fits the 16-byte buffer
    // and the 20-character field.
    std::snprintf(a, sizeof a, "K%03d", (i / 10) % 100);
    return {i / 1000, a, i % 10};
  }

  static zq::db::TableDef table_def(const std::string& name) {
    zq::db::TableDef t;
    t.name = name;
    auto field = [](const char* n, DataType ty, int size = 0) {
      zq::db::Field f;
      f.name = n;
      f.type = ty;
      f.size = size;
      f.allow_zero_length = true;
      return f;
    };
    t.fields = {field("L000", DataType::Long), field("A000", DataType::Text, 20), field("L001", DataType::Long),
                field("A001", DataType::Text, 40), field("D000", DataType::Double)};
    zq::db::Index k;
    k.name = "Key00";
    k.primary = true;
    // The primary index covers the three fields key_of fills. The direct walks order by the same
    // fields, so both sides visit rows in the same order.
    k.fields = {{"L000", false}, {"A000", false}, {"L001", false}};
    t.indexes = {k};
    return t;
  }

  // Each add_new iteration starts on an empty N; callers pause timing around this.
  void reset_new_table() {
    if (db.has_table("N")) db.delete_table("N");
    db.create_table(table_def("N"));
  }
};

// A function-local static is built on its first call. main calls it before any benchmark, so
// building the table is never timed.
Fixture& fx() {
  static Fixture f;
  return f;
}

// Each Stmt is prepared once per benchmark outside the timed loop. A failed prepare aborts rather
// than timing nothing.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* h, const char* sql) {
    if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
  }
  ~Stmt() { sqlite3_finalize(s); }
};

// Reads every column of a row as the layer does, into values of their own.
struct RowCopy {
  long long l0 = 0, l1 = 0;
  std::string a0, a1;
  double d = 0;
};
// This reads columns 1 to 5 of kSelect, skipping __zq_id. Strings are copied with
// sqlite3_column_bytes as their length, read after sqlite3_column_text.
void read_direct(sqlite3_stmt* s, RowCopy& r) {
  r.l0 = sqlite3_column_int64(s, 1);
  r.a0.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), static_cast<std::size_t>(sqlite3_column_bytes(s, 2)));
  r.l1 = sqlite3_column_int64(s, 3);
  r.a1.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 4)), static_cast<std::size_t>(sqlite3_column_bytes(s, 4)));
  r.d = sqlite3_column_double(s, 5);
}

// Column 0 is __zq_id. read_direct starts at column 1, and Edit_Direct takes the row id from
// column 0.
const char* kSelect = "SELECT __zq_id, L000, A000, L001, A001, D000 FROM T";

void Seek_Layer(benchmark::State& state) {
  auto& f = fx();
  zq::db::Recordset rs = f.db.open_recordset("T");
  rs.set_index("Key00");
  for (auto _ : state) {
    for (const auto& [g, a, l] : f.keys) {
      rs.seek("=", {g, a, l});
      // Every sought key was taken from rows of T, so no match means a wrong seek.
      if (rs.no_match()) std::abort();
      benchmark::DoNotOptimize(rs.get(3));
    }
  }
  state.SetItemsProcessed(state.iterations() * kSeeks);
}

void Seek_Direct(benchmark::State& state) {
  auto& f = fx();
  // The WHERE clause uses equality on all three primary-index fields, matching the layer's "="
  // seek on Key00.
  Stmt s(f.h, (std::string(kSelect) + " WHERE L000 = ?1 AND A000 = ?2 AND L001 = ?3 LIMIT 1").c_str());
  RowCopy r;
  for (auto _ : state) {
    for (const auto& [g, a, l] : f.keys) {
      sqlite3_bind_int(s.s, 1, g);
      sqlite3_bind_text(s.s, 2, a.c_str(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(s.s, 3, l);
      if (sqlite3_step(s.s) != SQLITE_ROW) std::abort();
      read_direct(s.s, r);
      benchmark::DoNotOptimize(r.l1);
      // The statement is reset after each key so the next binding runs it anew.
      sqlite3_reset(s.s);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSeeks);
}

void Walk_Layer(benchmark::State& state) {
  auto& f = fx();
  zq::db::Recordset rs = f.db.open_recordset("T");
  rs.set_index("Key00");
  for (auto _ : state) {
    long long n = 0;
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      benchmark::DoNotOptimize(rs.get(2));
      ++n;
    }
    // The row count checks that the walk covered the whole table.
    if (n != g_rows) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
}

void Walk_Direct(benchmark::State& state) {
  auto& f = fx();
  Stmt s(f.h, (std::string(kSelect) + " ORDER BY L000, A000, L001").c_str());
  RowCopy r;
  for (auto _ : state) {
    long long n = 0;
    while (sqlite3_step(s.s) == SQLITE_ROW) {
      read_direct(s.s, r);
      benchmark::DoNotOptimize(r.l1);
      ++n;
    }
    // The reset lets the next iteration walk again from the first row.
    sqlite3_reset(s.s);
    if (n != g_rows) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
}

void Edit_Layer(benchmark::State& state) {
  auto& f = fx();
  for (auto _ : state) {
    // Each iteration edits every row in one transaction. D000 grows by 1 per iteration, so the
    // table's values drift across runs.
    f.db.begin();
    zq::db::Recordset rs = f.db.open_recordset("T");
    rs.set_index("Key00");
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      rs.edit();
      // Field 4 is D000, the same column Edit_Direct rewrites.
      rs.set(4, rs.get(4).to_double() + 1);
      rs.update();
    }
    rs.close();
    f.db.commit();
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
}

void Edit_Direct(benchmark::State& state) {
  auto& f = fx();
  Stmt s(f.h, (std::string(kSelect) + " ORDER BY L000, A000, L001").c_str());
  // Rows are updated by their __zq_id, taken from column 0 of the select being stepped.
  Stmt u(f.h, "UPDATE T SET D000 = ?1 WHERE __zq_id = ?2");
  RowCopy r;
  for (auto _ : state) {
    sqlite3_exec(f.h, "BEGIN", nullptr, nullptr, nullptr);
    while (sqlite3_step(s.s) == SQLITE_ROW) {
      read_direct(s.s, r);
      sqlite3_bind_double(u.s, 1, r.d + 1);
      sqlite3_bind_int64(u.s, 2, sqlite3_column_int64(s.s, 0));
      if (sqlite3_step(u.s) != SQLITE_DONE) std::abort();
      sqlite3_reset(u.s);
    }
    sqlite3_reset(s.s);
    sqlite3_exec(f.h, "COMMIT", nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
}

void AddNew_Layer(benchmark::State& state) {
  auto& f = fx();
  for (auto _ : state) {
    // Dropping and recreating N is kept out of the timing.
    state.PauseTiming();
    f.reset_new_table();
    state.ResumeTiming();
    f.db.begin();
    zq::db::Recordset rs = f.db.open_recordset("N");
    for (int i = 0; i < g_rows; ++i) {
      // These are the same keys as T's, so each inserted row has a unique primary key.
      const auto& [g, a, l] = Fixture::key_of(i);
      rs.add_new();
      rs.set(0, g);
      rs.set(1, a);
      rs.set(2, l);
      rs.set(3, "new row");
      rs.set(4, i * 0.25);
      rs.update();
    }
    rs.close();
    f.db.commit();
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
}

void AddNew_Direct(benchmark::State& state) {
  auto& f = fx();
  for (auto _ : state) {
    state.PauseTiming();
    f.reset_new_table();
    state.ResumeTiming();
    Stmt ins(f.h, "INSERT INTO N (L000, A000, L001, A001, D000) VALUES (?1, ?2, ?3, ?4, ?5)");
    sqlite3_exec(f.h, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < g_rows; ++i) {
      const auto& [g, a, l] = Fixture::key_of(i);
      sqlite3_bind_int(ins.s, 1, g);
      sqlite3_bind_text(ins.s, 2, a.c_str(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(ins.s, 3, l);
      // The literal lives for the whole program, so SQLite need not copy it.
      sqlite3_bind_text(ins.s, 4, "new row", -1, SQLITE_STATIC);
      sqlite3_bind_double(ins.s, 5, i * 0.25);
      if (sqlite3_step(ins.s) != SQLITE_DONE) std::abort();
      sqlite3_reset(ins.s);
    }
    sqlite3_exec(f.h, "COMMIT", nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
}

// Collects the time per iteration of every run, to print the pairs.
class PairReporter : public benchmark::ConsoleReporter {
 public:
  // This keeps the adjusted real time per iteration of each plain run, not of aggregates, keyed by
  // the full benchmark name.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
  }
  // The ratio is layer over direct; for example, 120 ms against 80 ms prints 1.50.
  void print_pairs() const {
    std::printf("\n%-10s %14s %14s %8s\n", "operation", "layer (ms)", "sqlite (ms)", "ratio");
    for (const char* op : {"Seek", "Walk", "Edit", "AddNew"}) {
      const auto layer = find(std::string(op) + "_Layer");
      const auto direct = find(std::string(op) + "_Direct");
      // A missing run returns -1. A zero direct time is skipped as well, so there is no division
      // by zero.
      if (layer < 0 || direct <= 0) continue;
      std::printf("%-10s %14.2f %14.2f %8.2f\n", op, layer, direct, layer / direct);
    }
  }

 private:
  // The match is by prefix because the registered names carry suffixes such as the iteration
  // count.
  double find(const std::string& prefix) const {
    for (const auto& [name, t] : times_)
      if (name.rfind(prefix, 0) == 0) return t;
    return -1;
  }
  std::map<std::string, double> times_;
};

}  // namespace

// The read-only pairs run 3 iterations. The writers run 1, since each of their iterations rewrites
// or refills a whole table.
BENCHMARK(Seek_Layer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Seek_Direct)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Walk_Layer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Walk_Direct)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Edit_Layer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Edit_Direct)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AddNew_Layer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AddNew_Direct)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    // --rows= is taken out of args so that benchmark::Initialize never sees it. A value below
    // 1000, or text atoi reads as 0, becomes 1000.
    if (a.rfind("--rows=", 0) == 0) {
      g_rows = std::max(1000, std::atoi(a.c_str() + 7));
    } else {
      args.push_back(argv[i]);
    }
  }
  // Initialize gets the count of the filtered arguments, without --rows=.
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  fx();  // build the table before the first timing
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The pairs are printed once every benchmark has reported.
  reporter.print_pairs();
  benchmark::Shutdown();
  return 0;
}
