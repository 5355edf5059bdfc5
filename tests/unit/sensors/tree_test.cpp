// Flattening sensor documents: paths and keys, classes, inferred kinds, and documents that
// are damaged or unusual.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>

#include "sensors/tree.h"
#include "util/fs.h"

namespace {

using sensors::reading;

std::vector<reading> read(const std::string& doc) {
    auto r = sensors::readTree(doc);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : std::vector<reading>{};
}

// Root "Sensor", computer "PC", then the given hardware subtree.
std::string inPC(const std::string& hardware) {
    return R"({"Text":"Sensor","Value":"Value","Children":[{"Text":"PC","ImageURL":"images_icon/computer.png","Children":[)" +
           hardware + "]}]}";
}

TEST(ReadTree, PathKeysFromTheTree) {
    auto rs = read(inPC(R"({"Text":"CPU1","ImageURL":"images_icon/cpu.png","Children":[
        {"Text":"Temperatures","ImageURL":"images_icon/temperature.png","Children":[
          {"Text":"Core Max","Value":"61,5 °C","SensorId":"/amdcpu/0/temperature/3","Type":"Temperature"}]}]})"));
    ASSERT_EQ(rs.size(), 1u);
    const reading& r = rs[0];
    EXPECT_EQ(r.path, "Sensor/PC/CPU1/Temperatures/Core Max");
    EXPECT_EQ(r.id, "CPU1/Temperatures/Core Max");
    EXPECT_EQ(r.hwp, "CPU1");
    EXPECT_EQ(r.grp, "Temperatures");
    EXPECT_EQ(r.name, "Core Max");
    EXPECT_EQ(r.hw, "cpu");
    EXPECT_EQ(r.group, "temperature");
    EXPECT_EQ(r.unit, "C");
    EXPECT_DOUBLE_EQ(r.value, 61.5);
    EXPECT_EQ(r.sid, "/amdcpu/0/temperature/3");
    EXPECT_EQ(r.typ, "Temperature");
}

TEST(ReadTree, ShortPathsLeaveKeysEmpty) {
    // A sensor directly under the computer (4 nodes), and one under the root (2 nodes).
    auto rs = read(R"({"Text":"Sensor","Children":[
        {"Text":"PC","Children":[{"Text":"Group","Children":[{"Text":"S","Value":"1 W"}]}]},
        {"Text":"Loose","Value":"2 V"}]})");
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].id, "Group/S");
    EXPECT_EQ(rs[0].hwp, "");
    EXPECT_EQ(rs[0].grp, "Group");
    EXPECT_EQ(rs[0].group, "power");
    EXPECT_EQ(rs[1].path, "Sensor/Loose");
    EXPECT_EQ(rs[1].id, "");
    EXPECT_EQ(rs[1].grp, "");
}

TEST(ReadTree, NestedHardwareJoinsItsItems) {
    auto rs = read(inPC(R"({"Text":"Board","ImageURL":"images_icon/mainboard.png","Children":[
        {"Text":"Nuvoton NCT6687D","ImageURL":"images_icon/chip.png","Children":[
          {"Text":"Temperatures","Children":[{"Text":"System","Value":"39,5 °C","SensorId":"/lpc/nct6687d/0/temperature/1","Type":"Temperature"}]}]}]})"));
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].hwp, "Board/Nuvoton NCT6687D");
    EXPECT_EQ(rs[0].id, "Board/Nuvoton NCT6687D/Temperatures/System");
    EXPECT_EQ(rs[0].hw, "board");
}

TEST(ReadTree, SensorIdWinsOverInheritedClass) {
    auto rs = read(inPC(R"({"Text":"Odd","ImageURL":"images_icon/cpu.png","Children":[
        {"Text":"Temperatures","Children":[
          {"Text":"A","Value":"50 °C","SensorId":"/gpu-nvidia/0/temperature/0"},
          {"Text":"B","Value":"51 °C","SensorId":"/nic/0/x"},
          {"Text":"C","Value":"52 °C"}]}]})"));
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0].hw, "gpu");
    EXPECT_EQ(rs[1].hw, "cpu");
    EXPECT_EQ(rs[2].hw, "cpu");
}

