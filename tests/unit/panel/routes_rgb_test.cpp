// The lighting routes of the control panel, called as the web server calls them: the state
// the lighting tab shows, manual previews and the sync configuration file.
#include <gtest/gtest.h>

#include "display/status.h"
#include "rgb/openrgb_client.h"
#include "panel/routes_rgb.h"
#include "../rgb/standin.h"

namespace {

using zhtest::Standin;

panel::Request req(std::string body, std::string query = {}) {
    panel::Request r;
    r.method = "POST";
    r.body = std::move(body);
    r.rawQuery = std::move(query);
    return r;
}

// Checks status and content type as well as parsing, so a call whose result is dropped still tests
// something. It returns a value, which rules out ASSERT; a body that does not parse gives a null
// value after the failure is recorded.
util::ojson json(const panel::Reply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    auto j = util::parseJSON(r.body);
    EXPECT_TRUE(j) << r.body;
    return j ? *j : util::ojson();
}

// Lists the keys in the order the object holds them, so that a test can check field order too.
std::vector<std::string> keys(const util::ojson& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
}

display::DispStatus disp(std::string id, std::string port, bool lsync, std::map<std::string, std::string> settings = {}) {
    display::DispStatus d;
    d.ID = std::move(id);
    d.Port = std::move(port);
    d.Board = d.Reported = "WS7B";
    d.Version = "1.0.20";
    d.LSync = lsync;
    d.Settings = std::move(settings);
    return d;
}

// Restores the default OpenRGB address after each test, since the setting would otherwise reach
// the next one, and writes status.json with the first display's port as the main one.
class LightingRoutes : public zhtest::SettingsTest {
protected:
    void TearDown() override {
        rgb::setOrgbServerAddress("127.0.0.1:6742");
        SettingsTest::TearDown();
    }
    void writeStatus(const std::vector<display::DispStatus>& ds) {
        display::Status s;
        s.Time = 1700000000;
        s.Displays = ds;
        if (!ds.empty()) s.Display = ds.front().Port;
        zhtest::writeText(file("status.json"), util::toJSON(display::statusJSON(s)));
    }
};

TEST_F(LightingRoutes, SyncConfigurationIsSavedWhole) {
    struct Case {
        const char* body;
        int status;
        std::string file;  // expected file content after the request
    };
    const std::vector<Case> cases = {
        {R"({"enabled": true})", 200, "{\n  \"enabled\": true,\n  \"off\": {},\n  \"master\": \"\"\n}"},
        {R"({"enabled": false, "off": {"b": true, "a": false}, "master": "SN-1"})", 200,
         "{\n  \"enabled\": false,\n  \"off\": {\n    \"a\": false,\n    \"b\": true\n  },\n  \"master\": \"SN-1\"\n}"},
        {R"({"enabled": true, "off": null, "master": "SN-<2>"})", 200,
         "{\n  \"enabled\": true,\n  \"off\": {},\n  \"master\": \"SN-\\u003c2\\u003e\"\n}"},
        {"not json", 400, ""},
        {R"({"enabled": "yes"})", 400, ""},
        {R"({"off": ["a"]})", 400, ""},
        {"", 400, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Without this, a refused case would find the file left by the case before it.
        std::filesystem::remove(file("rgbsync.json"));
        auto r = panel::handleRGBSync(req(c.body));
        EXPECT_EQ(r.status, c.status);
        if (c.status == 400) {
            EXPECT_EQ(r.body, "bad request\n");
            EXPECT_FALSE(std::filesystem::exists(file("rgbsync.json")));
            continue;
        }
        EXPECT_EQ(r.body, "{\"ok\":true}\n");
        EXPECT_EQ(zhtest::readText(file("rgbsync.json")), c.file);
    }
    ASSERT_EQ(panel::handleRGBSync(req(cases[2].body)).status, 200);
    auto cfg = rgb::loadSyncCfg();
    EXPECT_TRUE(cfg.Enabled);
    EXPECT_TRUE(cfg.Off.empty());
    EXPECT_EQ(cfg.Master, "SN-<2>");

    // A file cut off in the middle loads as the defaults, with sync off, instead of failing.
    zhtest::writeText(file("rgbsync.json"), "{\"enabled\": tru");
    cfg = rgb::loadSyncCfg();
    EXPECT_FALSE(cfg.Enabled);
    EXPECT_TRUE(cfg.Off.empty());
}

TEST_F(LightingRoutes, PreviewNeedsAModeAndIsRefusedWhileSyncIsOn) {
    // Besides a missing or empty mode, a speed that is not a whole number is refused: 50.5 fails
    // just as "fast" does.
    for (const char* bad : {"", "nonsense", "{}", R"({"colors": ["#ff0000"]})", R"({"mode": ""})", R"({"mode": 5})",
                            R"({"mode": "Static", "speed": "fast"})", R"({"mode": "Static", "speed": 50.5})"}) {
        auto r = panel::handleRGBPreview(req(bad));
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(r.body, "bad request\n") << bad;
    }
    ASSERT_TRUE(rgb::saveSyncCfg(rgb::syncCfg{true, {}, ""}));
    // Nothing answers at this address. Getting the sync message and not a connection error shows
    // that the sync setting is looked at first.
    rgb::setOrgbServerAddress(zhtest::closedAddress());
    auto r = panel::handleRGBPreview(req(R"({"mode": "Static", "colors": ["#ff0000"]})"));
    EXPECT_EQ(r.body,
              "{\"error\":\"Thermavix Sync is on: the PC lighting follows the display. Turn sync off to set it by "
              "hand.\",\"ok\":false}\n");
}

TEST_F(LightingRoutes, PreviewChangesTheChosenControllers) {
    SKIP_WITHOUT_STANDIN();
    // The message expected below names the layout and the number of attempts, so it must not
    // depend on what an earlier test had accepted.
    rgb::resetAcceptedLayout();
    Standin server({}, zhtest::labStrip);
    ASSERT_TRUE(server.ok()) << server.error();
    rgb::setOrgbServerAddress(server.address());

    ASSERT_TRUE(rgb::saveSyncCfg(rgb::syncCfg{true, {}, ""}));
    // The result is dropped on purpose: json() checks that even this refusal comes with status
    // 200.
    json(panel::handleRGBPreview(req(R"({"device": "Lab Strip", "mode": "Static"})")));
    EXPECT_TRUE(server.events("connect").empty());  // sync on: OpenRGB is left alone

    ASSERT_TRUE(rgb::saveSyncCfg(rgb::syncCfg{}));
    // When both are given, the "devices" list wins over the single "device". The mode name is
    // matched without regard to case, so "breathing" finds "Breathing".
    auto j = json(panel::handleRGBPreview(
        req(R"({"device": "Thermaltake Riing", "devices": ["Lab Strip"], "mode": "breathing", "colors": ["#00ff80"], "speed": 100, "brightness": 50})")));
    EXPECT_EQ(keys(j), (std::vector<std::string>{"message", "ok"}));
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["message"], "applied to 1 device(s) [Lab Strip: \"Breathing\", accepted with layout "
                            "{vendor:true value:true brightness:true} after 1 attempt(s)]");
    const auto held = server.events("mode").back();
    // Lab Strip is the third controller, index 2. Its Breathing mode has speed 10 to 30 and
    // brightness 0 to 255, so the percentages become 10 + 20 * 100 / 100 = 30 and 255 * 50 / 100 =
    // 127, rounded down.
    EXPECT_EQ(held["dev"], 2);
    EXPECT_EQ(held["mode"]["speed"], 30);
    EXPECT_EQ(held["mode"]["brightness"], 127);
    // The colour is held with red in the lowest byte: #00ff80 has red 00, green ff and blue 80,
    // which gives 0x80FF00.
    EXPECT_EQ(held["mode"]["colors"], util::ojson{0x80FF00});

    j = json(panel::handleRGBPreview(req(R"({"device": "Thermaltake Riing", "mode": "Plasma"})")));
    EXPECT_EQ(j, util::parseJSON(R"({"error":"no selected device offers any of the modes [Plasma]","ok":false})").value());
}

TEST_F(LightingRoutes, StateLightNeverTouchesOpenRGB) {
    SKIP_WITHOUT_STANDIN();
    Standin server;
    ASSERT_TRUE(server.ok()) << server.error();
    rgb::setOrgbServerAddress(server.address());
    writeStatus({disp("SN-1", "COM3", false), disp("SN-2", "COM5", true, {{"eff", "1"}, {"col", "ff0000"}})});
    // No display is called SN-9, so the state below has to fall back to SN-2, the first display
    // with LED sync, while the configuration is returned with SN-9 as saved.
    ASSERT_TRUE(rgb::saveSyncCfg(rgb::syncCfg{true, {{"Thermaltake Riing", true}}, "SN-9"}));

    // A server is listening, yet with lite=1 the reply says "server" false and lists no devices,
    // because it is never asked.
    auto j = json(panel::handleRGBState(req("", "lite=1")));
    EXPECT_EQ(keys(j), (std::vector<std::string>{"devices", "display", "displays", "openrgb", "server", "sync"}));
    EXPECT_EQ(j["server"], false);
    EXPECT_EQ(j["devices"], util::ojson::array());
    EXPECT_EQ(j["display"], util::parseJSON(R"({"board":"WS7B","connected":true,"id":"SN-2","lsync":true,"port":"COM5",
        "settings":{"col":"ff0000","eff":"1"},"version":"1.0.20"})").value());
    ASSERT_EQ(j["displays"].size(), 2u);
    EXPECT_EQ(keys(j["displays"][0]).front(), "id");  // records keep their field order
    EXPECT_EQ(j["sync"]["cfg"], util::parseJSON(R"({"enabled":true,"off":{"Thermaltake Riing":true},"master":"SN-9"})").value());
    EXPECT_EQ(keys(j["sync"]["cfg"]), (std::vector<std::string>{"enabled", "off", "master"}));
    EXPECT_EQ(j["sync"]["status"], util::parseJSON(R"({"text":"","time":0})").value());
    EXPECT_EQ(j["openrgb"], util::parseJSON(R"({"install":{"state":"idle","msg":""},"installed":false,"path":""})").value());
    EXPECT_TRUE(server.events("connect").empty());

    // Without lite=1 an unreachable server puts an "error" in the reply; here there must be none.
    rgb::setOrgbServerAddress(zhtest::closedAddress());
    j = json(panel::handleRGBState(req("", "lite=1")));
    EXPECT_FALSE(j.contains("error"));
}

TEST_F(LightingRoutes, StateListsControllersOrSaysWhyNot) {
    rgb::setOrgbServerAddress(zhtest::closedAddress());
    auto j = json(panel::handleRGBState(req("")));
    EXPECT_EQ(j["server"], false);
    EXPECT_EQ(j["error"], "OpenRGB server not reachable on 127.0.0.1:6742. Start OpenRGB with its SDK server enabled.");
    // This test writes no status.json. The display is then reported as not connected and the list
    // is an empty array, not a missing field.
    EXPECT_EQ(j["display"], util::parseJSON(R"({"connected":false})").value());
    EXPECT_EQ(j["displays"], util::ojson::array());

    SKIP_WITHOUT_STANDIN();
    Standin server({}, zhtest::labStrip);
    ASSERT_TRUE(server.ok()) << server.error();
    rgb::setOrgbServerAddress(server.address());
    j = json(panel::handleRGBState(req("")));
    EXPECT_EQ(j["server"], true);
    EXPECT_FALSE(j.contains("error"));
    ASSERT_EQ(j["devices"].size(), 3u);
    EXPECT_EQ(j["devices"][0], util::parseJSON(R"({"name":"Full 104 key ","modes":[{"name":"Direct","speedMin":0,
        "speedMax":0,"brightMin":0,"brightMax":0,"colorsMin":0,"colorsMax":0,"perLed":true}]})").value());
    EXPECT_EQ(keys(j["devices"][0]["modes"][0]),
              (std::vector<std::string>{"name", "speedMin", "speedMax", "brightMin", "brightMax", "colorsMin", "colorsMax", "perLed"}));
    EXPECT_EQ(j["devices"][1]["modes"][0]["perLed"], false);  // per-LED, but no LED count to set
    EXPECT_EQ(j["devices"][1]["modes"].size(), 8u);
    EXPECT_EQ(j["devices"][2]["modes"][1], util::parseJSON(R"({"name":"Breathing","speedMin":10,"speedMax":30,
        "brightMin":0,"brightMax":255,"colorsMin":1,"colorsMax":2,"perLed":false})").value());
}

TEST(RGBMasterInfo, TheDisplayTheSyncFollows) {
    // a has no settings, and its expected record has no "settings" field at all, not an empty one.
    const auto a = disp("SN-A", "COM3", false), b = disp("SN-B", "COM4", true, {{"eff", "0"}}),
               c = disp("SN-C", "COM5", true, {{"eff", "3"}});
    struct Case {
        const char* what;
        std::string master;
        std::vector<display::DispStatus> displays;
        std::string want;
    };
    // The order of choice is the chosen master if it has LED sync, then the first display with LED
    // sync, then simply the first display. With SN-A chosen and {a, c} present, a lacks LED sync,
    // so c is taken.
    const std::vector<Case> cases = {
        {"none", "", {}, R"({"connected":false})"},
        {"none with LED sync: the first display", "", {a},
         R"({"board":"WS7B","connected":true,"id":"SN-A","lsync":false,"port":"COM3","version":"1.0.20"})"},
        {"the first with LED sync", "", {a, b, c},
         R"({"board":"WS7B","connected":true,"id":"SN-B","lsync":true,"port":"COM4","settings":{"eff":"0"},"version":"1.0.20"})"},
        {"the chosen one", "SN-C", {a, b, c},
         R"({"board":"WS7B","connected":true,"id":"SN-C","lsync":true,"port":"COM5","settings":{"eff":"3"},"version":"1.0.20"})"},
        {"the chosen one lacks LED sync", "SN-A", {a, c},
         R"({"board":"WS7B","connected":true,"id":"SN-C","lsync":true,"port":"COM5","settings":{"eff":"3"},"version":"1.0.20"})"},
    };
    for (const auto& k : cases) {
        rgb::syncCfg cfg;
        cfg.Master = k.master;
        // Parsing the wanted text first makes its spacing irrelevant. nlohmann::json sorts object
        // keys, so the comparison expects them in alphabetical order.
        EXPECT_EQ(util::toJSON(panel::rgbMasterInfo(cfg, k.displays)), util::toJSON(nlohmann::json::parse(k.want))) << k.what;
    }
}

}  // namespace
