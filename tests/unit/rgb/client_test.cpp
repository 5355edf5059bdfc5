// The OpenRGB SDK client against the server stand-in: version negotiation, listing the real
// controllers at every protocol version, mode switches that land with exactly the values sent,
// packets the server sends unasked, and servers that are silent, odd or broken.
#include <gtest/gtest.h>

#include "rgb/openrgb_client.h"
#include "standin.h"

namespace {

using namespace std::chrono_literals;
using rgb::orgbLayout;
using zhtest::Standin;

// The layout the client last found accepted lives outside any client object, so it would leak from
// one test into the next. Clearing it both before and after each test keeps the attempt counts in
// the messages independent of test order.
class OpenRGBClient : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_STANDIN();
        rgb::resetAcceptedLayout();
    }
    void TearDown() override { rgb::resetAcceptedLayout(); }

    // Returns a value, so it can use only EXPECT checks: a failed dial is recorded and the test
    // goes on with an empty client. The error text is read only when the dial failed.
    static rgb::orgbClient dial(const Standin& s) {
        EXPECT_TRUE(s.ok()) << s.error();
        auto c = rgb::dialOpenRGB(s.address());
        EXPECT_TRUE(c) << (c ? "" : c.error());
        return c ? *c : rgb::orgbClient{};
    }
    // The reference points into the device's own mode list, so the list must outlive it. A missing
    // name throws, which gtest reports as a failure of the running test.
    static const rgb::orgbMode& modeNamed(const rgb::orgbDevice& d, const std::string& name) {
        for (const auto& m : d.Modes)
            if (m.Name == name) return m;
        throw std::runtime_error("no mode " + name);
    }
};

// Gives the four bytes in the order they travel, lowest first: 5 becomes "05000000". The casts to
// uint8_t matter where char is signed, since a byte 0xff would otherwise widen to a negative int
// and print as eight digits, overrunning the two it is meant to fill.
std::string le32hex(uint32_t v) {
    std::string b;
    rgb::putU32(b, v);
    char out[9];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x", uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3]));
    return out;
}

TEST_F(OpenRGBClient, ListsTheRealControllersAndSwitchesModesAtEveryVersion) {
    // These versions cover three layouts: 0 has neither vendor nor brightness, 1 adds the vendor,
    // and 3 to 5 add brightness as well. Version 2 has the same fields as 1.
    for (uint32_t v : {0u, 1u, 3u, 4u, 5u}) {
        SCOPED_TRACE("protocol " + std::to_string(v));
        // Every round talks to a new server at another version. A layout remembered from the round
        // before could be tried first and spoil the expected "after 1 attempt(s)".
        rgb::resetAcceptedLayout();
        Standin server({"--version", std::to_string(v)}, zhtest::labStrip);
        auto c = dial(server);
        EXPECT_EQ(c.version, v);  // a server of version 0 never answers: the client stays at 0

        auto list = c.listDevices();
        ASSERT_TRUE(list) << list.error();
        ASSERT_EQ(list->size(), 3u);
        const auto& kb = (*list)[0];
        const auto& riing = (*list)[1];
        const auto& lab = (*list)[2];
        EXPECT_EQ(kb.Name, "Full 104 key ");
        EXPECT_EQ(kb.NumLEDs, 152);
        EXPECT_EQ(riing.Name, "Thermaltake Riing");
        EXPECT_EQ(riing.Modes.size(), 8u);
        EXPECT_EQ(riing.NumLEDs, 0);
        EXPECT_EQ(lab.Name, "Lab Strip");
        EXPECT_EQ(lab.NumLEDs, 12);
        // The ID is the controller's position in the listing, and it is what later steers the mode
        // update to device 2.
        EXPECT_EQ((std::vector<uint32_t>{kb.ID, riing.ID, lab.ID}), (std::vector<uint32_t>{0, 1, 2}));
        for (const auto& d : *list) EXPECT_EQ(d.Layout, rgb::layoutFor(v)) << d.Name;
        // Every controller request carries the negotiated version (none at version 0), so the
        // server answers in the layout it will read mode updates in.
        for (const auto& p : server.packets(1)) EXPECT_EQ(p["payload"], v == 0 ? "" : le32hex(v));

        const auto& breathing = modeNamed(lab, "Breathing");
        // Breathing holds at most two colours, so of the three given here the third, 0x778899,
        // must be dropped before sending. Speed 20 and brightness 200 lie inside the mode's ranges
        // and go out unchanged.
        auto msg = c.applyMode(20, 200, {0x112233, 0x445566, 0x778899}, lab, breathing);
        ASSERT_TRUE(msg) << msg.error();
        EXPECT_EQ(*msg, "accepted with layout " + rgb::layoutText(rgb::layoutFor(v)) + " after 1 attempt(s)");
        auto held = server.events("mode");
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0]["dev"], 2);
        EXPECT_EQ(held[0]["index"], 1);
        const auto& m = held[0]["mode"];
        EXPECT_EQ(m["name"], "Breathing");
        // A mode update carries the mode's whole description, not just the new settings. Value,
        // flags and ranges must therefore come back exactly as they were listed; flags 83 is the
        // 0x53 that the failure message for this mode shows.
        EXPECT_EQ(m["value"], 2);
        EXPECT_EQ(m["flags"], 83);
        EXPECT_EQ((std::vector<int>{m["speed_min"], m["speed_max"], m["colors_min"], m["colors_max"]}),
                  (std::vector<int>{10, 30, 1, 2}));
        EXPECT_EQ(m["speed"], 20);
        EXPECT_EQ(m["brightness"], v >= 3 ? 200 : 128);  // older layouts carry no brightness
        EXPECT_EQ((std::vector<int>{m["brightness_min"], m["brightness_max"]}), (std::vector<int>{0, 255}));
        EXPECT_EQ(m["direction"], 1);
        EXPECT_EQ(m["color_mode"], 2);
        EXPECT_EQ(m["colors"], (util::ojson{0x112233, 0x445566}));
        c.Close();
    }
}

