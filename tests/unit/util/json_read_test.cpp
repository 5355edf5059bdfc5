// The rules every settings file and request body is read by.
#include "util/json_read.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../settings/settings_env.h"

namespace {

struct point {
    // The zeros matter: new list elements start from them, so {"pct":4} on its own gives t = 0.
    double t = 0, pct = 0;
};

// One field of each kind the product's records use, none at its zero value.
struct sample {
    // With a default other than zero, a field left alone can be told from one that was cleared:
    // after a null, name has to be "dflt" and not "".
    std::string name = "dflt";
    bool on = true;
    long long big = 7;
    // Narrower than the 64 bits integers are read with, so it shows the clamping: 99999999999 is
    // stored as 2147483647.
    int small = 3;
    double warn = 1.5;
    std::optional<double> temp = 20.0;
    std::vector<std::string> tags{"x"};
    // The entry is there to show that reading a table adds to it; "keep" must survive whatever the
    // document brings.
    std::map<std::string, bool> off{{"keep", true}};
    std::vector<point> points;
    std::optional<point> peak;
    // Each element has values of its own, so the tests can tell one that was kept from one that
    // was emptied.
    std::array<point, 2> pair{{{1, 1}, {2, 2}}};
};

// Handed to get() as the reader for nested points, both single ones and list elements, and to
// decodeJSONText for a list that is the whole document.
void readPoint(util::jsonFields& r, point& p) { r.get("t", p.t).get("pct", p.pct); }

// Names a field once for both uses: it is matched against the document's members and appears in
// the error texts, where nested readers add their part, as in "peak.pct".
void readSample(util::jsonFields& r, sample& s) {
    r.get("name", s.name).get("on", s.on).get("big", s.big).get("small", s.small);
    r.get("warn", s.warn).get("temp", s.temp).get("tags", s.tags).get("off", s.off);
    r.get("points", s.points, readPoint).get("peak", s.peak, readPoint).get("pair", s.pair, readPoint);
}

util::ojson pointJSON(const point& p) { return util::ojson{{"t", p.t}, {"pct", p.pct}}; }

// Turns a sample back into JSON so that results can be compared by field name. An optional without
// a value is written as null, which lets a case expect "temp":null.
util::ojson sampleJSON(const sample& s) {
    // Made an array explicitly, since a default value would be null and an empty list could not be
    // told from a missing one.
    util::ojson points = util::ojson::array();
    for (const auto& p : s.points) points.push_back(pointJSON(p));
    return util::ojson{{"name", s.name},
                       {"on", s.on},
                       {"big", s.big},
                       {"small", s.small},
                       {"warn", s.warn},
                       {"temp", s.temp ? util::ojson(*s.temp) : util::ojson()},
                       {"tags", s.tags},
                       {"off", s.off},
                       {"points", points},
                       {"peak", s.peak ? pointJSON(*s.peak) : util::ojson()},
                       {"pair", util::ojson::array({pointJSON(s.pair[0]), pointJSON(s.pair[1])})}};
}

TEST(JsonRead, FieldsFollowTheRules) {
    struct Case {
        const char* rule;
        const char* text;
        const char* want;  // the fields it names, after reading; the others keep their defaults
    } cases[] = {
        {"names match in any ASCII letter case", R"({"NAME":"a","On":false,"bIG":1})",
         R"({"name":"a","on":false,"big":1})"},
        {"letters outside ASCII match only as written", R"({"\u017fmall":9,"n\u00c1me":"x"})",
         R"({"small":3,"name":"dflt"})"},
        {"the later of two spellings wins", R"({"name":"a","Name":"b","on":false,"ON":true})",
         R"({"name":"b","on":true})"},
        {"a repeated exact name still counts where it stands", R"({"name":"a","NAME":"b","name":"c"})",
         R"({"name":"c"})"},
        {"null leaves fields at their defaults",
         R"({"name":null,"on":null,"big":null,"warn":null,"tags":null,"off":null,"pair":null})",
         R"({"name":"dflt","on":true,"big":7,"warn":1.5,"tags":["x"],"off":{"keep":true}})"},
        {"null empties a field that may be absent", R"({"temp":null,"peak":null})",
         R"({"temp":null,"peak":null})"},
        {"null list elements and table values are zero", R"({"tags":["a",null],"off":{"b":null}})",
         R"({"tags":["a",""],"off":{"b":false,"keep":true}})"},
        {"a list met twice is the later list", R"({"tags":["a","b"],"TAGS":["c"]})", R"({"tags":["c"]})"},
        {"tables gather entries and keep their names' spelling", R"({"off":{"A":true},"OFF":{"a":false}})",
         R"({"off":{"A":true,"a":false,"keep":true}})"},
        {"records met twice gather their members", R"({"peak":{"t":5},"PEAK":{"pct":9}})",
         R"({"peak":{"t":5,"pct":9}})"},
        {"a list of records starts each from zero", R"({"points":[{"pct":4},null]})",
         R"({"points":[{"t":0,"pct":4},{"t":0,"pct":0}]})"},
        {"a fixed-length list reads on top, empties the rest", R"({"pair":[{"pct":8}]})",
         R"({"pair":[{"t":1,"pct":8},{"t":0,"pct":0}]})"},
        {"a fixed-length list keeps null elements and passes extras over",
         R"({"pair":[null,{"t":4},{"t":"never read"}]})", R"({"pair":[{"t":1,"pct":1},{"t":4,"pct":2}]})"},
        {"integers use 64 bits; narrower fields keep the nearest value",
         R"({"big":-9223372036854775808,"small":99999999999})", R"({"big":-9223372036854775808,"small":2147483647})"},
        {"a float field takes whole numbers too", R"({"warn":-0,"temp":1e2})", R"({"warn":0,"temp":100})"},
        {"unknown members are passed over", R"({"other":[1,{"x":null}],"Names":5})", R"({"name":"dflt"})"},
        {"the document null is every default", "null", R"({"name":"dflt","temp":20,"tags":["x"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + ": " + c.text);
        // Fresh for every case, because reading works on top of what the record already holds.
        sample s;
        auto st = util::decodeJSONText(c.text, s, "sample", readSample);
        ASSERT_TRUE(st) << st.error();
        const util::ojson got = sampleJSON(s);
        const util::ojson want = util::ojson::parse(c.want);
        // Only the fields that `want` names are compared, and each must be one that sampleJSON
        // writes, since a lookup in a constant object does not add a missing key. Numbers compare
        // by value, so 100 equals 100.0.
        for (auto it = want.begin(); it != want.end(); ++it) EXPECT_EQ(got[it.key()], it.value()) << it.key();
    }
}

TEST(JsonRead, AValueOfTheWrongKindMakesTheDocumentInvalid) {
    // The text gives the kind found, the document's name, the path of the field and the type it
    // wants. List elements add no index, so a bad t in any point is "points.t", and a wrong value
    // at the top has no field part. An integer field takes only numbers written as integers: 45.0
    // and 1e3 fail although they are whole, and 9223372036854775808 is one past the 64-bit
    // maximum.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name":1})", "json: cannot unmarshal number into sample field name of type string"},
        {R"({"on":"yes"})", "json: cannot unmarshal string into sample field on of type bool"},
        {R"({"big":"7"})", "json: cannot unmarshal string into sample field big of type int"},
        {R"({"big":45.0})", "json: cannot unmarshal number into sample field big of type int"},
        {R"({"big":1e3})", "json: cannot unmarshal number into sample field big of type int"},
        {R"({"big":9223372036854775808})", "json: cannot unmarshal number into sample field big of type int"},
        {R"({"warn":true})", "json: cannot unmarshal bool into sample field warn of type float64"},
        {R"({"temp":"hot"})", "json: cannot unmarshal string into sample field temp of type float64"},
        {R"({"tags":"a"})", "json: cannot unmarshal string into sample field tags of type list"},
        {R"({"tags":[1]})", "json: cannot unmarshal number into sample field tags of type string"},
        {R"({"off":[]})", "json: cannot unmarshal array into sample field off of type object"},
        {R"({"off":{"a":0}})", "json: cannot unmarshal number into sample field off of type bool"},
        {R"({"points":[[30,20]]})", "json: cannot unmarshal array into sample field points of type object"},
        {R"({"points":[{"t":"hot"}]})", "json: cannot unmarshal string into sample field points.t of type float64"},
        {R"({"peak":{"pct":{}}})", "json: cannot unmarshal object into sample field peak.pct of type float64"},
        {R"({"pair":[{},{"t":[]}]})", "json: cannot unmarshal array into sample field pair.t of type float64"},
        {"[]", "json: cannot unmarshal array into sample of type object"},
        {"5", "json: cannot unmarshal number into sample of type object"},
        // Every member of a name must be right, also one a later member would replace.
        {R"({"on":"x","ON":true})", "json: cannot unmarshal string into sample field on of type bool"},
        // Only the first wrong value is reported.
        {R"({"name":1,"small":[]})", "json: cannot unmarshal number into sample field name of type string"},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        sample s;
        auto st = util::decodeJSONText(text, s, "sample", readSample);
        // The names are given in the reader's spelling, so the "on"/"ON" case reports "on"
        // whichever member is at fault.
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error(), want);
    }
}

