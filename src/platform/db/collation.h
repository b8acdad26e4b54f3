// Jet's text order. Character by character: control characters (CR first of
// the printable-free ones, by code) < space < ASCII punctuation and symbols <
// digits < letters < every other character by code point. ASCII letters
// compare without case, so "abc" and "ABC" are equal keys. A text that is a
// prefix of another sorts first. Null sorts below every text; callers that
// hold Nulls test for them before calling.
//
// Every index and ordered read of the database layer uses this order (it is
// registered with SQLite as the collation "JET"); listings the program sorts
// itself use it too. Exact, case-sensitive comparisons of names and labels do
// not belong here.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace zq::db {

// <0, 0 or >0 as `a` sorts before, with or after `b`.
int jet_compare(std::string_view a, std::string_view b);

// Appends to `out` the text with its ASCII letters in lower case: two texts
// compare equal (jet_compare 0) exactly when these are the same bytes, so
// that texts can be hashed by Jet's equality. (Only ASCII letters compare
// without case, and they are single bytes that never stand inside a longer
// character, a malformed one included.)
void append_jet_equality_key(std::string_view text, std::string& out);

// True when a sorts strictly before b; for std::sort and ordered containers.
struct JetLess {
  bool operator()(std::string_view a, std::string_view b) const { return jet_compare(a, b) < 0; }
};

// Name of the SQLite collation.
inline constexpr const char* kJetCollation = "JET";

// Registers the collation on a connection; returns SQLite's result code.
int register_jet_collation(sqlite3* db);

}  // namespace zq::db
