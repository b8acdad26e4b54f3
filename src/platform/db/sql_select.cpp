/*
 * Turns one restricted SELECT statement into a SelectQuery. tokenize splits the text into tokens
 * that always end with an End token. Parser then walks them by recursive descent through or_expr,
 * and_expr, not_expr, comparison and operand, resolving the table and its fields through the
 * Connection. Each literal is converted to the type of the field it is compared with and stored in
 * params, so where_sql holds only quoted field names, operators, parentheses and ?N placeholders.
 * parse_select rethrows any syntax error together with the start of the statement.
 */
#include "platform/db/sql_select.h"

#include "platform/db/error.h"
#include "platform/db/value_text.h"

namespace zq::db::detail {

namespace {

enum class Tok { Ident, Number, String, Date, Punct, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;
};

// The reason alone; parse_select adds the statement.
[[noreturn]] void syntax(const std::string& why) { throw Error(err::kSyntaxError, why); }

// The start of a statement, for a description (cut between characters).
std::string statement_head(const std::string& sql) {
  constexpr std::size_t kMax = 120;
  if (sql.size() <= kMax) return sql;
  // Steps back over UTF-8 continuation bytes so the cut lands on the start of a character; with a
  // three-byte character at bytes 118 to 120, n goes from 120 to 118 and 118 bytes are kept.
  std::size_t n = kMax;
  while (n > 0 && (static_cast<unsigned char>(sql[n]) & 0xC0) == 0x80) --n;
  return sql.substr(0, n) + "...";
}

bool ident_start(char c) {
  // Any byte of 0x80 or above starts or continues a name, so a name written in UTF-8 is read
  // whole.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (ident_start(c)) {
      std::size_t j = i;
      while (j < s.size() && ident_char(s[j])) ++j;
      out.push_back({Tok::Ident, s.substr(i, j - i)});
      i = j;
    } else if (c == '[') {
      const std::size_t j = s.find(']', i + 1);
      // The bracketed name runs to the first ']' and is taken verbatim, spaces included; '[]' with
      // nothing inside is refused.
      if (j == std::string::npos || j == i + 1) syntax("角かっこが閉じていません");
      out.push_back({Tok::Ident, s.substr(i + 1, j - i - 1)});
      i = j + 1;
    } else if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
      std::size_t j = i;
      while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == '.')) ++j;
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        ++j;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      }
      out.push_back({Tok::Number, s.substr(i, j - i)});
      i = j;
    } else if (c == '"' || c == '\'') {
      std::string text;
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) syntax("文字列が閉じていません");
        if (s[j] == c) {
          if (j + 1 < s.size() && s[j + 1] == c) {
            text += c;
            ++j;
            continue;
          }
          break;
        }
        text += s[j];
      }
      out.push_back({Tok::String, text});
      i = j + 1;
    } else if (c == '#') {
      // The text between the two #s is kept raw; parse_date in operand checks it.
      const std::size_t j = s.find('#', i + 1);
      if (j == std::string::npos) syntax("日付が閉じていません");
      out.push_back({Tok::Date, s.substr(i + 1, j - i - 1)});
      i = j + 1;
    } else if (c == '<' || c == '>') {
      std::string op(1, c);
      // Reads <=, >= and <> as one token; '>' followed by '<' stays two tokens.
      if (i + 1 < s.size() && (s[i + 1] == '=' || (c == '<' && s[i + 1] == '>'))) op += s[i + 1];
      out.push_back({Tok::Punct, op});
      i += op.size();
    } else if (c == '(' || c == ')' || c == '.' || c == '*' || c == ';' || c == '=' || c == '-' || c == '+') {
      out.push_back({Tok::Punct, std::string(1, c)});
      ++i;
    } else {
      syntax(std::string("使用できない文字 '") + c + "'");
    }
  }
  // Because End is always last, peek and next can run at the end of the statement without a bounds
  // check.
  out.push_back({Tok::End, ""});
  return out;
}

class Parser {
 public:
  Parser(std::vector<Token> toks, Connection& c) : t_(std::move(toks)), c_(c) {}