TEST_F(OpenRGBClient, PacketsTheServerSendsUnaskedArePassedOver) {
    Standin server({"--chatter"}, zhtest::labStrip);
    auto c = dial(server);
    EXPECT_EQ(c.version, 5u);
    // Waits for the command to be taken before listing, so the listing has to read past the
    // unasked packet to reach its own replies.
    ASSERT_TRUE(server.commandTaken("announce"));
    auto list = c.listDevices();
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 3u);
    const auto& lab = (*list)[2];
    auto msg = c.applyMode(0, 100, {0x00FF00}, lab, modeNamed(lab, "Static"));
    ASSERT_TRUE(msg) << msg.error();
    EXPECT_EQ(*msg, "accepted with layout {vendor:true value:true brightness:true} after 1 attempt(s)");
    EXPECT_EQ(server.events("mode").back()["mode"]["colors"], util::ojson{0x00FF00});
}

TEST_F(OpenRGBClient, ASilentServerFailsWithinTheTimeOuts) {
    Standin server({"--silent"});
    ASSERT_TRUE(server.ok()) << server.error();
    auto t0 = std::chrono::steady_clock::now();
    auto c = rgb::dialOpenRGB(server.address());
    auto dialTook = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->version, 0u);
    // The lower bound shows that the dial really waited about two seconds for a version answer.
    // The upper bound leaves no room for a second wait of that length.
    EXPECT_GE(dialTook, 1900ms);
    EXPECT_LT(dialTook, 2900ms);

    t0 = std::chrono::steady_clock::now();
    auto list = c->listDevices();
    auto listTook = std::chrono::steady_clock::now() - t0;
    // Silence means version 0 while dialling, but here a reply is required, so the same silence
    // becomes an error after about three seconds.
    ASSERT_FALSE(list);
    // The local port differs from run to run, so only the text on either side of it is compared.
    EXPECT_TRUE(util::startsWith(list.error(), "read tcp 127.0.0.1:")) << list.error();
    EXPECT_TRUE(util::endsWith(list.error(), "->" + server.address() + ": i/o timeout")) << list.error();
    EXPECT_GE(listTook, 2900ms);
    EXPECT_LT(listTook, 4500ms);
}

TEST_F(OpenRGBClient, NegotiationAndTransportEdges) {
    {
        Standin server({"--version", "9"});
        auto c = dial(server);
        EXPECT_EQ(c.version, 5u);  // a newer server is spoken to at the client's own version
        ASSERT_TRUE(c.listDevices());
        EXPECT_EQ(server.events("client").at(0)["name"], "Zentrova Helmsdeck");
    }
    {
        Standin server;
        auto c = dial(server);
        // The command comes after the dial, so negotiation succeeds and the bad reply is first met
        // by the listing. The oversized reply below is arranged the same way.
        ASSERT_TRUE(server.commandTaken("badmagic"));
        auto list = c.listDevices();
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error(), "not an OpenRGB server reply");
    }
    {
        Standin server;
        auto c = dial(server);
        ASSERT_TRUE(server.commandTaken("huge"));
        auto list = c.listDevices();
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error(), "OpenRGB reply too large");
    }
    auto refused = rgb::dialOpenRGB(zhtest::closedAddress());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "dial tcp 127.0.0.1:9: connect: connection refused");
}

