// The code part of a document line's text A016: "ｺｰﾄﾞ=" followed by a code
// and ";". Lines once kept their unit-price-table code inside the text; the
// key=value text M900 holds it now.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/schema.h"

namespace zq::design {

struct CodeNote {
  std::string m900;  // CR, then ";" + code part + ";" when there is one
  std::string a016;  // the text without the code part
};

// Splits a line text (trailing blanks removed first):
//  - the code part runs from the first "ｺｰﾄﾞ=" up to (not including) the
//    next ";"; without a ";" it runs to the end of the text, so the code is
//    never lost;
//  - the text loses only the code part and its closing ";", keeping all
//    that stood before and after it ("abc;ｺｰﾄﾞ=1;def" -> "abc;def",
//    "abcｺｰﾄﾞ=1;" -> "abc"); a ";" right before the code goes with it when
//    nothing follows the code ("abc;ｺｰﾄﾞ=1;" -> "abc");
//  - a text without "ｺｰﾄﾞ=" stays as it is and M900 is a CR alone.
CodeNote split_code_note(std::string_view a016);

// `m900` with its first CR replaced by the separator ";=;" (unchanged
// without a CR).
std::string separated_note(std::string m900);

// What block v<2 hands on to block v<6 of the same upgrade (in its
// handed_on) when it wrote every line's M900 with the separator already in
// place: `lines` is T040 as it stood after block v<2, when every line kept
// the rules an update checks on a whole line.
struct SeparatedNotes {
  db::TableDef lines;
};

}  // namespace zq::design
