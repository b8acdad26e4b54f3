// The places of the step procedures: version-gated steps on one table of the
// other-settings database, in program order. Most are plain group refreshes
// and are rows of a table; the others are small functions of their own.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runcontrol/frame/frame.h"
#include "runcontrol/ops/template_suffix.h"
#include "upgrade/other/settings_groups.h"

namespace zq::other {

// The table at hand of a step procedure's walk: A011 of its records and of
// the error record of a failure.
struct Step {
  rc::UpgradeContext& u;
  const std::string& table;
};

// Which version rows a place runs for.
enum class Labels {
  own,    // only the installation's own database, labelled "その他"
  every,  // also the export sets
};

struct Place {
  int place;      // its number in program order within its procedure
  int threshold;  // runs while the stored version is below it
  Labels labels;
  // A plain group refresh: its groups (in the order handled), match and
  // variant rule.
  std::vector<std::string_view> groups;
  GroupMatch match = GroupMatch::exact;
  rc::SuffixRule rule = rc::SuffixRule::r0;
  std::string_view caption;  // step line before the place opens anything; empty: none
  int record = 0;            // "更新=" number of its record; 0: no record
  std::string_view brackets; // bracketed part of the record's message
  // A place that is not a plain refresh.
  void (*run)(Step&, const Place&) = nullptr;
};

// Runs the places that are due, in order: a place runs when the label allows
// it and the stored version (read afresh) is below its threshold.
void run_places(Step& step, std::span<const Place> places);

// A plain group refresh of T400 as the row describes it.
void refresh_groups(Step& step, const Place& p);

// The record of a place on T400: A012 "更新=" + number, M010
// "zqその他.mdb T400 " + brackets + "を更新しました。".
void settings_record(Step& step, int number, std::string_view brackets);

// Sets the step line when the place has a caption.
void show_caption(Step& step, const Place& p);

// A record of a place: A012 "更新=" + number, M010 as given.
void place_record(Step& step, int number, std::string_view m010);

// The places of data_update_e_sub01 on T400.
std::span<const Place> settings_places();
// The places of data_update_e_sub02 on T400.
std::span<const Place> further_settings_places();
// The places of data_update_e_sub03: on the unit table T410, on T440, and on
// each of T430 and T436.
std::span<const Place> unit_table_places();
std::span<const Place> t440_places();
std::span<const Place> product_table_places();

}  // namespace zq::other