TEST(JsonRead, ReadingGoesOnPastAWrongValue) {
    sample s;
    // An error does not leave the record untouched: big and peak.pct come after wrong values and
    // are still stored, while name keeps its default. A caller that needs all or nothing must
    // decode into a copy.
    EXPECT_FALSE(util::decodeJSONText(R"({"name":1,"big":5,"peak":{"t":"x","pct":2}})", s, "sample", readSample));
    EXPECT_EQ(s.name, "dflt");
    EXPECT_EQ(s.big, 5);
    ASSERT_TRUE(s.peak);
    EXPECT_EQ(s.peak->pct, 2);
}

TEST(JsonRead, TablesAndListsAsWholeDocuments) {
    std::map<std::string, std::string> boards{{"old", "SC01"}};
    // A plain table needs no reader function. Its keys are data, so unlike field names they keep
    // their case: "SN-1" and "sn-1" are two entries. The repeated "SN-1" ends up with its later
    // value, null gives an empty text, and "old" stays.
    ASSERT_TRUE(util::decodeJSONText(R"({"SN-1":"WS7B","sn-1":"SC01","SN-2":null,"SN-1":"SC01"})", boards, "choices"));
    EXPECT_EQ(boards, (std::map<std::string, std::string>{{"old", "SC01"}, {"SN-1", "SC01"}, {"sn-1", "SC01"}, {"SN-2", ""}}));
    std::vector<point> list;
    // "T" is accepted for t here too, so the only error is the one in the second element, reported
    // without a position in the list.
    auto st = util::decodeJSONText(R"([{"T":1},{"t":2,"pct":false}])", list, "curve", readPoint);
    EXPECT_EQ(st.error(), "json: cannot unmarshal bool into curve field pct of type float64");
}