TEST(ReadTree, ClassOfLaterHardwareDoesNotLeak) {
    // The icon comes after the children (the older monitor's member order); siblings keep
    // their own classes.
    auto rs = read(inPC(R"({"Text":"GTX","Children":[{"Text":"Temperatures","Children":[{"Text":"GPU Core","Value":"40,0 °C"}]}],"ImageURL":"images_icon/nvidia.png"},
        {"Text":"Disk","Children":[{"Text":"Temperatures","Children":[{"Text":"Temperature","Value":"30 °C"}]}],"ImageURL":"images_icon/hdd.png"},
        {"Text":"NIC","ImageURL":"images_icon/nic.png","Children":[{"Text":"Load","Children":[{"Text":"Util","Value":"3 %"}]}]})"));
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0].hw, "gpu");
    EXPECT_EQ(rs[1].hw, "disk");
    EXPECT_EQ(rs[2].hw, "");
}

TEST(ReadTree, ControlsAndFansWithoutKind) {
    auto rs = read(inPC(R"({"Text":"Chip","ImageURL":"images_icon/chip.png","Children":[
        {"Text":"Controls","Children":[
          {"Text":"Fan Control #1","Value":"-","SensorId":"/lpc/it8620e/control/0"},
          {"Text":"Fan Control #2","Value":"-"},
          {"Text":"Fan Control #3","Value":"40,0 %","SensorId":"/lpc/it8620e/control/2"}]},
        {"Text":"FANS","Children":[{"Text":"Fan #1","Value":"1200 RPM"}]},
        {"Text":"Temperatures","Children":[{"Text":"T","Value":"-"}]}]})"));
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0].name, "Fan Control #1");
    EXPECT_EQ(rs[0].typ, "Control");
    EXPECT_EQ(rs[0].unit, "%");
    EXPECT_EQ(rs[0].value, -1);
    EXPECT_EQ(rs[0].group, "%");
    EXPECT_EQ(rs[1].name, "Fan Control #3");
    EXPECT_DOUBLE_EQ(rs[1].value, 40);
    EXPECT_EQ(rs[2].typ, "Fan");
    EXPECT_EQ(rs[2].group, "rpm");
}

TEST(ReadTree, FahrenheitIsNotATemperatureGroup) {
    auto rs = read(inPC(R"({"Text":"X","Children":[{"Text":"T","Children":[{"Text":"F","Value":"98,6 °F"}]}]})"));
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].unit, "F");
    EXPECT_EQ(rs[0].group, "f");
}

TEST(ReadTree, EscapesAndGarbledDegreeSign) {
    auto rs = read(inPC(R"({"Text":"X","Children":[{"Text":"T","Children":[
        {"Text":"\u002B12V","Value":"12,072 V"},
        {"Text":"A","Value":"45,0 \u00B0C"},
        {"Text":"B","Value":"46,0 Ã¢Â°C"},
        {"Text":"C","Value":"47,0 â°C"}]}]})"));
    ASSERT_EQ(rs.size(), 4u);
    EXPECT_EQ(rs[0].name, "+12V");
    for (int i = 1; i < 4; ++i) EXPECT_EQ(rs[i].unit, "C") << rs[i].name;
}

TEST(ReadTree, NullsAndUnknownMembers) {
    auto rs = read(inPC(R"({"Text":"X","Min":{"a":[1,2,{"b":null}]},"RawValue":2.21394452E+10,"Children":[null,
        {"Text":"T","Value":null,"Children":[null,{"Text":"S","Value":"5 W","Type":null,"RawMin":[1,"x"]}]},
        {"Text":"Empty","Children":null,"Value":"-"}]})"));
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].id, "X/T/S");
}

