// Settling the update log's records under way: the run's own that the log
// refused to settle at once, and those that a killed run left.
#include "runcontrol/frame/upgrade_state.h"
#include "runcontrol/frame/records_under_way.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/archive/lzh_check.h"
#include "platform/db/database.h"
#include "platform/db/database_bytes.h"
#include "platform/db/recordset.h"
#include "platform/env/env.h"
#include "platform/env/path.h"
#include "runcontrol/frame/backup_internal.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/frame/update_log.h"
#include "runcontrol/frame/zqw_dat.h"

namespace zq::rc {
namespace {

using Aim = UnsettledRecord::Aim;

constexpr std::string_view kVersionStep = "バージョン=";
constexpr std::string_view kUpgradeStep = "更新=";

// Gives `r` its usual text or takes it back, as its aim says. True when
// done; else r.reason holds the log's reason.
bool settle(RunContext& ctx, UnsettledRecord& r) noexcept {
  const LogKey key{r.run, r.seq};
  std::string why;
  const bool done = r.aim == Aim::usual_text ? rewrite_log_record(ctx, key, r.usual, "", &why)
                                             : retract_log_record(ctx, key, &why);
  if (!done && !why.empty()) r.reason = std::move(why);
  return done;
}

// --- what earlier runs left ---------------------------------------------------

std::string text_of(const db::Recordset& rs, std::string_view field) {
  const db::Value v = rs.get(field);
  return v.is_null() ? std::string() : v.to_text();
}

bool is_committing(std::string_view m010) { return m010.ends_with(kCommitting); }

bool is_under_way(std::string_view m010) {
  return is_committing(m010) || m010 == backup_detail::kPendingRecordText;
}

// The kind's file text of a closing record under way.
std::string_view file_text_of(std::string_view committing) {
  return committing.substr(0, committing.size() - kCommitting.size());
}

// Whether `later`, an information record of the same file written after
// the closing record under way `k`, belongs to a later upgrade of that file.
bool of_later_upgrade(const LeftRecord& k, std::string_view a012, std::string_view m010) {
  if (a012.starts_with(kUpgradeStep) || a012.starts_with(kVersionStep) || is_committing(m010)) return true;
  // A first stage's closing record has no step: one of the same form.
  std::string prefix(file_text_of(k.m010));
  prefix += ' ';
  return a012 == k.a012 && m010.starts_with(prefix);
}

bool unsettled_key(const RunContext& ctx, std::int32_t run, std::int32_t seq) {
  for (const UnsettledRecord& u : ctx.unsettled_records) {
    if (u.run == run && u.seq == seq) return true;
  }
  return false;
}

// Reads the records under way of the log once per run, in the order they
// were written (the table without an index), with whether a later record
// of an upgrade of their file follows each. The run's own records under
// way are its to settle, not these.
void read_left_records(RunContext& ctx) {
  LeftRecords& left = ctx.left_records;
  if (left.read) return;
  left.read = true;
  if (!ctx.db[0].is_open()) return;
  std::vector<LeftRecord> found;
  try {
    db::Recordset rs = ctx.db[0].open_recordset("T000");
    if (rs.record_count() > 0) {
      for (rs.move_first(); !rs.eof(); rs.move_next()) {
        if (const db::Value kind = rs.get("I001"); kind.is_null() || kind.to_int() != kLogInfo) continue;
        const std::string a010 = text_of(rs, "A010");
        const std::string a012 = text_of(rs, "A012");
        std::string m010 = text_of(rs, "M010");
        for (LeftRecord& k : found) {
          if (!k.superseded && k.a010 == a010 && is_committing(k.m010) && of_later_upgrade(k, a012, m010)) {
            k.superseded = true;
          }
        }
        if (!is_under_way(m010)) continue;
        LeftRecord r;
        r.run = static_cast<std::int32_t>(rs.get("L000").to_int());
        r.seq = static_cast<std::int32_t>(rs.get("L001").to_int());
        if (unsettled_key(ctx, r.run, r.seq)) continue;
        r.a010 = a010;
        r.a011 = text_of(rs, "A011");
        r.a012 = a012;
        r.m010 = std::move(m010);
        r.m011 = text_of(rs, "M011");
        found.push_back(std::move(r));
      }
    }
  } catch (const std::exception&) {
    // A log that cannot be read leaves its records as they are; the next
    // run looks again.
    found.clear();
  }
  release_log_reads(ctx);
  left.records = std::move(found);
}

// The version N of a closing record under way of `kind`: its step
// "バージョン=N", or without a step the target of a first stage.
std::optional<int> closing_version(const KindDescription& kind, std::string_view a012) {
  if (a012.empty()) {
    if (kind.closing == ClosingRecord::empty_a012) return kind.target_version;
    return std::nullopt;
  }
  if (!a012.starts_with(kVersionStep)) return std::nullopt;
  const std::string_view digits = a012.substr(kVersionStep.size());
  int n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// The usual text a closing record under way of `kind` takes: the one it
// keeps in M011 when that is one of the kind's; without one, the kind's
// only one. nullopt when it cannot be told.
std::optional<std::string> usual_closing_text(const KindDescription& kind, std::string_view m011) {
  std::string plain = kind.closing_message.empty() ? std::string(kind.file_text) + " を更新しました。"
                                                   : std::string(kind.closing_message);
  const std::string compact(kind.closing_message_compact);
  if (m011.empty()) {
    if (compact.empty() || compact == plain) return plain;
    return std::nullopt;
  }
  if (m011 == plain || (!compact.empty() && m011 == compact)) return std::string(m011);
  return std::nullopt;
}

// True when the file `copy` holds exactly the bytes of the file `database`.
bool same_bytes(RunContext& ctx, const std::string& copy, const std::string& database) {
  std::uint64_t copy_length = 0;
  std::uint64_t database_length = 0;
  if (!ctx.env.file_length(copy, &copy_length).ok() || !ctx.env.file_length(database, &database_length).ok() ||
      copy_length != database_length) {
    return false;
  }
  bool same = false;
  // The database is read through the connection that holds it (the
  // frame's, under its transaction's lock): a descriptor of its own, closed
  // after the comparison, would drop the engine's locks on the file.
  if (const std::unique_ptr<db::DatabaseBytes> held = db::DatabaseBytes::held(ctx.ws, database)) {
    return ctx.env.compare_open_file(*held, copy, &same).ok() && same;
  }
  return ctx.env.same_contents(copy, database, &same).ok() && same;
}

// True when the LZH archive `archive` holds exactly the file `database`.
bool archive_holds_database(RunContext& ctx, const std::string& archive, const std::string& database) {
  bool holds = false;
  // Read through the connection that holds it, as same_bytes reads it.
  if (const std::unique_ptr<db::DatabaseBytes> held = db::DatabaseBytes::held(ctx.ws, database)) {
    return archive::archive_holds(archive, *held, &holds).ok() && holds;
  }
  return archive::archive_holds(archive, database, &holds).ok() && holds;
}

}  // namespace

bool backup_is_whole(RunContext& ctx, const std::string& target, const std::string& database) {
  if (backup_detail::is_archive_target(database, target)) return archive_holds_database(ctx, target, database);
  return same_bytes(ctx, target, database);
}

namespace {

// How `r`, a record left for the database `path` of `kind` at `stored`, is
// settled; nullopt when it cannot be told and stays as written.
std::optional<UnsettledRecord> settlement(RunContext& ctx, const KindDescription& kind, const std::string& path,
                                          std::optional<int> stored, const LeftRecord& r) {
  UnsettledRecord u;
  u.run = r.run;
  u.seq = r.seq;
  u.a010 = r.a010;
  u.a011 = r.a011;
  u.a012 = r.a012;
  u.held = r.m010;
  if (r.m010 == backup_detail::kPendingRecordText) {
    if (r.a011.empty() || !backup_is_whole(ctx, r.a011, path)) return std::nullopt;
    // A name a power cut may yet take away is no backup made.
    if (!ctx.env.sync_folder(env::parent_folder(r.a011)).ok()) return std::nullopt;
    u.aim = Aim::usual_text;
    u.usual = backup_detail::kRecordText;
    return u;
  }
  if (r.m010 != std::string(kind.file_text) + std::string(kCommitting)) return std::nullopt;
  const std::optional<int> n = closing_version(kind, r.a012);
  if (!n || !stored || r.superseded) return std::nullopt;
  if (*stored < *n) {
    // The upgrade did not stand in the file (or the file was put back since):
    // the record says so, and what the file held, so that a reader knows
    // that the step records before it did not last. It is not taken back:
    // what the log held then is part of what happened.
    u.aim = Aim::usual_text;
    u.usual = not_stood_text(kind.file_text, r.run, *stored);
    return u;
  }
  if (kind.closing == ClosingRecord::none) {
    u.aim = Aim::committed;
    return u;
  }
  std::optional<std::string> usual = usual_closing_text(kind, r.m011);
  if (!usual) return std::nullopt;
  u.aim = Aim::usual_text;
  u.usual = std::move(*usual);
  return u;
}

}  // namespace

// --- the run's own records ---------------------------------------------------

namespace {

UnsettledRecord unsettled_record(const LogKey& key, Aim aim, std::string_view a010, std::string_view a011,
                                 std::string_view a012, std::string_view held, std::string_view usual,
                                 std::string_view reason) {
  UnsettledRecord r;
  r.run = key.run;
  r.seq = key.seq;
  r.aim = aim;
  r.a010 = a010;
  r.a011 = a011;
  r.a012 = a012;
  r.held = held;
  r.usual = usual;
  r.reason = reason;
  return r;
}

}  // namespace

void keep_unsettled_record(RunContext& ctx, const LogKey& key, UnsettledRecord::Aim aim,
                           std::string_view a010, std::string_view a011, std::string_view a012,
                           std::string_view held, std::string_view usual, std::string_view reason) noexcept {
  try {
    ctx.unsettled_records.push_back(unsettled_record(key, aim, a010, a011, a012, held, usual, reason));
  } catch (...) {
    // Not kept: counted as a record the log lacks, the run ends as failed.
    note_lost_record(ctx, reason, kLogInfo, a010, held, "");
  }
}

void keep_until_warned(RunContext& ctx, const LogKey& key, std::string_view a010, std::string_view a011,
                       std::string_view held, std::string_view usual) noexcept {
  try {
    UnsettledRecord r = unsettled_record(key, Aim::usual_text, a010, a011, "", held, usual, "");
    r.awaits_warning = true;
    ctx.unsettled_records.push_back(std::move(r));
  } catch (...) {
    // Not kept: the record stays under way, which claims no copy.
  }
}

void warning_written(RunContext& ctx, std::string_view a010) noexcept {
  for (UnsettledRecord& r : ctx.unsettled_records) {
    if (r.awaits_warning && (r.a010 == a010 || same_file_path(r.a010, a010))) r.awaits_warning = false;
  }
}

void settle_unsettled_records(RunContext& ctx) noexcept {
  // Never while an upgrade is being committed: nothing may delay its
  // commit once the log holds its records.
  expect_upgrade_state_not(ctx, kWhileCommitting);
  if (ctx.settling_records || ctx.unsettled_records.empty()) return;
  ctx.settling_records = true;
  std::vector<UnsettledRecord>& list = ctx.unsettled_records;
  for (std::size_t i = 0; i < list.size();) {
    // One the run's end has named stays as it named it; one that awaits
    // its warning stays under way until the warning stands.
    if (!list[i].reported && !list[i].awaits_warning && settle(ctx, list[i])) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  ctx.settling_records = false;
}

void settle_records_by_run_end(RunContext& ctx) noexcept {
  expect_upgrade_state(ctx, {UpgradeState::none});
  settle_unsettled_records(ctx);
  // The error records must not start another attempt: what they say would
  // no longer hold.
  ctx.settling_records = true;
  for (UnsettledRecord& r : ctx.unsettled_records) {
    // A record whose warning the log did not take is no failure of its
    // own: it stays under way, and the warning is named among the records
    // the log lacks.
    if (r.reported || r.awaits_warning) continue;
    r.reported = true;
    try {
      (void)log_write_now(ctx, r.a010, r.a011, r.a012, kLogError, unsettled_record_head(r), r.reason, nullptr,
                          /*keep_lost_texts=*/false);
    } catch (...) {
      // log_write_now notes its own losses.
    }
  }
  ctx.settling_records = false;
}

std::string not_stood_text(std::string_view file_text, std::int32_t run, int found) {
  std::string text(file_text);
  if (run >= 0) {
    text.append(kNotStoodHead).append(std::to_string(run)).append(kNotStoodMiddle);
  } else {
    // -1 stands in L000 of the records a run wrote after a failure: it
    // names no run.
    text.append(kNotStoodWithoutRun);
  }
  text.append(std::to_string(found)).append(kNotStoodTail);
  return text;
}

std::string unsettled_record_head(const UnsettledRecord& r) {
  std::string text;
  switch (r.aim) {
    case Aim::usual_text:
      text.append(kRecordHead).append(r.held).append(kNotRewrittenMiddle).append(r.usual).append(kNotRewrittenTail);
      break;
    case Aim::rolled_back:
      // Named by its step, or without one by what the log holds.
      text.append(is_committing(r.held) ? kClosingKeptHead : kStepKeptHead)
          .append(r.a012.empty() ? r.held : r.a012)
          .append(kClosingKeptTail);
      break;
    case Aim::not_made:
      text.append(kBackupKeptHead).append(r.a011).append(kBackupKeptTail);
      break;
    case Aim::committed:
      text.append(kRecordHead).append(r.held).append(kNotTakenBackTail);
      break;
  }
  return text;
}

std::string unsettled_records_text(const RunContext& ctx) {
  std::string text;
  for (const UnsettledRecord& r : ctx.unsettled_records) {
    if (r.awaits_warning) continue;
    if (!text.empty()) text += '\n';
    text += unsettled_record_head(r);
    text += ' ';
    text += r.reason.empty() ? std::string_view("unknown error") : std::string_view(r.reason);
    text += " (";
    text += r.a010;
    text += ')';
  }
  return text;
}

// --- records that earlier runs left ---------------------------------------------

void settle_left_records(RunContext& ctx, const KindDescription& kind, const std::string& path,
                         std::optional<int> stored) noexcept {
  // Right after the frame has read the version, before it writes anything.
  expect_upgrade_state(ctx, {UpgradeState::opened});
  try {
    read_left_records(ctx);
    std::vector<LeftRecord>& left = ctx.left_records.records;
    for (std::size_t i = 0; i < left.size();) {
      std::optional<UnsettledRecord> u;
      // Only a whole path names one file for sure: a relative one (as an
      // older run may have written it) may name another file from another
      // folder, so its record is settled by nobody.
      if (left[i].a010 == path && !path.empty() && path.front() == '/') {
        u = settlement(ctx, kind, path, stored, left[i]);
      }
      if (!u) {
        ++i;
        continue;
      }
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
      if (!settle(ctx, *u)) {
        keep_unsettled_record(ctx, LogKey{u->run, u->seq}, u->aim, u->a010, u->a011, u->a012, u->held, u->usual,
                              u->reason);
      }
    }
  } catch (...) {
    // What is left stays as written.
  }
}

}  // namespace zq::rc
