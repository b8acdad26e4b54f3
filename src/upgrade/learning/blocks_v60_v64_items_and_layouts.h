// Steps 60 to 64 of the learning upgrade: new sheet items in the E230/E250
// layouts, sheet defaults reloaded with the grid column order of E400, new
// columns of the T000 sheet layout and two INI_E210 settings.
#pragma once

namespace zq::rc {
class UpgradeContext;
}  // namespace zq::rc

namespace zq::learning {

// Step 60: items 14, 17 and 18 inserted into ("E230_ss", 21) and
// ("E250_ss", 21) at every level; the items above move up, 37 to 39 go.
void insert_e230_e250_items_14_17_18(rc::UpgradeContext& u);
// Step 61: (0, "E250_ss", 50) and (0, "E250_ss", 51) reloaded; grid column
// 25 of E400 to the sixth place where the grid still has its first order.
void reload_e250_layouts_and_order_e400_grid(rc::UpgradeContext& u);
// Step 62: (0, "E190_ss", 0) reloaded.
void reload_e190_layout(rc::UpgradeContext& u);
// Step 63: (0, "T000_ss", 30) reloaded; the user's copies renumbered to the
// eight new columns.
void add_t000_layout_columns(rc::UpgradeContext& u);
// Step 64: INI_E210 items 28 and 29 where missing.
void add_e210_items_28_29(rc::UpgradeContext& u);

}  // namespace zq::learning