TEST(ReadTree, MemberNamesIgnoreCase) {
    auto rs = read(R"({"text":"Sensor","children":[{"TEXT":"PC","Children":[{"Text":"H","imageurl":"images_icon/cpu.png","Children":[
        {"Text":"G","Children":[{"Text":"S","VALUE":"1 V"}]}]}]}]})");
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].path, "Sensor/PC/H/G/S");
    EXPECT_EQ(rs[0].hw, "cpu");
}

TEST(ReadTree, EmptyAndNullDocumentsHaveNoReadings) {
    for (const char* doc : {"{}", "null", " {} ", R"({"Text":"Sensor","Children":[]})"}) {
        auto r = sensors::readTree(doc);
        ASSERT_TRUE(r.has_value()) << doc;
        EXPECT_TRUE(r->empty()) << doc;
    }
}

TEST(ReadTree, DecodeErrors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "unexpected end of JSON input"},
        {"{", "unexpected end of JSON input"},
        {R"({"Text":"x)", "unexpected end of JSON input"},
        {R"({"Text":"x"} trailing)", "invalid character 't' after top-level value"},
        {"<html>", "invalid character '<' looking for beginning of value"},
        {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
        {"[1,]", "invalid character ']' looking for beginning of value"},
        {R"({"a" 1})", "invalid character '1' after object key"},
        {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
        {R"({"Children":[{} {}]})", "invalid character '{' after array element"},
        {R"({"Text":"a\qb"})", "invalid character 'q' in string escape code"},
        {"{\"Text\":\"a\nb\"}", "invalid character '\\n' in string literal"},
        {R"({"Min":"\u12G4"})", "invalid character 'G' in \\u hexadecimal character escape"},
        {R"({"x":tru})", "invalid character '}' in literal true (expecting 'e')"},
        {R"({"x":01})", "invalid character '1' after object key:value pair"},
        {R"({"x":-})", "invalid character '}' in numeric literal"},
        {R"({"x":1.})", "invalid character '}' after decimal point in numeric literal"},
        {R"({"x":1e+})", "invalid character '}' in exponent of numeric literal"},
        {"[]", "json: cannot unmarshal array into a sensor node"},
        {"\"x\"", "json: cannot unmarshal string into a sensor node"},
        {R"({"Value":5})", "json: cannot unmarshal number into node field Value of type string"},
        {R"({"Text":true})", "json: cannot unmarshal bool into node field Text of type string"},
        {R"({"Children":{}})", "json: cannot unmarshal object into node field Children of type list"},
        {R"({"Children":["x"]})", "json: cannot unmarshal string into a sensor node of Children"},
        {R"({"Children":[[]]})", "json: cannot unmarshal array into a sensor node of Children"},
        // The first member of the wrong type is reported, once the whole text is valid.
        {R"({"Type":1,"Value":2})", "json: cannot unmarshal number into node field Type of type string"},
        {R"({"Value":5,"Text":)", "unexpected end of JSON input"},
    };
    for (const auto& [doc, want] : cases) {
        auto r = sensors::readTree(doc);
        ASSERT_FALSE(r.has_value()) << doc;
        EXPECT_EQ(r.error(), want) << doc;
    }
}

TEST(ReadTree, ValidOddities) {
    // A byte order mark, every escape, numbers in every form in members that are skipped,
    // white space everywhere.
    auto rs = read("\xEF\xBB\xBF \t\r\n{ \"Text\" : \"Sensor\" , \"id\":-0.5e+10,\"n\":[1E3,0,-0,true,false,null,{}],"
                   "\"Children\" : [ {\"Text\":\"PC\",\"Children\":[{\"Text\":\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\\ud800x\","
                   "\"Children\":[{\"Text\":\"G\",\"Children\":[{\"Text\":\"S\",\"Value\":\"1 V\"}]}]}]} ] }\n");
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].hwp, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx");
}