  SelectQuery parse() {
    keyword("SELECT");
    const Token first = next();
    // After SELECT comes either * or a table name followed by .*.
    if (first.kind == Tok::Punct && first.text == "*") {
      // SELECT * FROM t
    } else if (first.kind == Tok::Ident) {
      punct(".");
      punct("*");
    } else {
      syntax("1 つのテーブルの全フィールドの選択が必要です");
    }
    keyword("FROM");
    const Token table = next();
    if (table.kind != Tok::Ident) syntax("テーブル名が必要です");
    // A qualified selection must name the table given after FROM, so SELECT A.* FROM B is refused.
    if (first.kind == Tok::Ident && !name_equals(first.text, table.text)) syntax("選択と FROM のテーブルが異なります");
    q_.table = c_.find_table(table.text);
    if (!q_.table) {
      throw jet_error(err::kTableNotFoundSql, {table.text, "データベース '" + c_.path() + "'"});
    }
    table_name_ = table.text;
    if (is_keyword(peek(), "WHERE")) {
      next();
      q_.where_sql = or_expr();
    }
    // One trailing semicolon is allowed; anything after it is refused.
    if (peek().kind == Tok::Punct && peek().text == ";") next();
    if (peek().kind != Tok::End) syntax("ステートメントの後に余分な文字があります");
    return std::move(q_);
  }

 private:
  const Token& peek() const { return t_[pos_]; }
  Token next() {
    Token t = t_[pos_];
    // next never moves past End, so reading beyond the statement keeps returning End and the
    // expectation fails as a syntax error.
    if (pos_ + 1 < t_.size()) ++pos_;
    return t;
  }
  static bool is_keyword(const Token& t, const char* kw) { return t.kind == Tok::Ident && name_equals(t.text, kw); }
  void keyword(const char* kw) {
    if (!is_keyword(next(), kw)) syntax(std::string(kw) + " が必要です");
  }
  void punct(const char* p) {
    const Token t = next();
    if (t.kind != Tok::Punct || t.text != p) syntax(std::string("'") + p + "' が必要です");
  }

  // While the right operand of OR or AND is read, SQLite's parser holds the
  // left operand and the operator (two entries); each NOT and each opening
  // parenthesis holds one more. The count of those entries, not the mere
  // number of levels, is what may not outgrow SQLite's parser stack:
  // "a OR b AND NOT (" holds five for one parenthesis.
  std::string or_expr() {
    std::string s = and_expr();
    while (is_keyword(peek(), "OR")) {
      next();
      // The Nest lives only while the right operand is read, so a OR b OR c holds two entries at a
      // time, not four.
      Nest nest(pending_, 2);
      s += " OR " + and_expr();
    }
    return s;
  }
  std::string and_expr() {
    std::string s = not_expr();
    while (is_keyword(peek(), "AND")) {
      next();
      Nest nest(pending_, 2);
      s += " AND " + not_expr();
    }
    return s;
  }
  // The conditions of the upgrades nest a few levels; a deep nesting is
  // refused before it can exhaust this parser's stack or SQLite's.
  std::string not_expr() {
    if (is_keyword(peek(), "NOT")) {
      next();
      Nest nest(pending_, 1);
      return "NOT " + not_expr();
    }
    if (peek().kind == Tok::Punct && peek().text == "(") {
      next();
      // Each level of NOT or parentheses passes through a Nest, which also bounds the depth of
      // this parser's own recursion.
      Nest nest(pending_, 1);
      std::string s(1, '(');
      s += or_expr();
      s += ')';
      punct(")");
      return s;
    }
    return comparison();
  }

  // Counts `entries` as pending while the nested part is read.
  struct Nest {
    // With kMaxPending at 80, eighty nested parentheses fit and the 81st is refused; the
    // destructor lowers the count again even when a syntax error unwinds the parse.
    Nest(int& pending, int entries) : pending_(pending), entries_(entries) {
      if (pending_ + entries_ > kMaxPending) syntax("条件の入れ子が深すぎます");
      pending_ += entries_;
    }
    ~Nest() { pending_ -= entries_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    int& pending_;
    int entries_;
  };

  struct Operand {
    int field = -1;  // position, or -1 for a literal
    Value literal;
  };

