/*
 * Checks which characters JsonWriter's quote escapes, how doubles are printed, and that nested
 * output is compact and kept in call order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/writer.h"

namespace tolvo::json {
namespace {

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControls) {
  EXPECT_EQ(quote("a\"b\\c/d"), R"("a\"b\\c/d")");
  EXPECT_EQ(quote("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  EXPECT_EQ(quote(std::string("\x01\x1f\x00", 3)), R"("\u0001\u001f\u0000")");
  EXPECT_EQ(quote("총무팀 \x7f"), "\"총무팀 \x7f\"");
}

TEST(JsonWriter, NumbersKeepTheirShortestForm) {
  struct {
    double in;
    const char* out;
  } cases[] = {{50.0, "50.0"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e21, "1e+21"}, {0.0, "0.0"}};
  for (const auto& c : cases) {
    JsonWriter w;
    w.value(c.in);
    EXPECT_EQ(w.str(), c.out);
  }
  JsonWriter w;
  // NaN and infinity have no JSON form, so each is written as null.
  w.begin_array().value(std::nan("")).value(std::numeric_limits<double>::infinity()).end_array();
  EXPECT_EQ(w.str(), "[null,null]");
}

TEST(JsonWriter, ObjectsAndArraysAreCompactInCallerOrder) {
  JsonWriter w;
  w.begin_object();
  w.key("z").value(std::int64_t{-1});
  w.key("a").begin_array().value(true).null().value(std::vector<std::string>{}).end_array();
  // An empty optional writes null, like the explicit null() in the array.
  w.key("m").value(std::optional<std::string>{});
  w.key("n").value(std::uint64_t{18446744073709551615ULL});
  w.end_object();
  EXPECT_EQ(w.str(), R"({"z":-1,"a":[true,null,[]],"m":null,"n":18446744073709551615})");
}

}  // namespace
}  // namespace tolvo::json