TEST_F(OpenRGBClient, AControllerRecordThatFitsNoLayoutFailsTheListingWithItsBytes) {
    // The added controller names no modes, and a record with an empty mode list is plausible in no
    // layout.
    Standin server({"--only-extra"}, R"([{"name": "Bare", "vendor": "Nobody"}])");
    auto c = dial(server);
    auto list = c.listDevices();
    ASSERT_FALSE(list);
    const std::string& e = list.error();
    EXPECT_TRUE(util::startsWith(e, "mode list looks wrong (protocol 5, ")) << e;
    auto bytesAt = e.find(" bytes: ");
    // Must stop the test here: the offsets below are computed from this position and would be
    // meaningless without it.
    ASSERT_NE(bytesAt, std::string::npos);
    // The number follows the fixed prefix directly, and stoul stops at the space after it, so "57
    // bytes: ..." would give 57.
    const size_t n = std::stoul(e.substr(std::string("mode list looks wrong (protocol 5, ").size()));
    // Skips the 8 characters of " bytes: " and leaves out the closing bracket, hence 9 less than
    // what remains from the marker on.
    const std::string hex = e.substr(bytesAt + 8, e.size() - bytesAt - 9);
    // Two digits for every byte: the message holds the complete record, not a shortened one.
    EXPECT_EQ(hex.size(), 2 * n);
    EXPECT_TRUE(util::startsWith(hex, le32hex(uint32_t(n))));  // the record begins with its size
    EXPECT_EQ(e.back(), ')');
}

TEST_F(OpenRGBClient, AnOddServerIsFollowedToTheLayoutItTakesAndThatLayoutIsKept) {
    // This server answers in the oldest layout whatever was asked, reads mode updates at the
    // negotiated version 5, and takes only updates that fit that layout exactly.
    Standin server({"--record-version", "0", "--exact-modes"});
    auto c = dial(server);
    auto list = c.listDevices();
    ASSERT_TRUE(list) << list.error();
    const auto& riing = (*list)[1];
    // The layout is taken from what fits the record, not from the negotiated version 5.
    EXPECT_EQ(riing.Layout, (orgbLayout{false, true, false}));
    EXPECT_EQ(riing.Vendor, "");

    // The first update goes out in a layout the server ignores, leaving one "ignored" event. The
    // client sees that the mode did not change and tries another layout, which is accepted as
    // attempt 2.
    auto first = c.applyMode(0, 0, {0x0000FF}, riing, modeNamed(riing, "Static"));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, "accepted with layout {vendor:true value:true brightness:true} after 2 attempt(s)");
    EXPECT_EQ(server.events("ignored").size(), 1u);
    EXPECT_EQ(server.events("mode").back()["mode"]["colors"], util::ojson{0x0000FF});

    // The accepted layout is now tried first, although the device still lists the old one. The
    // count of ignored updates therefore stays at 1 instead of rising to 2.
    auto second = c.applyMode(0, 0, {}, riing, modeNamed(riing, "Flow"));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, "accepted with layout {vendor:true value:true brightness:true} after 1 attempt(s)");
    EXPECT_EQ(server.events("ignored").size(), 1u);
    EXPECT_EQ(server.events("mode").back()["index"], 2);
}

TEST_F(OpenRGBClient, AControllerThatNeverSwitchesIsReportedWithEverythingSent) {
    Standin server({"--stuck", "2"}, zhtest::labStrip);
    auto c = dial(server);
    auto list = c.listDevices();
    ASSERT_TRUE(list) << list.error();
    const auto& lab = (*list)[2];
    auto msg = c.applyMode(20, 200, {0x112233, 0x445566, 0x778899}, lab, modeNamed(lab, "Breathing"));
    ASSERT_FALSE(msg);
    // The message shows what was sent, not what was asked for: three colours were given, but the
    // mode's limit of two leaves "2 colour(s)".
    EXPECT_EQ(msg.error(),
              "OpenRGB did not switch Lab Strip to \"Breathing\" [mode flags 0x53, colours 1-2, speed 10-30, "
              "brightness 0-255; sent colour mode 2, 2 colour(s), direction 1, speed 20, brightness 200; protocol 5]");
    EXPECT_EQ(server.events("ignored").size(), 4u);  // every candidate layout was tried once
}

}  // namespace