TEST(JsonRead, SyntaxErrorsCarryTheParserMessage) {
    // Covers an empty text, an unclosed object, a trailing comma, a second value after the first
    // and a cut-off word. A whole document must be exactly one value.
    for (const char* bad : {"", "{", R"({"name":"a",})", "{} {}", "nul"}) {
        sample s;
        auto st = util::decodeJSONText(bad, s, "sample", readSample);
        ASSERT_FALSE(st) << bad;
        // The parser's message comes through unchanged, without the document's name in front.
        EXPECT_EQ(st.error(), util::parseJSON(bad).error());
        EXPECT_TRUE(st.error().starts_with("parse error")) << st.error();
    }
    // A request body read as a stream: the first value counts, what follows is not looked at.
    auto first = util::parseFirstJSON(R"({"name":"a"} trailing {)");
    ASSERT_TRUE(first) << first.error();
    // The broken text after the first value would make parseJSON fail, as "{} {}" does above.
    EXPECT_EQ(util::toJSON(*first), R"({"name":"a"})");
}

TEST(JsonRead, FilesOverTheLimitCountAsDamaged) {
    const auto dir = zhtest::freshTempDir();
    const std::string path = util::pathString(dir / "fans.json");
    // A text member padded to exactly the limit reads; one byte more does not.
    const std::string head = R"({"name":")", tail = R"("})";
    // The frame around the text takes 9 + 2 bytes, so the name is 11 bytes shorter than the limit
    // and the file is exactly as long as allowed.
    std::string atLimit = head + std::string(util::jsonFileLimit - head.size() - tail.size(), 'a') + tail;
    ASSERT_TRUE(util::writeFile(path, atLimit));
    sample s;
    ASSERT_TRUE(util::decodeJSONFile(path, s, "sample", readSample));
    EXPECT_EQ(s.name.size(), util::jsonFileLimit - head.size() - tail.size());
    // A space after the value is valid JSON, so the size is the only thing that can make this file
    // fail.
    ASSERT_TRUE(util::writeFile(path, atLimit + " "));
    auto st = util::decodeJSONFile(path, s, "sample", readSample);
    EXPECT_EQ(st.error(), "read " + path + ": larger than 1 MiB");
    // A missing file is an error with its own text, "open" instead of "read", so it can be told
    // from one that exists but is too large.
    EXPECT_EQ(util::decodeJSONFile(path + ".missing", s, "sample", readSample).error(),
              "open " + path + ".missing: no such file or directory");
    std::filesystem::remove_all(dir);
}

}  // namespace
