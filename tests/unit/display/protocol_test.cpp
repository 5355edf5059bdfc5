// The display protocol against an in-memory display on the test clock.
#include "display/protocol.h"

#include <gtest/gtest.h>

#include "../settings/settings_env.h"
#include "display/choices.h"
#include "fake_display.h"

namespace {

using namespace std::chrono_literals;
using display::vxDev;
using zhtest::FakeDisplay;
using Table = std::map<std::string, std::string>;

// The function from fn() keeps a pointer to this object, so a Logged must stay in place for as
// long as a display call may log through it. Each message is copied into a string, because the
// view handed in need not outlive the call.
struct Logged {
    std::vector<std::string> lines;
    display::LogFn fn() {
        return [this](std::string_view m) { lines.emplace_back(m); };
    }
};

// Each piece between commas is split at its first "=", so "col=a=b" keeps "a=b" as its value. An
// empty key or an empty value still makes an entry; only a piece with no "=" at all is left out.
TEST(VxKV, SplitsPairsAtCommasAndTheFirstEquals) {
    struct Case {
        const char* text;
        Table want;
    };
    const Case cases[] = {
        {"ver=1.0.20,board=WS7B,lsync=1", {{"ver", "1.0.20"}, {"board", "WS7B"}, {"lsync", "1"}}},
        {"col=a=b", {{"col", "a=b"}}},
        {"eff=1,eff=2", {{"eff", "2"}}},          // a later key wins
        {"junk,k=v,,more", {{"k", "v"}}},          // pieces without "=" are skipped
        {" k = v ", {{" k ", " v "}}},             // nothing is trimmed
        {"=v,k=", {{"", "v"}, {"k", ""}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(display::vxKV(c.text), c.want) << c.text;
}

// Each case feeds its lines in order to a fresh vxDev. The "#VR," prefix alone sets replied, even
// with no pairs behind it, while "#VRX" lacks the comma and changes nothing. "#LS," and "#LE,"
// both replace the settings and add one to rev, but only "#LE," is logged, since that is the
// display reporting a change made on its side. The board name is stored in upper case.
TEST(VxDispatch, TakesEachMessageIntoTheState) {
    struct Case {
        // Must hold at least one line, as the first one labels the case in a failure message.
        std::vector<const char*> lines;
        const char* ver;
        const char* board;
        bool replied, lsync;
        Table settings;
        long long rev;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {{"#VR,ver=1.0.20,board=ws7b,lsync=1"}, "1.0.20", "WS7B", true, true, {}, 0, {}},
        {{"#VR,ver=1.0.9,board=SC01,lsync=0"}, "1.0.9", "SC01", true, false, {}, 0, {}},
        {{"#VR,ver=1.0.9,board=SC01"}, "1.0.9", "SC01", true, false, {}, 0, {}},
        {{"#VR,lsync="}, "", "", true, false, {}, 0, {}},
        {{"#VR,lsync=10"}, "", "", true, true, {}, 0, {}},
        {{"#VR,"}, "", "", true, false, {}, 0, {}},
        // A later version report without LED sync switches the polling off.
        {{"#VR,ver=1.0.20,lsync=1", "#VR,ver=1.0.21"}, "1.0.21", "", true, false, {}, 0, {}},
        {{"#LS,eff=2,col=00ff00"}, "", "", false, false, {{"eff", "2"}, {"col", "00ff00"}}, 1, {}},
        {{"#LS,eff=2", "#LE,eff=3"}, "", "", false, false, {{"eff", "3"}}, 2,
         {"LED settings changed on the display"}},
        // The table is replaced, not merged.
        {{"#LS,eff=2,col=1", "#LS,bri=5"}, "", "", false, false, {{"bri", "5"}}, 2, {}},
        {{"#VRX", "#VQ", "#LS", "LS,eff=1", "#HB,period=1000", "#HD,1,2,3", "hello", ""},
         "", "", false, false, {}, 0, {}},
    };
    for (const auto& c : cases) {
        vxDev dev;
        Logged log;
        for (const char* l : c.lines) display::dispatch(dev, l, log.fn());
        SCOPED_TRACE(c.lines.front());
        EXPECT_EQ(dev.ver, c.ver);
        EXPECT_EQ(dev.board, c.board);
        EXPECT_EQ(dev.replied, c.replied);
        EXPECT_EQ(dev.lsync, c.lsync);
        EXPECT_EQ(dev.settings, c.settings);
        EXPECT_EQ(dev.rev, c.rev);
        EXPECT_EQ(log.lines, c.logged);
    }
}

TEST(VxRead, CutsTrimmedLinesAcrossReads) {
    zhtest::FakeClock clock;
    FakeDisplay d;
    d.send("#VR,ver=1");
    d.send(".0.20\r\n \t#LS,eff=1 \r\n\n#LE", 5ms);
    d.send(",eff=2\n", 30ms);
    vxDev dev;
    auto ch = d.channel();
    EXPECT_EQ(display::read(dev, ch, 20ms),
              (std::vector<std::string>{"#VR,ver=1.0.20", "#LS,eff=1", ""}));
    EXPECT_EQ(dev.pending, "#LE");
    EXPECT_EQ(display::read(dev, ch, 20ms), (std::vector<std::string>{"#LE,eff=2"}));
    EXPECT_FALSE(dev.lost);
}

// With a time of 0 ms, bytes already due are still fetched. With 30 ms and a silent display the
// call uses up its whole time, and the upper bound of 45 ms leaves room only for a last short wait
// that runs over.
TEST(VxRead, AlwaysReadsOnceAndStopsWhenTheTimeIsUp) {
    zhtest::FakeClock clock;
    FakeDisplay d;
    d.send("#HE\n");
    vxDev dev;
    auto ch = d.channel();
    EXPECT_EQ(display::read(dev, ch, 0ms), (std::vector<std::string>{"#HE"}));
    auto start = util::now();
    EXPECT_TRUE(display::read(dev, ch, 30ms).empty());
    EXPECT_GE(util::now() - start, 30ms);
    EXPECT_LT(util::now() - start, 45ms);
}

// The limit counts the text without its line feed: 4096 bytes and a line feed make a line, 4097 do
// not. Once text is too long, everything up to its line feed belongs to it, so in the first case
// "tail" is dropped although it arrives in a later read, and "#LE,eff=4" is the first line
// returned.
TEST(VxRead, TextOver4096BytesIsDroppedUpToItsLineFeed) {
    struct Case {
        const char* name;
        std::string first, later;  // sent at once, and 100 ms later
        std::vector<std::string> want;
    };
    const std::string x5000(5000, 'x'), y4096(4096, 'y');
    const Case cases[] = {
        {"the tail after the drop is no line", x5000, "tail\n#LE,eff=4\n", {"#LE,eff=4"}},
        {"overlong text and the next line in one burst", x5000 + "\n#LE,eff=4\n", "", {"#LE,eff=4"}},
        {"4096 bytes are still a line", y4096 + "\n", "#LE,eff=4\n", {y4096, "#LE,eff=4"}},
        {"one byte more is not, though its line feed came in the same read", y4096 + "y\n",
         "#LE,eff=4\n", {"#LE,eff=4"}},
        {"the line feed ending the overlong text comes alone", x5000, "\n#LE,eff=4\n", {"#LE,eff=4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zhtest::FakeClock clock;
        FakeDisplay d;
        d.send(c.first);
        if (!c.later.empty()) d.send(c.later, 100ms);
        vxDev dev;
        auto ch = d.channel();
        // This read is over before the later bytes fall due at 100 ms. The next one therefore
        // starts in the middle of the overlong text, and the fact that it is being dropped has to
        // survive in vxDev between the two calls.
        auto lines = display::read(dev, ch, 50ms);
        // Garbage never makes the pending bytes grow past the limit.
        EXPECT_LE(dev.pending.size(), 4096u);
        for (auto& l : display::read(dev, ch, 100ms)) lines.push_back(std::move(l));
        EXPECT_EQ(lines, c.want);
        EXPECT_EQ(dev.pending, "");
    }
}

// A failed read must not cost the lines that came before it: the call returns them, sets lost and
// does not wait out its 500 ms.
TEST(VxRead, ReadErrorEndsAtOnceWithWhatCame) {
    zhtest::FakeClock clock;
    FakeDisplay d;
    d.send("#LS,eff=1\n");
    vxDev dev;
    auto ch = d.channel();
    // The counter lives inside the lambda and lets the first read through to the fake display;
    // every later one fails. The real channel is captured by reference, so it has to outlive this
    // one.
    display::Channel failing{[&, n = 0](char* b, size_t cap, util::Millis wait) mutable -> util::Result<size_t> {
                                 if (n++ == 0) return ch.read(b, cap, wait);
                                 return util::fail("the device is gone");
                             },
                             ch.write};
    auto start = util::now();
    EXPECT_EQ(display::read(dev, failing, 500ms), (std::vector<std::string>{"#LS,eff=1"}));
    EXPECT_TRUE(dev.lost);
    EXPECT_LT(util::now() - start, 50ms);
    // No answer can come over a lost port: expect gives up at once.
    EXPECT_FALSE(display::expect(dev, failing, "#VR,", {}));
    EXPECT_LT(util::now() - start, 50ms);
}

// All three lines arrive in one chunk after 100 ms, well within the reply limit. Lines ahead of
// the answer take effect as usual, so rev is 1 from the "#LE"; had the "#LS" behind the answer
// been dispatched too, rev would be 2 and eff would be 9.
TEST(VxExpect, StopsAtTheAnswerAndLeavesTheRestOfItsBatch) {
    zhtest::FakeClock clock;
    FakeDisplay d;
    d.send("#LE,eff=7\n#VR,ver=1.0.20,board=SC01,lsync=1\n#LS,eff=9\n", 100ms);
    vxDev dev;
    Logged log;
    auto ch = d.channel();
    EXPECT_TRUE(display::expect(dev, ch, "#VR,", log.fn()));
    EXPECT_EQ(dev.ver, "1.0.20");
    EXPECT_EQ(dev.settings, (Table{{"eff", "7"}}));  // the line before was dispatched
    EXPECT_EQ(dev.rev, 1);                           // the one after was not
    EXPECT_EQ(log.lines, (std::vector<std::string>{"LED settings changed on the display"}));
}

// The limit for one answer is 800 ms. The extra 30 ms allow for the last read's wait running past
// it.
TEST(VxExpect, GivesUpAfterTheReplyLimit) {
    zhtest::FakeClock clock;
    FakeDisplay d;
    vxDev dev;
    auto ch = d.channel();
    auto start = util::now();
    EXPECT_FALSE(display::expect(dev, ch, "#VR,", {}));
    EXPECT_GE(util::now() - start, 800ms);
    EXPECT_LT(util::now() - start, 830ms);
}

// The first service call on a new vxDev runs the handshake: it reads away old output for at least
// 30 ms, sends "#VQ", and sends "#LQ" once the answer reports LED sync. A rev of 1 and a single
// log line show that the stale "#LE" was never dispatched, as it would have added to both.
TEST(VxHandshake, AsksVersionThenLedSettingsAndNamesTheBoard) {
    zhtest::FakeClock clock;
    FakeDisplay d;
    d.send("boot noise\n#LE,stale=1\n");  // printed before the handshake: discarded
    d.versionReply = "#VR,ver=1.0.20,board=ws7b,lsync=1";
    d.ledReply = "#LS,eff=2,col=0000ff";
    vxDev dev;
    Logged log;
    auto ch = d.channel();
    auto start = util::now();
    display::service(dev, ch, log.fn());
    EXPECT_TRUE(dev.started);
    EXPECT_TRUE(dev.replied);
    EXPECT_EQ(dev.board, "WS7B");
    EXPECT_EQ(dev.settings, (Table{{"eff", "2"}, {"col", "0000ff"}}));
    EXPECT_EQ(dev.rev, 1);
    EXPECT_EQ(d.lines(), (std::vector<std::string>{"#VQ", "#LQ"}));
    EXPECT_GE(d.received.at(0).first - start, 30ms);  // after the stale output was read
    EXPECT_EQ(log.lines, (std::vector<std::string>{"7\" display, firmware 1.0.20, LED sync available"}));
}

// The fake sends both lines as one chunk, so the "#LE" sits in the same batch as the version
// answer. It is not dispatched: otherwise rev would be 2 and the log would also hold the line
// about changed settings. Nothing is lost by this, because the "#LQ" that follows fetches the
// current settings.
TEST(VxHandshake, LedLineRightAfterTheVersionIsDroppedAndFetchedAgain) {
    zhtest::FakeClock clock;
    FakeDisplay d;
    d.versionReply = "#VR,ver=1.0.20,board=SC01,lsync=1\n#LE,eff=5";
    d.ledReply = "#LS,eff=6";
    vxDev dev;
    Logged log;
    auto ch = d.channel();
    display::handshake(dev, ch, log.fn());
    EXPECT_EQ(dev.settings, (Table{{"eff", "6"}}));
    EXPECT_EQ(dev.rev, 1);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"3.5\" display, firmware 1.0.20, LED sync available"}));
}

TEST(VxHandshake, AsksTheVersionASecondTimeWhenTheFirstGoesUnanswered) {
    zhtest::FakeClock clock;
    FakeDisplay d;
    d.dropVersionQueries = 1;
    vxDev dev;
    auto ch = d.channel();
    display::handshake(dev, ch, {});
    EXPECT_TRUE(dev.replied);
    ASSERT_EQ(d.lines(), (std::vector<std::string>{"#VQ", "#VQ", "#LQ"}));
    // The second "#VQ" goes out only when the first has used up its full 800 ms.
    auto gap = d.received[1].first - d.received[0].first;
    EXPECT_GE(gap, 800ms);
    EXPECT_LT(gap, 830ms);
}

// The first "#VQ" goes out after about 30 ms and its wait ends at about 830 ms, when the second is
// sent. The first answer falls due at about 930 ms, inside the second wait, and is accepted there.
// The version reply leaves out lsync so that no "#LQ" follows; its answer would also be 900 ms
// late and would break the 1000 ms bound.
TEST(VxHandshake, LateFirstAnswerIsTakenWhileWaitingForTheSecond) {
    zhtest::FakeClock clock;
    FakeDisplay d;
    d.replyDelay = 900ms;
    d.versionReply = "#VR,ver=1.0.20,board=WS7B";
    vxDev dev;
    auto ch = d.channel();
    auto start = util::now();
    display::handshake(dev, ch, {});
    EXPECT_TRUE(dev.replied);
    EXPECT_EQ(d.lines(), (std::vector<std::string>{"#VQ", "#VQ"}));
    EXPECT_LT(util::now() - start, 1000ms);  // ended by the first (late) answer
}

TEST(VxHandshake, SilentDisplayCostsTwoReplyLimits) {
    zhtest::FakeClock clock;
    FakeDisplay d;
    // Far more than the handshake asks, so no "#VQ" is answered.
    d.dropVersionQueries = 100;
    vxDev dev;
    Logged log;
    auto ch = d.channel();
    auto start = util::now();
    display::service(dev, ch, log.fn());
    auto took = util::now() - start;
    EXPECT_TRUE(dev.started);
    EXPECT_FALSE(dev.replied);
    EXPECT_EQ(dev.board, "");
    EXPECT_EQ(dev.ver, "");
    EXPECT_EQ(d.lines(), (std::vector<std::string>{"#VQ", "#VQ"}));
    EXPECT_TRUE(log.lines.empty());
    // 30 ms of reading old output plus two waits of 800 ms make 1630 ms. The handshake still
    // counts as started without an answer, but board and version stay empty and nothing is logged.
    EXPECT_GE(took, 1630ms);
    EXPECT_LT(took, 1700ms);
}

// The handshake's own "#LQ" counts as the first poll: passes right after it and 1000 ms later send
// nothing, and the one at 2100 ms asks again. The fake answers without delay, so the pass that
// sends the query also takes the answer and rev goes from 1 to 2.
TEST(VxService, PollsLedSettingsEveryTwoSecondsOnlyWithLedSync) {
    zhtest::FakeClock clock;
    FakeDisplay d;
    vxDev dev;
    Logged log;
    auto ch = d.channel();
    display::service(dev, ch, log.fn());  // handshake
    d.received.clear();
    display::service(dev, ch, log.fn());
    EXPECT_TRUE(d.lines().empty());
    util::sleepFor(1000ms);
    display::service(dev, ch, log.fn());
    EXPECT_TRUE(d.lines().empty());
    util::sleepFor(1100ms);
    display::service(dev, ch, log.fn());
    EXPECT_EQ(d.lines(), (std::vector<std::string>{"#LQ"}));
    EXPECT_EQ(dev.rev, 2);

    // A display changed on its own reports at once, between polls.
    d.send("#LE,eff=8\n");
    display::service(dev, ch, log.fn());
    EXPECT_EQ(dev.settings, (Table{{"eff", "8"}}));
    EXPECT_EQ(dev.rev, 3);
    EXPECT_EQ(log.lines.back(), "LED settings changed on the display");

    // Five passes 2.5 seconds apart would each be due for a poll, yet without LED sync the
    // handshake's "#VQ" stays the only line sent.
    FakeDisplay plain;
    plain.versionReply = "#VR,ver=1.0.20,board=WS7B,lsync=0";
    vxDev dev2;
    auto ch2 = plain.channel();
    for (int i = 0; i < 5; ++i) {
        display::service(dev2, ch2, {});
        util::sleepFor(2500ms);
    }
    EXPECT_EQ(plain.lines(), (std::vector<std::string>{"#VQ"}));
}

TEST(VxService, TakesEverythingThatCameSinceTheLastPassWithoutWaiting) {
    zhtest::FakeClock clock;
    FakeDisplay d;
    vxDev dev;
    auto ch = d.channel();
    display::service(dev, ch, {});  // handshake
    ASSERT_EQ(dev.rev, 1);
    // While the worker slept the display changed its settings six times: more than one read's
    // worth of bytes.
    for (int i = 0; i < 6; ++i) d.send("#LE,eff=" + std::to_string(i) + ",pad=" + std::string(150, 'x') + "\n");
    const auto before = util::now();
    display::service(dev, ch, {});
    EXPECT_EQ(dev.rev, 7);
    EXPECT_EQ(dev.settings.at("eff"), "5");
    // The fake display moves the clock whenever a read with a wait finds nothing due, so an
    // unchanged time proves that the pass never asked for one.
    EXPECT_EQ(util::now(), before) << "a pass does not wait for the display";
}

class DisplayRegistryFromDev : public zhtest::SettingsTest {
protected:
    // The loop runs over a snapshot, a copy of the registry, so removing entries does not disturb
    // it. Without this the entries would still be there for the next test in the process.
    void TearDown() override {
        for (const auto& e : display::regSnapshot()) display::regRemove(e.ID);
        zhtest::SettingsTest::TearDown();
    }
};

// The port's serial number "SN-77" is also the key of the board choice. The choice is stored
// before the port connects, so the new entry shows it at once, although no display has answered
// and Ready is still false.
TEST_F(DisplayRegistryFromDev, PublishesProtocolStateAndTheChosenBoard) {
    display::portInfo port{"COM4", "SN-77"};
    ASSERT_TRUE(display::setBoardChoice("SN-77", "SC01"));
    display::regConnect(port);
    auto e = display::regSnapshot().at(0);
    EXPECT_EQ(e.Port, "COM4");
    EXPECT_EQ(e.Chosen, "SC01");
    EXPECT_EQ(e.Board, "SC01");
    EXPECT_FALSE(e.Ready);

    vxDev dev;
    display::dispatch(dev, "#VR,ver=1.0.9,board=ws7b,lsync=1", {});
    display::dispatch(dev, "#LS,eff=3", {});
    // Dispatching lines does not run the handshake, so the flag is set by hand for the published
    // entry to become ready.
    dev.started = true;
    display::regPublish(port, dev);
    e = display::regSnapshot().at(0);
    EXPECT_EQ(e.Reported, "WS7B");
    EXPECT_EQ(e.Version, "1.0.9");
    EXPECT_TRUE(e.Replied);
    EXPECT_TRUE(e.LSync);
    EXPECT_EQ(e.Settings, (Table{{"eff", "3"}}));
    EXPECT_EQ(e.Rev, 1);
    EXPECT_TRUE(e.Ready);
    EXPECT_EQ(e.Board, "SC01");  // old firmware: the choice wins

    // The choice is read again on every publish.
    ASSERT_TRUE(display::setBoardChoice("SN-77", ""));
    display::regPublish(port, dev);
    EXPECT_EQ(display::regSnapshot().at(0).Board, "WS7B");

    // With the choice cleared, Board follows what the display reports, in upper case. This state
    // replaces the one published before for the same port.
    vxDev lower;
    display::dispatch(lower, "#VR,ver=1.0.20,board=sc01", {});
    display::regPublish(port, lower);
    EXPECT_EQ(display::regSnapshot().at(0).Reported, "SC01");
    EXPECT_EQ(display::regSnapshot().at(0).Board, "SC01");
}

}  // namespace
