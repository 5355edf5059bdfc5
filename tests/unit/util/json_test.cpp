#include "util/json.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(Json, RecordsKeepFieldOrderAndTablesSortByBytes) {
    util::ojson rec;
    rec["time"] = 5;
    rec["active"] = true;
    rec["user"] = "x";
    EXPECT_EQ(util::toJSON(rec), R"({"time":5,"active":true,"user":"x"})");

    nlohmann::json table;
    table["b"] = 1;
    table["B"] = 2;
    table["a"] = 3;
    EXPECT_EQ(util::toJSON(table), R"({"B":2,"a":3,"b":1})");
}

TEST(Json, EscapesHtmlCharactersAndControls) {
    util::ojson v = "<a href=\"x\">&</a>\n\x01";
    EXPECT_EQ(util::toJSON(v), R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e\n\u0001")");
    EXPECT_EQ(util::toJSON(util::ojson("\xE2\x80\xA8")), R"("\u2028")");
}

// Whatever bytes a text holds, the output is valid JSON: every byte that is not part of
// well-formed UTF-8 becomes U+FFFD, and well-formed text passes unchanged.
TEST(Json, TextThatIsNotUtf8StillGivesValidJson) {
    const std::pair<std::string, std::string> cases[] = {
        {"1.0\xFF", R"("1.0\ufffd")"},                            // a byte never used in UTF-8
        {"\xC3(", R"("\ufffd(")"},                                // a lead byte without its follower
        {"\x80\xBF", R"("\ufffd\ufffd")"},                        // stray continuation bytes
        {"\xC0\xAF", R"("\ufffd\ufffd")"},                        // an overlong "/"
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},              // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},    // past U+10FFFF
        {"ab\xE2\x82", R"("ab\ufffd\ufffd")"},                     // cut short at the end
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},  // é € 😀
    };
    for (const auto& [in, want] : cases) {
        util::ojson rec;
        rec[in] = in;  // keys too
        std::string out = util::toJSON(rec);
        EXPECT_EQ(out, "{" + want + ":" + want + "}") << in;
        EXPECT_TRUE(nlohmann::json::accept(out)) << out;
    }
}

TEST(Json, NumbersAreWrittenPlainly) {
    struct Case {
        util::ojson v;
        std::string want;
    } cases[] = {
        {45.0, "45"}, {45.25, "45.25"}, {-0.5, "-0.5"}, {1e21, "1e+21"}, {1e-7, "1e-7"},
        {0.000001, "0.000001"}, {7, "7"}, {uint64_t(18446744073709551615ULL), "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::toJSON(c.v), c.want);
}

TEST(Json, IndentedOutputHasOneMemberPerLine) {
    util::ojson v;
    v["version"] = 1;
    v["slots"] = util::ojson::array({util::ojson{{"enabled", true}}});
    v["empty"] = util::ojson::array();
    v["none"] = util::ojson::object();
    EXPECT_EQ(util::toJSON(v, 2),
              "{\n  \"version\": 1,\n  \"slots\": [\n    {\n      \"enabled\": true\n    }\n  ],\n"
              "  \"empty\": [],\n  \"none\": {}\n}");
    EXPECT_EQ(util::jsonLine(util::ojson::object()), "{}\n");
}

TEST(Json, ParseErrorsCarryTheParserMessage) {
    auto bad = util::parseJSON("{\"a\":");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("parse error"), std::string::npos);
    auto good = util::parseJSON(R"({"z":1,"a":2})");
    ASSERT_TRUE(good);
    EXPECT_EQ(util::toJSON(*good), R"({"z":1,"a":2})");
}

}  // namespace
