// The update-log writer and the cut of a text to a byte length.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/db/cp932.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/env/env.h"
#include "platform/ui/ui.h"
#include "runcontrol/log_target.h"
#include "runcontrol/run_context.h"
#include "runcontrol/update_log.h"

namespace zq::rc {
namespace {

class RecordsetTarget : public LogTarget {
 public:
  explicit RecordsetTarget(db::Recordset& rs) : rs_(rs) {}
  void add_new() override { rs_.add_new(); }
  void set(std::string_view field, const db::Value& value) override { rs_.set(field, value); }
  int text_size(std::string_view field) override {
    for (const db::Field& f : rs_.fields()) {
      if (f.name != field) continue;
      if (f.type != db::DataType::Text) return -1;
      return f.size > 0 ? f.size : 255;
    }
    throw db::Error(db::err::kItemNotFound, "このコレクションには項目がありません。");
  }
  void update() override { rs_.update(); }
  void cancel_update() override { rs_.cancel_update(); }

 private:
  db::Recordset& rs_;
};

// A target for a slot outside 0..255: every step fails, so the record is
// lost like any other record whose table is missing.
class MissingTarget : public LogTarget {
 public:
  void add_new() override { fail(); }
  void set(std::string_view, const db::Value&) override { fail(); }
  int text_size(std::string_view) override { fail(); }
  void update() override { fail(); }
  void cancel_update() override { fail(); }

 private:
  [[noreturn]] static void fail() { throw db::Error(9, "インデックスが有効範囲にありません。"); }
};

// Runs `step`; returns the error number it raised (0 when none). Every
// error is swallowed so that the next step of the attempt still runs.
template <typename Step>
int guarded(Step step) {
  try {
    step();
    return 0;
  } catch (const db::Error& e) {
    return e.number() != 0 ? e.number() : -1;
  } catch (...) {
    return -1;
  }
}

}  // namespace

std::string byte_cut(ui::Ui& ui, std::string_view text, int maximum, bool& cut, bool show,
                     std::string& label) {
  // The same count that sizes text fields, so a cut text always fits.
  const std::size_t limit = maximum > 0 ? static_cast<std::size_t>(maximum) : 0;
  std::string_view kept = db::cp932_prefix(text, limit);
  if (kept.size() < text.size()) cut = true;
  if (show && cut) {
    label += "は " + std::to_string(maximum) + "桁を超えています。";
    ui.beep();
    ui.message_box(label, "確認", ui::Icon::Critical, ui::Buttons::OkHelp);
  }
  return std::string(kept);
}

void write_log_record(RunContext& ctx, LogTarget& target, std::string_view a010,
                      std::string_view a011, std::string_view a012, int kind,
                      std::string_view m010, std::string_view m011) {
  int lock_attempts = 0;
  for (;;) {
    int last = 0;
    auto step = [&last](auto&& fn) {
      int e = guarded(fn);
      if (e != 0) last = e;
    };
    step([&] { target.add_new(); });
    step([&] { target.set("L000", db::Value(static_cast<long long>(ctx.run))); });
    // At its largest value the sequence number stays, and the attempt writes
    // that value again.
    bool seq_raised = ctx.seq < std::numeric_limits<std::int32_t>::max();
    if (seq_raised) ++ctx.seq;
    step([&] { target.set("L001", db::Value(static_cast<long long>(ctx.seq))); });
    step([&] { target.set("I000", db::Value(true)); });
    step([&] {
      env::LocalTime t = ctx.env.now();
      target.set("D000", db::Value::date(db::date_serial(t.year, t.month, t.day, t.hour,
                                                        t.minute, t.second)));
    });
    const std::string_view names[] = {"A010", "A011", "A012"};
    const std::string_view texts[] = {a010, a011, a012};
    for (int i = 0; i < 3; ++i) {
      step([&] {
        int size = target.text_size(names[i]);
        bool cut = false;
        std::string label;
        target.set(names[i], size < 0 ? db::Value(texts[i])
                                      : db::Value(byte_cut(ctx.ui, texts[i], size, cut, false, label)));
      });
    }
    step([&] { target.set("I001", db::Value(kind)); });
    step([&] { target.set("M010", db::Value(m010)); });
    step([&] { target.set("M011", db::Value(m011)); });
    step([&] { target.update(); });
    if (last == 0) return;

    // The row did not save: leave nothing pending for the next record.
    guarded([&] { target.cancel_update(); });
    if (last == db::err::kDuplicateKey) {
      // Other programs hold this number: move past them, while there is a
      // higher number to move to.
      if (!seq_raised) return;
      continue;
    }
    if (last == db::err::kRecordLocked || last == db::err::kLockedByUser) {
      if (++lock_attempts >= kLogLockAttempts) return;
      ctx.env.sleep_one_second();
      continue;
    }
    return;
  }
}

void log_write(RunContext& ctx, int slot, std::string_view a010, std::string_view a011,
               std::string_view a012, int kind, std::string_view m010, std::string_view m011) {
  try {
    if (slot < 0 || slot >= kSlots) {
      MissingTarget missing;
      write_log_record(ctx, missing, a010, a011, a012, kind, m010, m011);
      return;
    }
    RecordsetTarget target(ctx.rs[static_cast<std::size_t>(slot)]);
    write_log_record(ctx, target, a010, a011, a012, kind, m010, m011);
  } catch (...) {
    // Nothing leaves the writer.
  }
  if (slot == 0) release_log_reads(ctx);
}

void release_log_reads(RunContext& ctx) noexcept {
  try {
    if (ctx.db[0].is_open()) ctx.db[0].release_reads();
  } catch (...) {
    // Ending a read cannot lose anything.
  }
}

LogBatch::LogBatch(RunContext& ctx) : ctx_(ctx) {
  try {
    if (!ctx_.db[0].is_open()) return;
    ctx_.db[0].begin();
    open_ = true;
  } catch (const std::exception&) {
    // Without a transaction every record commits on its own.
  }
}

LogBatch::~LogBatch() {
  if (!open_) return;
  for (int attempt = 1;; ++attempt) {
    try {
      ctx_.db[0].commit();
      return;
    } catch (const db::Error& e) {
      const bool locked = e.number() == db::err::kRecordLocked || e.number() == db::err::kLockedByUser;
      if (locked && attempt < kLogLockAttempts) {
        ctx_.env.sleep_one_second();
        continue;
      }
    } catch (...) {
    }
    break;
  }
  try {
    ctx_.db[0].rollback();
  } catch (...) {
  }
}

}  // namespace zq::rc
