// Step 66: values of sheet-layout settings reworked. The blocks run in this
// order, each over all its groups: the E200 width setting (only where the
// installation serves prefecture "1014"), the rotations of E200_ss items
// 16 to 18 and 30 to 34, the rebuild of E200_ss items 38 to 44 of the
// sub-kinds ending in 11 and 31, and the rotations of E230_ss/E250_ss items
// 13, 14 and 17 to 20. No block writes a row that another reads, so the
// order does not change the result.
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/db/recordset.h"
#include "platform/env/env.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/run_context.h"
#include "upgrade/learning/settings_step.h"
#include "upgrade/learning/blocks_v65_v67.h"

namespace zq::learning {

namespace {

constexpr std::string_view kE200Sheet = "E200_ss";

// Sheet variants: offsets 0, 1000, ... 10000 (the outer loop) over a list of
// bases.
constexpr int kVariantStep = 1000;
constexpr int kLastVariant = 10000;

bool is_category3(int category) {
  return category == 3 || category == 9 || category == 15 || category == 18;
}

// The current row's value with a Null read as an empty text.
std::string value_text(const db::Recordset& rs) {
  const db::Value v = rs.get("M010");
  return v.is_null() ? std::string() : v.to_text();
}

// The value of (level, g, item), or "" when the row is absent or Null.
std::string read_item(SettingsTable& t, int level, const Group& g, std::string_view item) {
  return t.find(level, g, item) ? value_text(t.rows()) : std::string();
}

// (level, g, item) := value, the row added (B000 0, empty caption) when
// absent.
void write_item(SettingsTable& t, int level, const Group& g, std::string_view item,
                std::string_view value) {
  if (!t.find(level, g, item)) {
    add_row(t, level, g, item, value, "", /*flag_zero=*/true);
    return;
  }
  db::Recordset& rs = t.rows();
  rs.edit();
  rs.set("M010", db::Value(value));
  rs.update();
}

bool positive(std::string_view value) { return leading_number(value) > 0; }

// --- width -------------------------------------------------------------------

void set_wide_sheet_width(SettingsTable& t) {
  set_item_value(t, kAllLevels, Group{"E200", -1}, "VSE.1.Width", "1950");
}

// --- rotations ---------------------------------------------------------------

void rotate_e200_variants(SettingsTable& t, std::initializer_list<int> bases, int first, int last) {
  for (int offset = 0; offset <= kLastVariant; offset += kVariantStep) {
    for (int base : bases) rotate_values(t, Group{std::string(kE200Sheet), offset + base}, first, last);
  }
}

void rotate_cost_sheets(SettingsTable& t, int sub_kind, int first, int last) {
  for (const char* section : {"E230_ss", "E250_ss"}) rotate_values(t, Group{section, sub_kind}, first, last);
}

// --- columns 38 to 44 --------------------------------------------------------

constexpr int kFirstColumn = 38;
constexpr int kLastColumn = 44;
using Columns = std::array<std::string, kLastColumn - kFirstColumn + 1>;

constexpr std::string_view kWideValue = "960";

Columns read_columns(SettingsTable& t, int level, const Group& g) {
  Columns out;
  for (int k = kFirstColumn; k <= kLastColumn; ++k) out[k - kFirstColumn] = read_item(t, level, g, item_key(k));
  return out;
}

// Items 11 and 13 to 19 of (level, g) limited to 1000 and 4500. A Null value
// cannot be compared and fails the step.
void cap_columns(SettingsTable& t, int level, const Group& g) {
  auto cap = [&t, level, &g](int item, double limit, std::string_view capped) {
    if (!t.find(level, g, item_key(item))) return;
    db::Recordset& rs = t.rows();
    const db::Value v = rs.get("M010");
    if (v.is_null()) throw_not_a_number(rs, "M010", v);
    if (leading_number(v.to_text()) <= limit) return;
    rs.edit();
    rs.set("M010", db::Value(capped));
    rs.update();
  };
  cap(11, 1000, "1000");
  for (int item = 13; item <= 19; ++item) cap(item, 4500, "4500");
}

// Levels 0 and 1: items 38 to 44 of the target rebuilt from the partner's
// at the same level. Returns whether the caps apply (item 44 became "960").
bool rebuild_from_partner(SettingsTable& t, int level, const Group& target, const Group& partner,
                          bool wide) {
  if (!t.has_group(level, target)) return false;
  const Columns src = read_columns(t, level, partner);
  bool capped = false;
  for (int k = kFirstColumn; k <= kLastColumn; ++k) {
    const std::string& s = src[k - kFirstColumn];
    std::string value = "0";
    if (wide && (k == kFirstColumn || k == kLastColumn)) {
      if (positive(s)) {
        value = kWideValue;
        if (k == kLastColumn) capped = true;
      } else if (!s.empty()) {
        value = s;
      }
    }
    write_item(t, level, target, item_key(k), value);
  }
  return capped;
}

// Level 2: items 38 to 44 copied from the nearest lower level that has the
// group (as just rebuilt), "0" where that gives nothing.
void copy_to_user_level(SettingsTable& t, const Group& target, bool wide) {
  if (!t.has_group(kUserLevel, target)) return;
  Columns low;
  for (int level : {1, 0}) {
    if (t.has_group(level, target)) {
      low = read_columns(t, level, target);
      break;
    }
  }
  for (int k = kFirstColumn; k <= kLastColumn; ++k) {
    const std::string& v = low[k - kFirstColumn];
    write_item(t, kUserLevel, target, item_key(k), v.empty() ? "0" : v);
  }
  if (wide && positive(low.back())) cap_columns(t, kUserLevel, target);
}

void rebuild_columns_38_to_44(SettingsTable& t, bool wide) {
  for (int offset = 0; offset <= kLastVariant; offset += kVariantStep) {
    for (int hundreds = 0; hundreds <= 200; hundreds += 100) {
      const int base = offset + hundreds;
      const Group partner{std::string(kE200Sheet), base + 21};
      const Group targets[] = {{std::string(kE200Sheet), base + 11}, {std::string(kE200Sheet), base + 31}};
      for (const Group& g : targets) rebuild_from_partner(t, 0, g, partner, wide);
      for (const Group& g : targets) {
        if (rebuild_from_partner(t, 1, g, partner, wide)) cap_columns(t, 1, g);
      }
      for (const Group& g : targets) copy_to_user_level(t, g, wide);
    }
  }
}

}  // namespace

double leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  auto digits = [&text, &i] {
    const std::size_t from = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i - from;
  };
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return 0;
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() > 0) end = i;
  }
  return std::strtod(std::string(text.substr(start, end - start)).c_str(), nullptr);
}

bool serves_prefecture(rc::RunContext& ctx, std::string_view code) {
  if (is_category3(ctx.gintkub)) return false;
  const std::string codes = ctx.env.get_setting(ctx.app_name(), "INI", "対応県コード");
  return codes.find("\r" + std::string(code) + "\r") != std::string::npos;
}

void rework_sheet_values(rc::UpgradeContext& u) {
  run_settings_step(u, {66, "初期値、設定値 更新中", std::nullopt}, [](SettingsTable& t) {
    const bool wide = serves_prefecture(t.ctx(), kWidePrefecture);
    if (wide) set_wide_sheet_width(t);
    rotate_e200_variants(t, {10, 20, 110, 120, 210, 220}, 16, 18);
    rotate_e200_variants(t, {11, 21, 31, 111, 121, 131, 211, 221, 231}, 30, 34);
    rebuild_columns_38_to_44(t, wide);
    rotate_cost_sheets(t, 20, 13, 14);
    rotate_cost_sheets(t, 21, 17, 20);
  });
}

}  // namespace zq::learning
