// Finding the fan and pump headers: on documents captured from real PCs, and on small cases
// for the pairing rules and the pump names.
#include <gtest/gtest.h>

#include <algorithm>

#include "fans/headers.h"
#include "util/fs.h"

namespace {

// The function returns a value, so the ASSERT macros, which need a void function, cannot be used.
// A file that cannot be read is recorded with ADD_FAILURE and "null" is parsed in its place. This
// matters for the test that expects no headers: an unreadable document would give an empty list
// too, but the test still fails.
std::vector<sensors::reading> fixture(const std::string& name) {
    auto text = util::readFile(std::string(ZH_FIXTURES_DIR) + "/lhm/" + name);
    if (!text) ADD_FAILURE() << text.error();
    auto readings = sensors::readTree(text ? *text : "null");
    if (!readings) ADD_FAILURE() << readings.error();
    return readings ? *readings : std::vector<sensors::reading>{};
}

// The pointer refers to an element of hs, so it holds only while that vector lives unchanged. It
// is null when no header has the id.
const fans::fanHeader* byId(const std::vector<fans::fanHeader>& hs, const std::string& id) {
    for (const auto& h : hs)
        if (h.ID == id) return &h;
    return nullptr;
}

// One expected header. A pct of -1 means that the control shows no number, which is different from
// a duty of 0. In the same way an empty rpm means that no fan was paired, while 0 is a paired fan
// standing still.
struct want {
    std::string id, name, chip;
    double pct;
    std::optional<double> rpm;
    bool pump;
    std::string fanId, fanLabel;
};

// count covers all headers of the document, while wants may name just a few of them. The order
// checked is that of the id text, so ".../control/10" comes before ".../control/2". A header that
// is not found ends this helper at once, and the wants after it are not checked.
void expectHeaders(const std::string& file, size_t count, const std::vector<want>& wants) {
    auto hs = fans::discoverHeaders(fixture(file));
    EXPECT_EQ(hs.size(), count) << file;
    EXPECT_TRUE(std::is_sorted(hs.begin(), hs.end(), [](auto& a, auto& b) { return a.ID < b.ID; })) << file;
    for (const auto& w : wants) {
        const auto* h = byId(hs, w.id);
        ASSERT_NE(h, nullptr) << file << " " << w.id;
        EXPECT_EQ(h->Name, w.name) << w.id;
        EXPECT_EQ(h->Chip, w.chip) << w.id;
        // The duty is compared exactly, so a reading such as 75.7 has to arrive unrounded.
        EXPECT_EQ(h->Pct, w.pct) << w.id;
        EXPECT_EQ(h->RPM, w.rpm) << w.id;
        EXPECT_EQ(h->Pump, w.pump) << w.id;
        EXPECT_EQ(h->FanID, w.fanId) << w.id;
        EXPECT_EQ(h->FanLabel, w.fanLabel) << w.id;
    }
}

TEST(DiscoverHeaders, BoardAndGraphicsHeadersOfRealPCs) {
    // For a header on the board, Chip holds the board and its chip joined by a slash; for one on a
    // graphics card it is the card's name alone.
    const std::string msi = "MSI MAG B650M MORTAR WIFI (MS-7D76)/Nuvoton NCT6687D";
    expectHeaders("lhm-0.9.6-amd7800x3d-rtx4080super-nct6687d-quadro-nvme-de.json", 10,
                  {{"/lpc/nct6687d/0/control/0", "CPU Fan", msi, 51, 1008, false, "/lpc/nct6687d/0/fan/0", "CPU Fan"},
                   {"/lpc/nct6687d/0/control/1", "Pump Fan", msi, 99, 2734, true, "/lpc/nct6687d/0/fan/1", "Pump Fan"},
                   {"/gpu-nvidia/0/control/2", "GPU Fan 2", "NVIDIA GeForce RTX 4080 SUPER", 30, 1098, false,
                    "/gpu-nvidia/0/fan/2", "GPU Fan 2"}});
    // A header left to the board shows no number.
    expectHeaders("lhm-0.9.4-amd7800x3d-rtx4080super-b650m-nct6687d-de.json", 10,
                  {{"/lpc/nct6687d/0/control/7", "System Fan #6", msi, -1, 0, false, "/lpc/nct6687d/0/fan/7",
                    "System Fan #6"}});
    // Controls and fans named differently pair by their sensor ids.
    expectHeaders("lhm-2020-i5-4590-gtx950-z97-it8620e-ssd-hdd-fr.json", 4,
                  {{"/lpc/it8620e/control/0", "Fan Control #1", "Gigabyte Z97P-D3/ITE IT8620E", -1, 901, false,
                    "/lpc/it8620e/fan/0", "Fan #1"},
                   {"/gpu-nvidia/0/control/0", "GPU Fan", "NVIDIA GeForce GTX 950", 0, 0, false,
                    "/gpu-nvidia/0/fan/0", "GPU"}});
    expectHeaders("lhm-2025-09nightly-i7-13700k-rtx4090-uhd770-z690-nct6798d-nvme-de.json", 9,
                  {{"/lpc/nct6798d/0/control/0", "Fan #1", "ASUS ROG STRIX Z690-F GAMING WIFI/Nuvoton NCT6798D", 75.7,
                    0, false, "/lpc/nct6798d/0/fan/0", "Fan #1"}});
    // Documents of the older monitor carry no sensor ids: nothing can be controlled.
    EXPECT_TRUE(fans::discoverHeaders(fixture("ohm-i7-7700-gtx1080-z270-en-dot-HAedited.json")).empty());
}

// The unit follows the exact spelling "Fan", so the "FAN" row below carries "%". It is still
// paired and its value taken as the speed, which shows that the kind decides and not the unit.
sensors::reading sensor(std::string typ, std::string sid, std::string name, std::string hwp, double v) {
    sensors::reading r;
    r.typ = std::move(typ);
    r.sid = std::move(sid);
    r.name = std::move(name);
    r.hwp = std::move(hwp);
    r.value = v;
    r.unit = r.typ == "Fan" ? "RPM" : "%";
    return r;
}

TEST(DiscoverHeaders, PairingRules) {
    std::vector<sensors::reading> rs{
        sensor("control", "/lpc/chip/control/3", "Rear", "Board/Chip", 40),   // kind in any case
        sensor("Control", "", "No id", "Board/Chip", 40),                     // not controllable
        sensor("Fan", "/lpc/other/fan/9", "REAR", "Board/Other", 111),        // another chip
        sensor("Fan", "/lpc/chip/fan/7", "rear", "Board/Chip", 700),          // same path and name
        sensor("Fan", "/lpc/chip/fan/3", "Fan #4", "Board/Chip", 300),        // later in order
        sensor("Control", "/lpc/chip/control/5", "Front", "Board/Chip", 55),
        sensor("Temperature", "/lpc/chip/fan/5", "Front", "Board/Chip", 45),  // not a fan
        sensor("FAN", "/lpc/chip/fan/5", "Fan #6", "Board/Chip", 500),
        sensor("Control", "/lpc/chip/control/6", "Side", "Board/Chip", 66),
    };
    // "Rear" has two candidates on its chip: fan/7 by name, whatever the case, and fan/3 by its
    // id, with "control" exchanged for "fan". The one listed earlier, fan/7, is expected. "Front"
    // passes over the temperature, although both its id and its name fit, and takes fan/5 by id.
    // "Side" finds no fan and keeps its speed empty. The control without a sensor id is left out,
    // so three headers remain.
    auto hs = fans::discoverHeaders(rs);
    ASSERT_EQ(hs.size(), 3u);
    EXPECT_EQ(hs[0].ID, "/lpc/chip/control/3");
    EXPECT_EQ(hs[0].FanID, "/lpc/chip/fan/7");
    EXPECT_EQ(hs[0].RPM, 700);
    EXPECT_EQ(hs[1].ID, "/lpc/chip/control/5");
    EXPECT_EQ(hs[1].FanLabel, "Fan #6");
    EXPECT_EQ(hs[1].RPM, 500);
    EXPECT_EQ(hs[2].ID, "/lpc/chip/control/6");
    EXPECT_FALSE(hs[2].RPM.has_value());
    EXPECT_EQ(hs[2].FanID, "");
    EXPECT_EQ(hs[2].FanLabel, "");
}

TEST(DiscoverHeaders, PumpsByTheirOwnNameOrTheirFansName) {
    struct {
        const char* control;
        const char* fan;
        bool pump;
    } cases[] = {
        {"Pump Fan", "", true},         {"AIO_PUMP", "", true},  {"CPU_OPT", "", true},
        {"w_pump+", "", true},          {"aIo", "", true},       {"System Fan #1", "", false},
        {"Fan #2", "AIO Pump", true},   {"Fan #2", "Fan #2", false},
    };
    // Case is ignored and the word may sit inside a longer name, as in "w_pump+". In the last two
    // rows control and fan pair through their ids, /x/control/0 and /x/fan/0. Pairing has to come
    // before the pump check, because "Fan #2" is a pump only through its fan's name "AIO Pump".
    for (const auto& c : cases) {
        std::vector<sensors::reading> rs{sensor("Control", "/x/control/0", c.control, "B", 50)};
        // An empty fan name stands for a control with no fan at all, not for a fan without a name.
        if (*c.fan) rs.push_back(sensor("Fan", "/x/fan/0", c.fan, "B", 900));
        auto hs = fans::discoverHeaders(rs);
        ASSERT_EQ(hs.size(), 1u);
        EXPECT_EQ(hs[0].Pump, c.pump) << c.control << " / " << c.fan;
    }
}

}  // namespace
