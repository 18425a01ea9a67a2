// The argument records read from parsed JSON: object and array forms, types, ranges and
// missing fields, with the exact messages the page receives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "domain/requests.h"
#include "support/requests.h"

namespace tolvo {
namespace {

// "" when the record reads, else the reader's message.
template <class T>
std::string read_message(const std::string& json_text, T* out = nullptr) {
  // The record is value-initialized, so fields the reader never reaches keep zero values. When out
  // is given it receives the record even on failure.
  T record{};
  auto err = decode(*json::Node::from_dom(nlohmann::json::parse(json_text)), record);
  if (out) *out = record;
  // decode answers an error value only on failure; its message is the exact text the page
  // receives.
  return err ? err->message : "";
}

// All twelve fields without the closing brace, so a case can either close it or append more keys
// first.
const char* kFullNew =
    R"({"item_name":"Desk","item_type":"가구","item_size":"","department_name":"총무팀",)"
    R"("is_new":true,"asset_code":"","inbound_quantity":3,"outbound_quantity":0,)"
    R"("outbound_to":"","photo_source_path":"","public_base_url":"","generate_qr":false)";

// One decoder case: its gtest name, the JSON text, and the expected message.
struct Case {
  const char* name;
  std::string json;
  std::string message;  // "" = reads
};
// Makes gtest print a failing case by its name instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NewRequestCases : public ::testing::TestWithParam<Case> {};

TEST_P(NewRequestCases, Reads) {
  EXPECT_EQ(read_message<NewInventoryRequest>(GetParam().json), GetParam().message);
}

// The cases show the reader's rules. Unknown keys are ignored, and keys match only in their exact
// case. The missing field reported is the first in field order, but a type error in a present key
// is reported before any missing field. nlohmann::json keeps object keys sorted, so keys reach the
// reader in byte order: the null asset_code is reported though it follows outbound_quantity in the
// text.
INSTANTIATE_TEST_SUITE_P(
    Decoder, NewRequestCases,
    ::testing::Values(
        Case{"full", std::string(kFullNew) + "}", ""},
        Case{"extra_key_ignored", std::string(kFullNew) + R"(,"memo":[1,{}]})", ""},
        Case{"other_case_key_is_absent",
             R"({"Item_Name":"x","item_type":"","item_size":"","department_name":"","is_new":true,)"
             R"("asset_code":"","inbound_quantity":1,"outbound_quantity":0,"outbound_to":"",)"
             R"("photo_source_path":"","public_base_url":"","generate_qr":true})",
             "missing field `item_name`"},
        Case{"missing_last_field",
             R"({"item_name":"x","item_type":"","item_size":"","department_name":"","is_new":true,)"
             R"("asset_code":"","inbound_quantity":1,"outbound_quantity":0,"outbound_to":"",)"
             R"("photo_source_path":"","public_base_url":""})",
             "missing field `generate_qr`"},
        Case{"first_missing_in_field_order", R"({"is_new":true})", "missing field `item_name`"},
        Case{"type_error_before_missing", R"({"asset_code":5})",
             "invalid type: integer `5`, expected a string"},
        Case{"keys_visited_in_byte_order", R"({"outbound_quantity":"x","asset_code":null})",
             "invalid type: null, expected a string"},
        Case{"float_for_i64", R"({"inbound_quantity":1.0})",
             "invalid type: floating point `1.0`, expected i64"},
        Case{"exponent_for_i64", R"({"inbound_quantity":1e2})",
             "invalid type: floating point `100.0`, expected i64"},
        Case{"above_i64", R"({"inbound_quantity":9223372036854775808})",
             "invalid value: integer `9223372036854775808`, expected i64"},
        Case{"string_for_bool", R"({"is_new":"true"})",
             "invalid type: string \"true\", expected a boolean"},
        Case{"number_for_bool", R"({"is_new":1})", "invalid type: integer `1`, expected a boolean"},
        Case{"sequence_for_string", R"({"item_name":[]})",
             "invalid type: sequence, expected a string"},
        Case{"map_for_string", R"({"item_name":{}})", "invalid type: map, expected a string"},
        Case{"whole_value_string", R"("req")",
             "invalid type: string \"req\", expected struct NewInventoryRequest"},
        Case{"whole_value_null", "null", "invalid type: null, expected struct NewInventoryRequest"},
        Case{"array_too_short", R"(["a","b"])",
             "invalid length 2, expected struct NewInventoryRequest with 12 elements"},
        Case{"array_full", R"(["a","b","","d",false,"",1,0,"","","",true])", ""},
        Case{"array_too_long", R"(["a","b","","d",false,"",1,0,"","","",true,1])",
             "invalid length 13, expected fewer elements in array"},
        Case{"array_type_error_in_position", R"(["a","b","","d",0])",
             "invalid type: integer `0`, expected a boolean"}),
    [](const auto& info) { return std::string(info.param.name); });

// Replaces the 20 characters of "inbound_quantity":3, quotes and colon included, with -3. The
// reader checks only the i64 type, not the sign.
TEST(Decoder, NegativeQuantityPassesTheReader) {
  NewInventoryRequest req;
  std::string text = kFullNew;
  text.replace(text.find("\"inbound_quantity\":3"), 20, "\"inbound_quantity\":-3");
  ASSERT_EQ(read_message<NewInventoryRequest>(text + "}", &req), "");
  EXPECT_EQ(req.inbound_quantity, -3);
  EXPECT_EQ(req.department_name, "총무팀");
  EXPECT_TRUE(req.is_new);
}

// The tests register through new_request_with, and the end-to-end suites through its copy
// newRequestWith: a request field that they lack fails them all with a bare "missing field".
TEST(Decoder, TheTestsRequestBuilderCarriesEveryField) {
  // new_request_with({}) builds a request with every field set to a value. If the record gains a
  // field the builder lacks, this test fails and its message names every place that must change.
  EXPECT_EQ(read_message<NewInventoryRequest>(testing::new_request_with({}).dump()), "")
      << "a new request field needs its value in new_request_with (tests/support/requests.h) and "
         "in newRequestWith (tests/e2e/harness.mjs), and the page must send it: "
         "NewInventoryRequest (page/src/types.ts), buildRequest (page/src/screens/EntryPage.tsx)";
}

// photo_source_path may be absent, and then reads as "", but an explicit null is refused. In the
// array form a fifth value completes the record and a sixth sets the photo path; the length
// message still counts six elements.
TEST(Decoder, UpdateRequestPhotoPathIsOptionalButNotNullable) {
  UpdateInventoryStateRequest req;
  const std::string base =
      R"({"qr_token":"t","department_name":"d","outbound_to":"","outbound_quantity":2,"note":"n")";
  ASSERT_EQ(read_message<UpdateInventoryStateRequest>(base + "}", &req), "");
  EXPECT_EQ(req.photo_source_path, "");
  EXPECT_EQ(req.outbound_quantity, 2);
  EXPECT_EQ(read_message<UpdateInventoryStateRequest>(base + R"(,"photo_source_path":null})"),
            "invalid type: null, expected a string");
  // Five values complete the array form; four do not.
  ASSERT_EQ(read_message<UpdateInventoryStateRequest>(R"(["t","d","",1,"n"])", &req), "");
  EXPECT_EQ(read_message<UpdateInventoryStateRequest>(R"(["t","d","",1])"),
            "invalid length 4, expected struct UpdateInventoryStateRequest with 6 elements");
  ASSERT_EQ(read_message<UpdateInventoryStateRequest>(R"(["t","d","",1,"n","p.jpg"])", &req), "");
  EXPECT_EQ(req.photo_source_path, "p.jpg");
}

// The array form takes exactly two values. The object form needs both keys.
TEST(Decoder, DisposeRequestArrayLengths) {
  DisposeInventoryRequest req;
  ASSERT_EQ(read_message<DisposeInventoryRequest>(R"(["tok","why"])", &req), "");
  EXPECT_EQ(req.qr_token, "tok");
  EXPECT_EQ(req.note, "why");
  EXPECT_EQ(read_message<DisposeInventoryRequest>(R"(["a","b","c"])"),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_message<DisposeInventoryRequest>(R"(["a"])"),
            "invalid length 1, expected struct DisposeInventoryRequest with 2 elements");
  EXPECT_EQ(read_message<DisposeInventoryRequest>(R"({"qr_token":"a"})"), "missing field `note`");
}

// Every filter field is an optional text: absent and null both leave it empty, while any other
// type is refused. The array form fills them in field order and needs all five.
TEST(Decoder, FilterFieldsAreOptionalTexts) {
  InventoryFilter f;
  ASSERT_EQ(read_message<InventoryFilter>("{}", &f), "");
  // Each field is an optional, so true means it holds a value.
  EXPECT_FALSE(f.search || f.department || f.item_type || f.status || f.kind);
  ASSERT_EQ(read_message<InventoryFilter>(R"({"search":null,"kind":"qr"})", &f), "");
  EXPECT_FALSE(f.search);
  EXPECT_EQ(f.kind, "qr");
  EXPECT_EQ(read_message<InventoryFilter>(R"({"search":5})"),
            "invalid type: integer `5`, expected a string");
  ASSERT_EQ(read_message<InventoryFilter>(R"(["s","d","t","st","k"])", &f), "");
  EXPECT_EQ(f.search, "s");
  EXPECT_EQ(f.department, "d");
  EXPECT_EQ(f.item_type, "t");
  EXPECT_EQ(f.status, "st");
  EXPECT_EQ(f.kind, "k");
  EXPECT_EQ(read_message<InventoryFilter>(R"(["s"])"),
            "invalid length 1, expected struct InventoryFilter with 5 elements");
  EXPECT_EQ(read_message<InventoryFilter>("true"),
            "invalid type: boolean `true`, expected struct InventoryFilter");
}

}  // namespace
}  // namespace tolvo