TEST(ReadTree, InvalidUtf8CostsOnlyTheCharacter) {
    // A caption in a legacy code page ("é" as one byte).
    auto rs = read(inPC("{\"Text\":\"R\xE9seau\",\"Children\":[{\"Text\":\"Load\",\"Children\":[{\"Text\":\"U\",\"Value\":\"3 %\"}]}]}"));
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].hwp, "R\xEF\xBF\xBDseau");
}

bool sameReadings(const std::vector<reading>& a, const std::vector<reading>& b) {
    auto key = [](const reading& r) {
        return std::tie(r.hw, r.group, r.name, r.unit, r.value, r.path, r.id, r.hwp, r.grp, r.sid, r.typ);
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](const reading& x, const reading& y) { return key(x) == key(y); });
}

// The reader loop fills the same list tick after tick: whatever the list held before, the
// result is that of a fresh read. Every real document after every other, then small ones whose
// short paths must not keep the keys of the deep reading that sat in the same place.
TEST(ReadTree, AReusedListGivesWhatAFreshReadGives) {
    std::vector<std::string> docs;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(ZH_FIXTURES_DIR) / "lhm"))
        if (e.path().extension() == ".json") docs.push_back(util::readFile(e.path().string()).value());
    ASSERT_GE(docs.size(), 2u);
    docs.push_back(R"({"Text":"Sensor","Children":[{"Text":"Loose","Value":"2 V"},{"Text":"Fan","Value":"-"}]})");
    docs.push_back(R"({"Text":"Sensor","Children":[{"Text":"PC","Children":[{"Text":"G","Children":[
        {"Text":"Fans","Children":[{"Text":"F","Value":"1000 RPM"}]},{"Text":"S","Value":"-","SensorId":"/lpc/x/control/0","Type":"Control"}]}]}]})");
    docs.push_back(docs.front());

    sensors::treeReader reader;
    std::vector<reading> reused;
    for (size_t i = 0; i < docs.size(); ++i) {
        ASSERT_TRUE(reader.read(docs[i], reused)) << i;
        EXPECT_TRUE(sameReadings(reused, read(docs[i]))) << "document " << i;
    }
    // A document that cannot be read leaves the list as it was.
    auto before = reused;
    EXPECT_FALSE(reader.read("{\"Text\":", reused));
    EXPECT_TRUE(sameReadings(reused, before));
}

// The control panel reads the sensor document on the thread of whichever connection asked,
// and that thread ends with its connection: reads on threads that come and go, several at a
// time, leave nothing behind that harms the threads after them.
TEST(ReadTree, ThreadsThatComeAndGo) {
    const std::string doc =
        util::readFile((std::filesystem::path(ZH_FIXTURES_DIR) / "lhm" /
                        "lhm-2025-09nightly-i7-13700k-rtx4090-uhd770-z690-nct6798d-nvme-de.json").string())
            .value();
    const size_t expected = read(doc).size();
    for (int round = 0; round < 40; ++round) {
        std::vector<std::thread> threads;
        std::vector<size_t> got(8);
        for (size_t i = 0; i < got.size(); ++i)
            threads.emplace_back([&, i] {
                sensors::treeReader reader;
                std::vector<reading> list;
                if (reader.read(doc, list)) got[i] = list.size();
            });
        for (auto& t : threads) t.join();
        for (size_t n : got) ASSERT_EQ(n, expected) << "round " << round;
    }
}

using ojson = nlohmann::ordered_json;

// Everything of a list but its values.
std::vector<std::string> textsOf(const std::vector<reading>& list) {
    std::vector<std::string> out;
    for (const reading& r : list)
        out.push_back(r.hw + "|" + r.group + "|" + r.name + "|" + r.unit + "|" + r.path + "|" + r.id + "|" + r.hwp +
                      "|" + r.grp + "|" + r.sid + "|" + r.typ);
    return out;
}

// A read by a reader that has read nothing before: its whole document is decoded and walked.
util::Result<std::vector<reading>> freshRead(const std::string& doc) { return sensors::readTree(doc); }

