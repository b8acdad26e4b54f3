#include "platform/db/password.h"

#include <gtest/gtest.h>

#include <string>

namespace zq::db {
namespace {

TEST(PasswordVerifier, ChecksOnlyTheSamePassword) {
  std::string v = make_password_verifier("Kanji漢字-pw");
  EXPECT_TRUE(check_password("Kanji漢字-pw", v));
  EXPECT_FALSE(check_password("kanji漢字-pw", v));  // case matters
  EXPECT_FALSE(check_password("Kanji漢字-pw ", v));
  EXPECT_FALSE(check_password("", v));
  EXPECT_EQ(v.find("Kanji"), std::string::npos);

  std::string empty = make_password_verifier("");
  EXPECT_TRUE(check_password("", empty));
  EXPECT_FALSE(check_password(" ", empty));
}

TEST(PasswordVerifier, SaltsEachVerifier) {
  std::string a = make_password_verifier("same");
  std::string b = make_password_verifier("same");
  EXPECT_NE(a, b);
  EXPECT_TRUE(check_password("same", a));
  EXPECT_TRUE(check_password("same", b));
}

TEST(PasswordVerifier, MalformedOrAlteredVerifiersMatchNothing) {
  std::string good = make_password_verifier("pw");
  std::string altered = good;
  altered.back() = altered.back() == '0' ? '1' : '0';
  const std::string cases[] = {
      "",
      "pw",
      altered,
      "md5$1000$00$00",
      "pbkdf2-sha256$0$0011$0011",
      "pbkdf2-sha256$99999999999$0011$0011",
      "pbkdf2-sha256$1000$zz$0011",
      "pbkdf2-sha256$1000$0011$",
      "pbkdf2-sha256$1000$0011$0011$",
  };
  for (const std::string& v : cases) EXPECT_FALSE(check_password("pw", v)) << v;
}

}  // namespace
}  // namespace zq::db