  Operand operand() {
    Token t = next();
    if (t.kind == Tok::Ident) {
      // These three words become literals instead of field names.
      if (is_keyword(t, "True")) return {-1, Value(true)};
      if (is_keyword(t, "False")) return {-1, Value(false)};
      if (is_keyword(t, "Null")) return {-1, Value()};
      std::string name = t.text;
      if (peek().kind == Tok::Punct && peek().text == ".") {
        // A qualifier must match the table name as written after FROM.
        if (!name_equals(name, table_name_)) syntax("ほかのテーブルのフィールドです");
        next();
        const Token f = next();
        if (f.kind != Tok::Ident) syntax("フィールド名が必要です");
        name = f.text;
      }
      const int p = q_.table->field_pos(name);
      // An unknown field raises the missing-parameter error, naming one parameter and the field.
      if (p < 0) throw jet_error(err::kTooFewParameters, {"1", "'" + name + "'"});
      return {p, Value()};
    }
    bool negative = false;
    // A sign is accepted only right before a number and is folded into its text, so the tokens -
    // and 5 give -5.
    if (t.kind == Tok::Punct && (t.text == "-" || t.text == "+")) {
      negative = t.text == "-";
      t = next();
      if (t.kind != Tok::Number) syntax("符号の後に数値が必要です");
    }
    if (t.kind == Tok::Number) {
      auto n = parse_number((negative ? "-" : "") + t.text);
      if (!n) syntax("数値の形式が正しくありません");
      // Integer forms become a long long Value, all others a double.
      return {-1, n->is_integer ? Value(static_cast<long long>(n->i)) : Value(n->d)};
    }
    if (t.kind == Tok::String) return {-1, Value(t.text)};
    if (t.kind == Tok::Date) {
      auto d = parse_date(t.text);
      if (!d) syntax("日付の形式が正しくありません");
      return {-1, Value::date(*d)};
    }
    syntax("フィールドまたは値が必要です");
  }

  std::string render(const Operand& o, const Operand& other) {
    if (o.field >= 0) return quote_ident(q_.table->def.fields[static_cast<std::size_t>(o.field)].name);
    Value v = o.literal;
    // A literal compared with a field takes that field's type, with Text converted as Memo; Null
    // is bound unconverted.
    if (other.field >= 0 && !v.is_null()) {
      const Field& f = q_.table->def.fields[static_cast<std::size_t>(other.field)];
      try {
        v = convert_for_field(v, f.type == DataType::Text ? DataType::Memo : f.type, 0);
      } catch (const Error&) {
        throw jet_error(err::kCriteriaMismatch, {"フィールド '" + f.name + "'"});
      }
    }
    q_.params.push_back(std::move(v));
    // The placeholder number is the count after the push, so ?N points at params[N-1]; in I000 =
    // 10 AND L011 < 0 the 10 becomes ?1 and the 0 becomes ?2.
    return std::string(1, '?').append(std::to_string(q_.params.size()));
  }

  std::string comparison() {
    const Operand lhs = operand();
    if (is_keyword(peek(), "IS")) {
      next();
      bool negate = false;
      if (is_keyword(peek(), "NOT")) {
        next();
        negate = true;
      }
      keyword("NULL");
      if (lhs.field < 0) syntax("IS NULL にはフィールドが必要です");
      // lhs is a field here, so render returns only its quoted name and binds nothing.
      return render(lhs, {}) + (negate ? " IS NOT NULL" : " IS NULL");
    }
    const Token op = next();
    static const char* kOps[] = {"=", "<>", "<", "<=", ">", ">="};
    bool known = false;
    for (const char* k : kOps) known = known || (op.kind == Tok::Punct && op.text == k);
    if (!known) syntax("比較演算子が必要です");
    const Operand rhs = operand();
    // At least one side must be a field; a field compared with a field binds no parameter.
    if (lhs.field < 0 && rhs.field < 0) syntax("比較にはフィールドが必要です");
    // Left is rendered before right so that placeholders are numbered in reading order.
    const std::string l = render(lhs, rhs);
    const std::string r = render(rhs, lhs);
    return l + " " + op.text + " " + r;
  }

  // SQLite's parser stack holds 100 entries; the statement around the
  // condition and its innermost comparison take up to about 15 of them.
  static constexpr int kMaxPending = 80;

  std::vector<Token> t_;
  std::size_t pos_ = 0;
  int pending_ = 0;
  Connection& c_;
  SelectQuery q_;
  std::string table_name_;
};

}  // namespace

SelectQuery parse_select(const std::string& sql, Connection& c) {
  try {
    return Parser(tokenize(sql), c).parse();
  } catch (const Error& e) {
    // Other errors, such as an unknown table or field, pass through unchanged; a syntax error is
    // rethrown with the head of the statement and its reason.
    if (e.number() != err::kSyntaxError) throw;
    throw jet_error(err::kSyntaxError, {statement_head(sql)}, e.description());
  }
}

}  // namespace zq::db::detail
