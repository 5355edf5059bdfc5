// The sensor document reader checked against a general JSON parser: the same nodes from every
// real document, and the same verdict (valid or not) on thousands of damaged ones.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "sensors/scan.h"
#include "util/fs.h"

namespace {

using json = nlohmann::ordered_json;

bool sameKey(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

// A member as a sensor node reads it: names without regard to case, the last one wins, and
// null leaves a text as it was.
std::string text(const json& j, const char* key) {
    std::string v;
    for (const auto& [k, val] : j.items())
        if (sameKey(k, key) && val.is_string()) v = val.get<std::string>();
    return v;
}

const json* children(const json& j) {
    const json* c = nullptr;
    for (const auto& [k, val] : j.items())
        if (sameKey(k, "Children")) c = val.is_array() ? &val : nullptr;
    return c;
}

// Compares a decoded node with the general parser's view of the same object.
void expectSame(const sensors::node* n, const json& j, const std::string& where) {
    if (j.is_null()) {
        EXPECT_EQ(n, nullptr) << where;
        return;
    }
    ASSERT_NE(n, nullptr) << where;
    EXPECT_EQ(n->Text, text(j, "Text")) << where;
    EXPECT_EQ(n->Value, text(j, "Value")) << where;
    EXPECT_EQ(n->ImageURL, text(j, "ImageURL")) << where;
    EXPECT_EQ(n->SensorId, text(j, "SensorId")) << where;
    EXPECT_EQ(n->Type, text(j, "Type")) << where;
    const json* ch = children(j);
    size_t count = ch ? ch->size() : 0;
    ASSERT_EQ(n->Children.size(), count) << where;
    for (size_t i = 0; i < count; ++i) expectSame(n->Children[i], (*ch)[i], where + "/" + text(j, "Text"));
}

TEST(ScanTree, SameNodesAsGeneralParserOnRealDocuments) {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(ZH_FIXTURES_DIR) / "lhm")) {
        if (e.path().extension() != ".json") continue;
        ++files;
        auto bytes = util::readFile(e.path().string());
        ASSERT_TRUE(bytes.has_value());
        sensors::nodeTree t;
        auto st = sensors::decodeTree(*bytes, t);
        ASSERT_TRUE(st) << e.path() << ": " << st.error();
        json j = json::parse(*bytes);
        expectSame(&t.root(), j, e.path().filename().string());
    }
    EXPECT_GE(files, 8);
}

// A compact document with every kind of JSON value, escapes and nesting.
const std::string sample =
    R"js({"id":0,"Text":"Sensor","Min":"Min","Value":"Value","ImageURL":"","Children":[{"id":1,"Text":"PC",)js"
    R"js("Children":[{"Text":"CPU \u0023\"1\"","HardwareId":"/amdcpu/0","ImageURL":"images_icon/cpu.png","Children":[)js"
    R"js({"Text":"Temperatures","Children":[{"Text":"Core (Tctl/Tdie)","Min":"35,0 \u00B0C","Value":"45,5 °C",)js"
    R"js("SensorId":"/amdcpu/0/temperature/2","Type":"Temperature","RawValue":45.5,"RawMax":-1.25E+2,"ok":true,)js"
    R"js("no":false,"nil":null,"list":[1,[2,{"x":[]}],{}]},null,{"Text":"Load","Value":"3,5 %","Children":[]}]}]}]}]})js";

bool utf8(const std::string& s) {
    try {
        (void)json(s).dump();  // the serializer refuses invalid UTF-8
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

// Two decoded nodes alike: texts and children, all the way down.
void expectSameNodes(const sensors::node* a, const sensors::node* b, const std::string& doc) {
    ASSERT_EQ(a == nullptr, b == nullptr) << doc;
    if (!a) return;
    EXPECT_EQ(a->Text, b->Text) << doc;
    EXPECT_EQ(a->Value, b->Value) << doc;
    EXPECT_EQ(a->ImageURL, b->ImageURL) << doc;
    EXPECT_EQ(a->SensorId, b->SensorId) << doc;
    EXPECT_EQ(a->Type, b->Type) << doc;
    ASSERT_EQ(a->Children.size(), b->Children.size()) << doc;
    for (size_t i = 0; i < a->Children.size(); ++i) expectSameNodes(a->Children[i], b->Children[i], doc);
}

// Every damaged document is also read by a tree that has just read the undamaged one: where
// only a string differs, that tree reads the strings alone; either way it must end as a fresh
// tree does, with the same nodes or the same error.
TEST(ScanTree, SameVerdictOnDamagedDocuments) {
    const char replacements[] = {'{', '}', '[', ']', ',', ':', '"', '\\', ' ', '0', '1', '-', '+', '.', 'e', 'E',
                                 'a', 'n', 't', 'u', '/', '\n', '\x01'};
    int checked = 0;
    sensors::nodeTree reused;
    auto sameAsFresh = [&](const std::string& doc, const sensors::nodeTree& fresh, const util::Status& st) {
        ASSERT_TRUE(sensors::decodeTree(sample, reused));
        auto again = sensors::decodeTree(doc, reused);
        ASSERT_EQ(again.has_value(), st.has_value()) << doc;
        if (st) expectSameNodes(&reused.root(), &fresh.root(), doc);
        else EXPECT_EQ(again.error(), st.error()) << doc;
    };
    auto check = [&](const std::string& doc) {
        // Texts that are not UTF-8 are repaired here but refused by the general parser.
        if (!utf8(doc)) {
            sensors::nodeTree t;
            auto st = sensors::decodeTree(doc, t);
            sameAsFresh(doc, t, st);
            return;
        }
        ++checked;
        bool valid = json::accept(doc);
        sensors::nodeTree t;
        auto st = sensors::decodeTree(doc, t);
        if (valid) {
            // A valid text may still hold a member of the wrong type, never a syntax error.
            if (!st) {
                EXPECT_TRUE(st.error().starts_with("json: cannot unmarshal")) << doc << "\n" << st.error();
            }
        } else {
            ASSERT_FALSE(st) << doc;
            EXPECT_FALSE(st.error().starts_with("json:")) << doc << "\n" << st.error();
        }
        if (st) expectSame(&t.root(), json::parse(doc), "mutated");
        sameAsFresh(doc, t, st);
    };
    check(sample);
    for (size_t i = 0; i <= sample.size(); ++i) check(sample.substr(0, i));
    for (size_t i = 0; i < sample.size(); ++i) {
        check(sample.substr(0, i) + sample.substr(i + 1));
        for (char c : replacements) {
            if (sample[i] == c) continue;
            std::string doc = sample;
            doc[i] = c;
            check(doc);
            if (std::strchr(",\"\\}]", c)) check(sample.substr(0, i) + c + sample.substr(i));
        }
    }
    EXPECT_GT(checked, 10000) << "too few damaged documents were compared";
}

}  // namespace