// The first node, depth first, that `pick` accepts.
ojson* findNode(ojson& j, const std::function<bool(const ojson&)>& pick) {
    if (!j.is_object()) return nullptr;
    if (pick(j)) return &j;
    if (j.contains("Children"))
        for (ojson& c : j["Children"])
            if (ojson* n = findNode(c, pick)) return n;
    return nullptr;
}

ojson& nodeOfType(ojson& doc, const char* type) {
    ojson* n = findNode(doc, [&](const ojson& j) { return j.value("Type", "") == type; });
    if (!n) throw std::runtime_error(std::string("no node of type ") + type);
    return *n;
}

// Other digits in every value text and raw number; units, texts and layout kept, as the
// monitor's next answer has them.
void newValues(ojson& j, int k) {
    for (auto& [key, v] : j.items()) {
        if (v.is_structured()) {
            newValues(v, k);
        } else if (v.is_number()) {
            v = v.get<double>() + 0.25 * k;
        } else if (v.is_string() && (key == "Value" || key == "Min" || key == "Max")) {
            std::string text = v.get<std::string>();
            for (char& c : text)
                if (c >= '0' && c <= '9') c = char('0' + (c - '0' + k) % 10);
            v = text;
        }
    }
}

// Tick after tick the same thread reads documents that mostly differ in values only, into
// the lists of a small pool as the reader loop does; whatever changes, each result is the one
// of a thread that reads the document for the first time. Each change is read twice with
// other values (its first tick and a steady one), between plain ticks of the real tree.
TEST(ReadTree, DocumentAfterDocumentGivesWhatAFreshReadGives) {
    const ojson base = ojson::parse(util::readFile(std::string(ZH_FIXTURES_DIR) +
        "/lhm/lhm-0.9.7nightly-amd7800x3d-rtx4080super-nct6687d-quadro-nvme-de.json").value());
    using edit = std::function<void(ojson&)>;
    struct change {
        const char* what;
        edit apply;
        std::string (*bytes)(std::string) = nullptr;  // a change to the text itself
    };
    const change changes[] = {
        {"values only", [](ojson&) {}},
        {"a temperature reads \"-\"", [](ojson& d) { nodeOfType(d, "Temperature")["Value"] = "-"; }},
        {"a temperature reads text", [](ojson& d) { nodeOfType(d, "Temperature")["Value"] = "n/a"; }},
        {"a fan header reads \"-\"", [](ojson& d) { nodeOfType(d, "Control")["Value"] = "-"; }},
        {"a fan header without kind reads \"-\"", [](ojson& d) {
             ojson& n = nodeOfType(d, "Control");
             n["Value"] = "-";
             n.erase("Type");
         }},
        {"a value gets longer", [](ojson& d) { nodeOfType(d, "Temperature")["Value"] = "123456,75 °C"; }},
        {"a unit changes", [](ojson& d) { nodeOfType(d, "Temperature")["Value"] = "45,0 °F"; }},
        {"a unit changes to another of the same length", [](ojson& d) { nodeOfType(d, "Voltage")["Value"] = "1,0 W"; }},
        {"a value is escaped", [](ojson&) {}, [](std::string s) {
             size_t at = s.find("\u00B0C");
             return s.replace(at, 2, "\\u00b0");
         }},
        {"a sensor is renamed", [](ojson& d) { nodeOfType(d, "Temperature")["Text"] = "Renamed"; }},
        {"a group is renamed", [](ojson& d) {
             *findNode(d, [](const ojson& j) { return j.value("Text", "") == "Temperatures"; }) = ojson{
                 {"Text", "Temps"}, {"Children", findNode(d, [](const ojson& j) {
                     return j.value("Text", "") == "Temperatures"; })->at("Children")}};
         }},
        {"a hardware icon changes its class", [](ojson& d) {
             (*findNode(d, [](const ojson& j) { return j.value("ImageURL", "") == "images_icon/cpu.png"; }))["ImageURL"] =
                 "images_icon/hdd.png";
         }},
        {"a sensor id changes", [](ojson& d) { nodeOfType(d, "Temperature")["SensorId"] = "/gpu-nvidia/9/temperature/0"; }},
        {"a sensor kind changes", [](ojson& d) { nodeOfType(d, "Control")["Type"] = "Load"; }},
        {"a sensor is added", [](ojson& d) {
             ojson& group = *findNode(d, [](const ojson& j) { return j.value("Text", "") == "Voltages"; });
             group["Children"].insert(group["Children"].begin(), ojson{{"Text", "New"}, {"Value", "1,5 V"}});
         }},
        {"a sensor is removed", [](ojson& d) {
             ojson& group = *findNode(d, [](const ojson& j) { return j.value("Text", "") == "Voltages"; });
             group["Children"].erase(group["Children"].begin());
         }},
        {"a raw number takes another form", [](ojson& d) { nodeOfType(d, "Voltage")["RawValue"] = "12"; },
         [](std::string s) {
             size_t at = s.find("\"RawValue\": \"12\"");
             return s.replace(at, 16, "\"RawValue\": -1.5e+3");
         }},
        {"a byte order mark", [](ojson&) {}, [](std::string s) { return "\xEF\xBB\xBF" + s; }},
        {"another layout", [](ojson&) {}, [](std::string s) { return ojson::parse(s).dump(); }},
    };

    auto document = [&](const change& c, int k) {
        ojson d = base;
        newValues(d, k);
        c.apply(d);
        std::string text = d.dump(2);
        return c.bytes ? c.bytes(text) : text;
    };
    std::vector<std::string> docs;
    int k = 1;
    for (const change& c : changes) {
        docs.push_back(document(changes[0], k++));
        docs.push_back(document(c, k++));
        docs.push_back(document(c, k++));
    }
    docs.push_back(document(changes[0], k++));

    // A shape seen before stands for the same texts in the same order; the texts of each.
    std::map<uint64_t, std::vector<std::string>> shapes;
    sensors::treeReader reader;
    std::vector<reading> pool[3];
    uint64_t poolShape[3] = {};  // the shape each list holds, as the reader loop keeps it
    uint64_t lastShape = 0;
    for (size_t i = 0; i < docs.size(); ++i) {
        const size_t tick = i, change = i == 0 ? 0 : (i - 1) / 3;
        SCOPED_TRACE(std::string(changes[std::min(change, std::size(changes) - 1)].what) + ", tick " + std::to_string(tick));
        auto want = freshRead(docs[i]);
        ASSERT_TRUE(want.has_value()) << want.error();
        std::vector<reading>& list = pool[i % 3];
        uint64_t& shape = poolShape[i % 3];
        ASSERT_TRUE(reader.read(docs[i], list, &shape));
        EXPECT_TRUE(sameReadings(list, *want));
        ASSERT_NE(shape, 0u);
        auto [seen, isNew] = shapes.try_emplace(shape, textsOf(list));
        if (!isNew) EXPECT_EQ(seen->second, textsOf(list));
        // The second tick of each change brings only new values: the shape stays.
        if (tick % 3 == 2) EXPECT_EQ(shape, lastShape);
        lastShape = shape;
        // The other forms of the same read: an empty list and a new list.
        std::vector<reading> empty;
        ASSERT_TRUE(reader.read(docs[i], empty));
        EXPECT_TRUE(sameReadings(empty, *want));
        auto made = sensors::readTree(docs[i]);
        ASSERT_TRUE(made.has_value());
        EXPECT_TRUE(sameReadings(*made, *want));
        // A list the caller changed after the read is made right by the next read into it,
        // once its shape is forgotten.
        if (i % 4 == 0 && !pool[(i + 1) % 3].empty()) {
            reading& r = pool[(i + 1) % 3].back();
            r.name += "x";
            r.unit = "?";
            r.path.clear();
            poolShape[(i + 1) % 3] = 0;
        }
    }

    // Most changes give a shape of their own.
    EXPECT_GT(shapes.size(), std::size(changes) / 2);

    // A document that cannot be read, then the last one again and one with new values.
    std::vector<reading> list = pool[0];
    auto before = list;
    uint64_t shape = 1;
    EXPECT_FALSE(reader.read(docs.back().substr(0, docs.back().size() / 2), list, &shape));
    EXPECT_EQ(shape, 0u);
    EXPECT_TRUE(sameReadings(list, before));
    for (const std::string& doc : {docs.back(), document(changes[0], k)}) {
        ASSERT_TRUE(reader.read(doc, list));
        EXPECT_TRUE(sameReadings(list, *freshRead(doc)));
    }
    // A number in place of a sensor's value text is refused, and the reader reads the next
    // document right.
    std::string wrong = docs.back();
    size_t at = wrong.find("\"Value\": \"", wrong.find("\"SensorId\"")) + 9;
    wrong.replace(at, wrong.find('"', at + 1) + 1 - at, "12.5");
    auto refused = reader.read(wrong, list);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "json: cannot unmarshal number into node field Value of type string");
    ASSERT_TRUE(reader.read(docs.back(), list));
    EXPECT_TRUE(sameReadings(list, *freshRead(docs.back())));
}

