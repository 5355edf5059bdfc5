// The files the display module shares with other processes: "boards.json", "status.json",
// "flash.lock".
#include <gtest/gtest.h>

#include "../settings/settings_env.h"
#include "display/choices.h"
#include "display/flash_lock.h"
#include "display/registry.h"
#include "display/status.h"
#include "util/format.h"

namespace {

using namespace std::chrono_literals;
using zhtest::readText;
using zhtest::writeText;

class DisplayBoardsFile : public zhtest::SettingsTest {};

// A file that cannot be used gives an empty table, not an error. One bad value spoils the whole
// file: "SN-2":5 is not a string, so the valid choice for "SN-1" is not taken either.
TEST_F(DisplayBoardsFile, MissingOrInvalidGivesNoChoices) {
    EXPECT_TRUE(display::loadBoardChoices().empty());
    for (const char* bad : {"not json", "[]", R"({"SN-1":"SC01","SN-2":5})", ""}) {
        writeText(file("boards.json"), bad);
        EXPECT_TRUE(display::loadBoardChoices().empty()) << bad;
    }
    writeText(file("boards.json"), R"({"SN-0A1B":"SC01","PORT-COM5":"WS7B"})");
    auto c = display::loadBoardChoices();
    // Checked before the lookup by key below, because operator[] on a map would add a missing key
    // and change the size.
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ(c["SN-0A1B"], "SC01");
    EXPECT_EQ(display::chosenBoard("PORT-COM5"), "WS7B");
    EXPECT_EQ(display::chosenBoard("SN-none"), "");
}

// Every display worker asks on every pass: the file is read again only when it may have
// changed, so a choice made, changed within the same second, replaced later or removed shows
// on the next ask.
TEST_F(DisplayBoardsFile, EveryChangeShowsOnTheNextAsk) {
    EXPECT_EQ(display::chosenBoard("SN-1"), "");
    ASSERT_TRUE(display::setBoardChoice("SN-1", "WS7B"));
    EXPECT_EQ(display::chosenBoard("SN-1"), "WS7B");
    ASSERT_TRUE(display::setBoardChoice("SN-1", "SC01"));  // the file's time may not have moved
    EXPECT_EQ(display::chosenBoard("SN-1"), "SC01");

    // Only the file's time moves here, so the answer has to stay the same.
    zhtest::setModTime(file("boards.json"), util::now() - 1min);
    EXPECT_EQ(display::chosenBoard("SN-1"), "SC01");
    // The new text is exactly as long as the old one, so the size does not give the change away;
    // the file's time does, going from one minute ago to 30 seconds ago. The name comes back as it
    // stands in the file, in lower case.
    writeText(file("boards.json"), R"({"SN-1":"ws7b"})");
    zhtest::setModTime(file("boards.json"), util::now() - 30s);
    EXPECT_EQ(display::chosenBoard("SN-1"), "ws7b");
    std::filesystem::remove(file("boards.json"));
    EXPECT_EQ(display::chosenBoard("SN-1"), "");
}

// The expected texts are compared byte for byte: keys are sorted, so "PORT-COM5" goes ahead of the
// older "SN-0A1B", and choices for other displays survive each write. Removing the last choice
// leaves "{}" and does not delete the file.
TEST_F(DisplayBoardsFile, SetRewritesWholeAndEmptyRemoves) {
    // Also creates the settings folder when it is missing.
    ASSERT_TRUE(display::setBoardChoice("SN-0A1B", "SC01"));
    EXPECT_EQ(readText(file("boards.json")), R"({"SN-0A1B":"SC01"})");
    ASSERT_TRUE(display::setBoardChoice("PORT-COM5", "WS7B"));
    EXPECT_EQ(readText(file("boards.json")), R"({"PORT-COM5":"WS7B","SN-0A1B":"SC01"})");
    ASSERT_TRUE(display::setBoardChoice("SN-0A1B", ""));
    EXPECT_EQ(readText(file("boards.json")), R"({"PORT-COM5":"WS7B"})");
    ASSERT_TRUE(display::setBoardChoice("PORT-COM5", ""));
    EXPECT_EQ(readText(file("boards.json")), "{}");
}

// Text that cannot be parsed counts as no choices, so it does not block a new one; the write
// replaces it and nothing of the old text is kept.
TEST_F(DisplayBoardsFile, SetOverAnInvalidFileStartsFromEmpty) {
    writeText(file("boards.json"), "{broken");
    ASSERT_TRUE(display::setBoardChoice("SN-1", "WS7B"));
    EXPECT_EQ(readText(file("boards.json")), R"({"SN-1":"WS7B"})");
}

// A write that fails has to reach the caller as a failed status, so that a choice which was not
// stored is not taken for a stored one.
TEST_F(DisplayBoardsFile, SetReportsTheWriteError) {
    std::filesystem::create_directories(file("boards.json"));  // a folder in the file's place
    auto st = display::setBoardChoice("SN-1", "WS7B");
    EXPECT_FALSE(st);
}

// The registry is process-wide: each test removes what it added.
class DisplayRegistry : public zhtest::SettingsTest {
protected:
    void TearDown() override {
        for (const auto& d : display::regSnapshot()) display::regRemove(d.ID);
        zhtest::SettingsTest::TearDown();
    }
};

// regUpdate makes the entry on first use and works out Board again after each callback, so a
// callback sets only the inputs. With firmware 1.0.9 the choice wins and with 1.0.10 the reported
// board does. The version parts have to be compared as numbers: as text, "1.0.10" would sort
// before "1.0.9".
TEST_F(DisplayRegistry, UpdateCreatesEntryAndRecomputesBoard) {
    display::regUpdate("SN-1", [](display::DispStatus& d) {
        d.Port = "COM3";
        d.Reported = "WS7B";
        d.Version = "1.0.9";
        d.Chosen = "SC01";
    });
    auto snap = display::regSnapshot();
    ASSERT_EQ(snap.size(), 1u);
    EXPECT_EQ(snap[0].ID, "SN-1");
    EXPECT_EQ(snap[0].Board, "SC01");
    display::regUpdate("SN-1", [](display::DispStatus& d) { d.Version = "1.0.10"; });
    EXPECT_EQ(display::regSnapshot()[0].Board, "WS7B");
    // A reported board that is not known gives no Board when there is no choice to fall back on.
    display::regUpdate("SN-1", [](display::DispStatus& d) { d.Reported = "XYZ1"; d.Chosen = ""; });
    EXPECT_EQ(display::regSnapshot()[0].Board, "");
    display::regRemove("SN-1");
    EXPECT_TRUE(display::regSnapshot().empty());
}

// Ports are sorted as text, so "COM12" comes before "COM3". Changing the settings in a snapshot
// must not reach the registry, which means the maps inside are copied too.
TEST_F(DisplayRegistry, SnapshotIsSortedByPortAndIndependent) {
    display::regUpdate("SN-B", [](display::DispStatus& d) { d.Port = "COM3"; });
    display::regUpdate("SN-A", [](display::DispStatus& d) {
        d.Port = "COM12";
        d.Settings = {{"eff", "1"}};
    });
    auto snap = display::regSnapshot();
    ASSERT_EQ(snap.size(), 2u);
    EXPECT_EQ(snap[0].Port, "COM12");
    EXPECT_EQ(snap[1].Port, "COM3");
    snap[0].Settings["eff"] = "9";
    EXPECT_EQ(display::regSnapshot()[0].Settings.at("eff"), "1");
}

class DisplayStatusFile : public DisplayRegistry {};

TEST_F(DisplayStatusFile, WritesRegistryAndTickResultWithExactKeys) {
    zhtest::FakeClock clock;
    display::regUpdate("SN-B", [](display::DispStatus& d) {
        d.Port = "COM3";
        d.Reported = "SC01";
        d.Replied = true;
        d.Version = "1.0.20";
        d.LSync = true;
        d.Settings = {{"eff", "2"}, {"col", "<&>"}};
        d.Rev = 3;
        d.Ready = true;
        d.Wp = display::WpStatus{"done", 100, "picture is on the display", 1700000000};
    });
    display::regUpdate("PORT-COM12", [](display::DispStatus& d) {
        d.Port = "COM12";
        d.Chosen = "WS7B";
        d.Wp = display::WpStatus{"sending", 40, "sending picture to the display", 0};
    });
    ASSERT_TRUE(display::writeStatus(true, 57, false));
    // Can be taken after the write, since the test clock moves only when it is told to.
    long long now = util::unixSeconds(util::now());
    EXPECT_EQ(readText(file("status.json")),
              R"({"time":)" + std::to_string(now) +
                  R"(,"display":"COM12","displays":[)"
                  R"({"id":"PORT-COM12","port":"COM12","board":"WS7B","reported":"","chosen":"WS7B",)"
                  R"("replied":false,"lsync":false,"rev":0,"ready":false,)"
                  R"("wp":{"state":"sending","pct":40,"msg":"sending picture to the display"}},)"
                  R"({"id":"SN-B","port":"COM3","board":"SC01","reported":"SC01","chosen":"",)"
                  R"("version":"1.0.20","replied":true,"lsync":true,)"
                  R"("settings":{"col":"\u003c\u0026\u003e","eff":"2"},"rev":3,"ready":true,)"
                  R"("wp":{"state":"done","pct":100,"msg":"picture is on the display","done":1700000000}}],)"
                  R"("lhm":true,"sensors":57,"legacy":false})");
    EXPECT_FALSE(std::filesystem::exists(file("status.json.tmp")));

    // Reading the file and turning the result into JSON again has to give the same bytes, so a
    // member added to the writer also has to be known to the loader.
    auto back = display::loadStatus();
    ASSERT_TRUE(back);
    EXPECT_EQ(util::toJSON(display::statusJSON(*back)), readText(file("status.json")));
}

// Other processes read status.json: it is rewritten when what it says changes, and otherwise
// only every five seconds, which keeps its time recent enough to show the reader runs; a
// display's count of LED settings reports alone waits for those five seconds.
TEST_F(DisplayStatusFile, RewrittenWhenItChangesAndEveryFiveSeconds) {
    zhtest::FakeClock clock;
    // Reads the time back from the file, so it moves only when the file was really rewritten.
    auto stamp = [] { return display::loadStatus().value().Time; };
    ASSERT_TRUE(display::writeStatus(true, 10, false));
    const long long first = stamp();
    util::sleepFor(1s);
    ASSERT_TRUE(display::writeStatus(true, 10, false));
    EXPECT_EQ(stamp(), first);
    // A new display is a change in content and is written at once, which also restarts the five
    // seconds.
    display::regUpdate("SN-A", [](display::DispStatus& d) { d.Port = "COM3"; });
    ASSERT_TRUE(display::writeStatus(true, 10, false));
    EXPECT_EQ(stamp(), first + 1);
    EXPECT_EQ(display::loadStatus()->Display, "COM3");
    // Now 5 s after the first write but only 4 s after the last one, so nothing is written; one
    // second later the refresh is due and the time becomes first + 6.
    util::sleepFor(4s);
    ASSERT_TRUE(display::writeStatus(true, 10, false));
    EXPECT_EQ(stamp(), first + 1);
    util::sleepFor(1s);
    ASSERT_TRUE(display::writeStatus(true, 10, false));
    EXPECT_EQ(stamp(), first + 6);
    // Written in the same second as the refresh: a change does not wait for any interval.
    ASSERT_TRUE(display::writeStatus(false, 0, false));
    EXPECT_FALSE(display::loadStatus()->LHM);

    // A new LED settings report with the same settings only counts: it waits for the refresh.
    // New settings are written at once.
    const auto rev = [] { return display::loadStatus()->Displays.at(0).Rev; };
    display::regUpdate("SN-A", [](display::DispStatus& d) { d.Rev = 1; d.Settings = {{"eff", "2"}}; });
    ASSERT_TRUE(display::writeStatus(false, 0, false));
    EXPECT_EQ(rev(), 1);
    // One second later the file still says 1, because only the count differs from what was
    // written.
    display::regUpdate("SN-A", [](display::DispStatus& d) { d.Rev = 2; });
    util::sleepFor(1s);
    ASSERT_TRUE(display::writeStatus(false, 0, false));
    EXPECT_EQ(rev(), 1);
    // The count moves together with eff going from 2 to 5, so the file jumps from 1 to 3 and the
    // count of 2 never appears in it.
    display::regUpdate("SN-A", [](display::DispStatus& d) { d.Rev = 3; d.Settings = {{"eff", "5"}}; });
    ASSERT_TRUE(display::writeStatus(false, 0, false));
    EXPECT_EQ(rev(), 3);
    display::regUpdate("SN-A", [](display::DispStatus& d) { d.Rev = 4; });
    util::sleepFor(5s);
    ASSERT_TRUE(display::writeStatus(false, 0, false));
    EXPECT_EQ(rev(), 4);
}

// No displays must give "[]" and an empty port, so a reader can go through the list without a
// special case. The time in front is left out of the comparison, as this test runs on the real
// clock.
TEST_F(DisplayStatusFile, NoDisplaysIsAnEmptyList) {
    ASSERT_TRUE(display::writeStatus(false, 0, true));
    auto text = readText(file("status.json"));
    EXPECT_NE(text.find(R"("display":"","displays":[],"lhm":false,"sensors":0,"legacy":true})"),
              std::string::npos)
        << text;
}

// A missing file and one member of the wrong type, at whatever depth, both refuse the whole
// status; no half-filled result is returned.
TEST_F(DisplayStatusFile, LoadRefusesWhatCannotBeReadOrDecoded) {
    EXPECT_FALSE(display::loadStatus());
    for (const char* bad : {"", "{", "[]", R"({"time":"soon"})", R"({"displays":{}})",
                            R"({"displays":[{"rev":"x"}]})", R"({"displays":[{"wp":{"pct":"a"}}]})"}) {
        writeText(file("status.json"), bad);
        EXPECT_FALSE(display::loadStatus()) << bad;
    }
    // Missing members keep their defaults, as from an older writer.
    writeText(file("status.json"), R"({"time":5,"displays":[{"id":"SN-1","port":"COM4"}]})");
    auto s = display::loadStatus();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Time, 5);
    ASSERT_EQ(s->Displays.size(), 1u);
    EXPECT_EQ(s->Displays[0].Port, "COM4");
    EXPECT_FALSE(s->Displays[0].Wp);
}

