/*
 * Turns the default-value text kept in the catalog into a DefaultExpr, then gives the value for
 * each new row. Parsing happens once and only classifies the text. Date() and Now() keep no value
 * and read the local clock each time evaluate_default runs. Text that fits no form is kept as
 * Invalid and fails only when a row needs it.
 */
#include "platform/db/defaults.h"

#include <ctime>

#include "platform/db/ascii.h"
#include "platform/db/error.h"
#include "platform/db/value_text.h"

namespace zq::db::detail {

namespace {

// A text between quotes q, with doubled quotes inside standing for one.
bool unquote(std::string_view s, char q, std::string& out) {
  // Both ends must be the quote q, so "x" and 'x' pass but "x' does not; an empty string or a
  // single quote character fails.
  if (s.size() < 2 || s.front() != q || s.back() != q) return false;
  out.clear();
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] == q) {
      // The i + 2 bound keeps the closing quote from pairing: in "a""b" the quotes at 2 and 3 give
      // one quote, making a"b.
      if (i + 2 < s.size() && s[i + 1] == q) {
        out += q;
        ++i;
        continue;
      }
      return false;  // a lone quote inside: not one literal
    }
    out += s[i];
  }
  return true;
}

std::tm local_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills this call's own tm instead of a shared static one.
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

DefaultExpr parse_default(std::string_view text) {
  DefaultExpr d;
  d.text = std::string(text);
  std::string_view s = trim(text);
  if (!s.empty() && s.front() == '=') s = trim(s.substr(1));
  if (s.empty()) return d;  // no default
  std::string str;
  // Quotes are tried before numbers, so '12' stays the text 12 and not the number.
  if (unquote(s, '"', str) || unquote(s, '\'', str)) {
    d.kind = DefaultExpr::Kind::Literal;
    d.literal = Value(std::move(str));
  } else if (auto n = parse_number(s)) {
    d.kind = DefaultExpr::Kind::Literal;
    d.literal = n->is_integer ? Value(static_cast<long long>(n->i)) : Value(n->d);
  } else if (ascii_iequals(s, "True") || ascii_iequals(s, "Yes") || ascii_iequals(s, "On")) {
    d.kind = DefaultExpr::Kind::Literal;
    d.literal = Value(true);
  } else if (ascii_iequals(s, "False") || ascii_iequals(s, "No") || ascii_iequals(s, "Off")) {
    d.kind = DefaultExpr::Kind::Literal;
    d.literal = Value(false);
  } else if (ascii_iequals(s, "Null")) {
    d.kind = DefaultExpr::Kind::None;
  } else if (ascii_iequals(s, "Date()")) {
    d.kind = DefaultExpr::Kind::Today;
  } else if (ascii_iequals(s, "Now()")) {
    d.kind = DefaultExpr::Kind::Now;
  } else if (s.size() > 2 && s.front() == '#' && s.back() == '#' && parse_date(s.substr(1, s.size() - 2))) {
    d.kind = DefaultExpr::Kind::Literal;
    d.literal = Value::date(*parse_date(s.substr(1, s.size() - 2)));
  } else {
    d.kind = DefaultExpr::Kind::Invalid;
  }
  return d;
}

Value evaluate_default(const DefaultExpr& d) {
  switch (d.kind) {
    case DefaultExpr::Kind::None: return Value();
    case DefaultExpr::Kind::Literal: return d.literal;
    case DefaultExpr::Kind::Today: return Value::date(today_serial());
    case DefaultExpr::Kind::Now: return Value::date(now_serial());
    case DefaultExpr::Kind::Invalid: break;
  }
  // Only Invalid gets here, and the error quotes the expression as it was written.
  throw jet_error(err::kSyntaxError, {d.text});
}

double today_serial() {
  const std::tm tm = local_now();
  return date_serial(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

double now_serial() {
  const std::tm tm = local_now();
  return date_serial(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace zq::db::detail