std::string nested(int depth) {
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += R"({"Text":"n","Children":[)";
    doc += R"({"Text":"leaf","Value":"1 V"})";
    for (int i = 0; i < depth; ++i) doc += "]}";
    return doc;
}

TEST(ReadTree, DeepNesting) {
    auto r = sensors::readTree(nested(4990));
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].grp, "n");
    auto deep = sensors::readTree(nested(100000));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "exceeded max depth");
}

TEST(HwClass, Rules) {
    struct classCase {
        const char* image;
        const char* text;
        const char* sid;
        const char* cls;
    };
    const classCase cases[] = {
        {"images_icon/cpu.png", "", "", "cpu"},
        {"images_icon/nvidia.png", "", "", "gpu"},
        {"images_icon/ati.png", "", "", "gpu"},
        {"images_icon/amd.png", "AMD Radeon RX 9070 XT", "", "gpu"},
        {"images_icon/amd.png", "AMD Ryzen", "", ""},
        {"images_icon/intelgpu.png", "", "", "gpu"},
        {"images_icon/mainboard.png", "", "", "board"},
        {"images_icon/chip.png", "", "", "board"},
        {"images_icon/ram.png", "", "", "ram"},
        {"Images_Icon/MEMORY.png", "", "", "ram"},
        {"images_icon/hdd.png", "", "", "disk"},
        {"images_icon/ssd.png", "", "", "disk"},
        {"images_icon/nvme.png", "", "", "disk"},
        {"images_icon/computer.png", "", "", ""},
        {"images/transparent.png", "", "", ""},
        {"", "", "/intelcpu/0", "cpu"},
        {"", "", "/AMDCPU/0", "cpu"},
        {"", "", "/gpu-intel-integrated/0", "gpu"},
        {"", "", "/lpc/nct6798d/0", "board"},
        {"", "", "/mainboard", "board"},
        {"", "", "/ec/x", "board"},
        {"", "", "/ram/load/0", "ram"},
        {"", "", "/memory/dimm/1", "ram"},
        {"", "", "/nvme/0", "disk"},
        {"", "", "/hdd/0", "disk"},
        {"", "", "/ssd/1", "disk"},
        {"", "", "/nic/0", ""},
        {"", "", "/vram/load/0", ""},
        {"images_icon/cpu.png", "", "/gpu-nvidia/0", "cpu"},  // the icon is tested first
    };
    for (const auto& c : cases) {
        sensors::node n;
        n.ImageURL = c.image;
        n.Text = c.text;
        n.SensorId = c.sid;
        EXPECT_EQ(sensors::hwClass(n), c.cls) << c.image << " " << c.text << " " << c.sid;
    }
}

}  // namespace
