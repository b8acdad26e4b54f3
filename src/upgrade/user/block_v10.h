// The parts of block v<10 of the user first stage: numeric names enclosed in
// the formula texts of the T250 and T260 families, and the T286 rows made for
// the report forms of code "2010".
#pragma once

#include <string>
#include <string_view>

#include "runcontrol/frame/frame.h"

namespace zq::user {

// Marks that enclose a name in a formula text (halfwidth corner brackets).
inline constexpr std::string_view kNameOpen = "｢";
inline constexpr std::string_view kNameClose = "｣";

// `text` with every occurrence of `name` that stands as a whole token
// enclosed in kNameOpen and kNameClose. Occurrences are taken from left to
// right without overlapping. A token starts at the start of the text or
// after " ", "(" or ","; it ends at the end of the text or before " ", ")"
// or ","; a character of the previous occurrence is no separator. `changed`
// tells whether a mark was inserted. An empty name changes nothing.
std::string enclose_name(std::string_view text, std::string_view name, bool& changed);

// True for the names the formula texts can hold as numbers: an optional
// sign, then digits with at most one decimal point (at least one digit).
bool numeric_name(std::string_view text);

// Encloses `name` in `field` of the current row of recordset slot `slot`,
// writing the row only when a mark was inserted. A Null field changes
// nothing. A text that no longer fits its field ends the stage with an error
// naming the table, the row's key and the field.
void bracket_name_refs(rc::UpgradeContext& u, int slot, std::string_view field, std::string_view name);

// The pass of the driving table `T254` or `T264` over its family ("T250",
// "T251", "T252" or "T260", "T262"): every numeric name of the "2" table's
// rows of kinds -11 and -12 enclosed in the formula texts of its code. A
// family that lacks a member is passed over.
void enclose_family_names(rc::UpgradeContext& u, const std::string& driving_table);

// One T286 row (group L000 0, L002 2010, L004 1) for every report form of
// T284 whose code A010 is "2010", numbered after the user's rows.
void derive_form_name_rows(rc::UpgradeContext& u);

}  // namespace zq::user