class DisplayFlashLock : public zhtest::SettingsTest {};

// The lock's age comes from the file's modification time: at 599 s it still holds, at 600 s it no
// longer does. Port names match in either case and with white space around them cut. An empty or
// blank file holds every port, just as "flash" does, whereas "Flash" is taken for a port name that
// matches none of the ports asked about.
TEST_F(DisplayFlashLock, HoldsNamedPortWhileYoungerThanTenMinutes) {
    zhtest::FakeClock clock;
    struct Case {
        const char* content;
        std::chrono::seconds age;
        const char* port;
        bool want;
    };
    const Case cases[] = {
        {"COM7", 0s, "COM7", true},
        {"COM7", 0s, "com7", true},
        {"com7\r\n", 60s, "COM7", true},
        {"COM7", 0s, "COM5", false},
        {"flash", 0s, "COM5", true},
        {"Flash", 0s, "COM5", false},  // only the exact word holds every port
        {"", 0s, "COM5", true},
        {"  \n", 0s, "COM9", true},
        {"COM7", 599s, "COM7", true},
        {"COM7", 600s, "COM7", false},
        {"COM7", 660s, "COM7", false},
        {"flash", 660s, "COM5", false},
    };
    for (const auto& c : cases) {
        writeText(file("flash.lock"), c.content);
        // Writing stamps the file with the system's time, so its age is set here against the test
        // clock.
        zhtest::setModTime(file("flash.lock"), util::now() - c.age);
        EXPECT_EQ(display::flashLockActive(c.port), c.want)
            << "content " << util::quote(c.content) << " age " << c.age.count() << " port " << c.port;
        // This question looks at the age alone; which port the content names makes no difference.
        EXPECT_EQ(display::flashLockActiveAny(), c.age < 600s);
    }
    std::filesystem::remove(file("flash.lock"));
    EXPECT_FALSE(display::flashLockActive("COM7"));
    EXPECT_FALSE(display::flashLockActiveAny());
}

// A folder in the file's place exists but has no text to read, so it cannot say which port it
// means and holds them all. It still expires: after 30 s it counts, after 730 s it is past the 600
// s limit.
TEST_F(DisplayFlashLock, UnreadableLockCountsForEveryPortWhileFresh) {
    zhtest::FakeClock clock;  // starts at the real time, so the new folder is fresh
    std::filesystem::create_directories(file("flash.lock"));
    util::sleepFor(30s);
    EXPECT_TRUE(display::flashLockActive("COM5"));
    util::sleepFor(700s);
    EXPECT_FALSE(display::flashLockActive("COM5"));
}

}  // namespace
