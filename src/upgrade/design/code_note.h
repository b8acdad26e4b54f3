// The code part of a document line's text A016: "ｺｰﾄﾞ=" followed by a code
// and ";". Lines once kept their unit-price-table code inside the text; the
// key=value text M900 holds it now.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace zq::design
