// The display's chart history on the test clock: taking the display's lines, the download with
// its time limits, when it is asked again, and the history file.
#include "history/display_hist.h"

#include <gtest/gtest.h>

#include "../display/fake_display.h"
#include "../settings/settings_env.h"
#include "chart_open.h"
#include "history/hist_file.h"
#include "history/hist_write.h"
#include "util/text.h"

namespace {

using namespace std::chrono_literals;
using history::histState;
using zhtest::FakeDisplay;
using Lines = std::vector<std::string>;

// Stands in a sample where the display sent no usable number. 2147483647 is still taken as a real
// value, while -2147483648 reads as this one.
constexpr int32_t M = history::missingValue;

// Sample times are whole milliseconds since the epoch, so expected times are brought to the same
// unit before they are compared.
long long ms(util::SysTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The eight values are fixed because the tests using it look at sequences and times. There is no
// line break: histDispatch takes bare lines, and senders to a FakeDisplay add their own.
std::string data(long long seq) {
    return "#HD," + std::to_string(seq) + ",401,402,250,251,1200,1300,2400,2500";
}

// Keeps the stored order, so a comparison with a list also checks that samples are sorted.
std::vector<long long> seqs(const histState& h) {
    std::vector<long long> out;
    for (const auto& s : h.samples) out.push_back(s.Seq);
    return out;
}

// Feeds the lines in order to one new history. Samples are stamped from util::now(), so the caller
// sets up its FakeClock first.
histState take(const Lines& lines) {
    histState h;
    for (const auto& l : lines) history::histDispatch(h, l);
    return h;
}

// A display with history: answers each query with a header, the samples it holds from the
// asked sequence on, and the end line, `delay` after the question.
struct HistoryDisplay {
    FakeDisplay d;
    // Must be ascending: the header takes its first and last from the ends of the selected part.
    std::vector<long long> held;
    long long up = 100;
    util::Millis delay{20};
    bool answers = true;

    HistoryDisplay() {
        // The handler keeps a pointer to this object, so a HistoryDisplay has to stay where it was
        // built; a copy would answer from the old one's fields.
        d.onLine = [this](FakeDisplay& fd, const std::string& line) {
            if (!answers || !line.starts_with("#HQ")) return;
            // "#HQ,100" gives 100 from position 4 on. A bare "#HQ" is too short for that and gives
            // 0, which selects every held sample.
            long long since = line.size() > 4 ? util::parseInt(line.substr(4)).value_or(0) : 0;
            std::vector<long long> from;
            for (long long s : held)
                if (s >= since) from.push_back(s);
            // With 95, 96, 97 and 100 held, a question from 100 is answered with
            // first=100,last=100. When nothing matches, both are 0 and the end line follows the
            // header directly.
            std::string out = "#HB,period=1000,up=" + std::to_string(up) + ",first=" +
                              std::to_string(from.empty() ? 0 : from.front()) +
                              ",last=" + std::to_string(from.empty() ? 0 : from.back()) + "\n";
            for (long long s : from) out += data(s) + "\n";
            fd.send(out + "#HE\n", delay);
        };
    }
};

// A display that has been handshaken: version and reply as given.
display::vxDev handshaken(const std::string& ver, bool replied = true) {
    // started is what histService waits for; replied and ver then decide whether the display is
    // asked at all.
    display::vxDev dev;
    dev.started = true;
    dev.replied = replied;
    dev.ver = ver;
    return dev;
}

TEST(HistDispatch, TakesHeaderDataAndEnd) {
    zhtest::FakeClock clock;
    auto h = take({"#HB,period=500,up=10,first=1,last=3", "#HD,1,401,,x, 250 ,0,-7,2147483647,-2147483648",
                   "#HD,3,1,2,3,4,5,6,7,8", "#HD,2,,,,,,,,"});
    EXPECT_EQ(h.supported, 1);
    EXPECT_EQ(h.period, 500);
    EXPECT_EQ(h.up, 10);
    EXPECT_TRUE(h.downloading);
    EXPECT_FALSE(h.id.empty());
    // Sequence 2 came after 3 and was put between its neighbours.
    ASSERT_EQ(seqs(h), (std::vector<long long>{1, 2, 3}));
    // Empty, non-numeric and out-of-range values are missing, never 0; blanks around a number
    // do not matter.
    EXPECT_EQ(h.samples[0].V, (std::array<int32_t, 8>{401, M, M, 250, 0, -7, 2147483647, M}));
    EXPECT_EQ(h.samples[1].V, (std::array<int32_t, 8>{M, M, M, M, M, M, M, M}));
    // While downloading, a sample's time is counted back from the newest by the period.
    const long long now = ms(util::now());
    EXPECT_EQ(h.samples[0].T, now - 1000);
    EXPECT_EQ(h.samples[1].T, now - 500);
    EXPECT_EQ(h.samples[2].T, now);

    // The end line marks the history as changed even without new samples, so that the next save
    // can write "downloading":false.
    history::histDispatch(h, "#HE");
    EXPECT_FALSE(h.downloading);
    EXPECT_TRUE(h.dirty);
}

TEST(HistDispatch, SkipsMalformedDataLines) {
    zhtest::FakeClock clock;
    // A data line needs a whole sequence above 0 and eight value fields, nine in all.
    // "#HD,1,2,3,4,5,6,7" has seven and is dropped whole, not padded with missing values.
    for (const char* line : {"#HD,", "#HD,1,2,3,4,5,6,7", "#HD,0,1,2,3,4,5,6,7,8", "#HD,-3,1,2,3,4,5,6,7,8",
                             "#HD,x,1,2,3,4,5,6,7,8", "#HD,1.5,1,2,3,4,5,6,7,8", "#HX,1,2,3,4,5,6,7,8,9",
                             "#HD 1,2,3,4,5,6,7,8,9"}) {
        auto h = take({line});
        EXPECT_TRUE(h.samples.empty()) << line;
        // A rejected line is no proof either way, so support stays undecided at 0.
        EXPECT_EQ(h.supported, 0) << line;
    }
    // Fields past the ninth are ignored.
    EXPECT_EQ(take({"#HD,4,1,2,3,4,5,6,7,8,9,10"}).samples.size(), 1u);
}

TEST(HistDispatch, CountsTooLargeForATimeAreDropped) {
    zhtest::FakeClock clock;
    // A sequence far past the header's last, or a period that no time can be counted back by.
    EXPECT_EQ(seqs(take({"#HB,period=1000,up=1,first=1,last=8", data(1), data(5888888888888888888)})),
              (std::vector<long long>{1}));
    // Sequence 1 would lie two periods back, and twice this period overflows 64 bits. Sequence 3
    // is the header's last, needs no counting back and stays.
    EXPECT_EQ(seqs(take({"#HB,period=9223372036854775807,up=1,first=1,last=3", data(1), data(3)})),
              (std::vector<long long>{3}));
    // The largest count a display can send, then one below it: no gap.
    auto h = take({data(9223372036854775807), data(9223372036854775806)});
    // The newest held is already the largest 64-bit value, so newest + 1 cannot be formed when
    // looking for a gap. The lower count is simply sorted in before it.
    EXPECT_EQ(seqs(h), (std::vector<long long>{9223372036854775806, 9223372036854775807}));
    EXPECT_FALSE(h.gap);
}

TEST(HistDispatch, PeriodBelowOneKeepsTheLastAndCountsAsOneSecond) {
    zhtest::FakeClock clock;
    auto h = take({"#HB,period=0,up=1,first=1,last=2", "#HD,1,1,2,3,4,5,6,7,8"});
    // The stored period stays 0 while times are counted with effectivePeriod: sequence 1 of 2 lies
    // one period, 1000 ms, back.
    EXPECT_EQ(h.period, 0);
    EXPECT_EQ(history::effectivePeriod(h), 1000);
    EXPECT_EQ(h.samples[0].T, ms(util::now()) - 1000);
    // The uptime rises from header to header so that none of them starts a new history; what is
    // left to see is that -5 does not replace 250.
    history::histDispatch(h, "#HB,period=250,up=2,first=1,last=2");
    history::histDispatch(h, "#HB,period=-5,up=3,first=1,last=2");
    EXPECT_EQ(h.period, 250);
}

TEST(HistDispatch, SameSequenceReplacesAndInsertsInOrder) {
    zhtest::FakeClock clock;
    auto h = take({"#HD,5,1,1,1,1,1,1,1,1", "#HD,9,1,1,1,1,1,1,1,1", "#HD,7,1,1,1,1,1,1,1,1",
                   "#HD,5,2,2,2,2,2,2,2,2"});
    EXPECT_EQ(seqs(h), (std::vector<long long>{5, 7, 9}));
    // The second line for sequence 5 overwrote the values of the first and added no entry.
    EXPECT_EQ(h.samples[0].V[0], 2);
}

TEST(HistDispatch, KeepsTheNewest3600) {
    zhtest::FakeClock clock;
    histState h;
    // The header announces 3601 samples, so each of them gets a time counted back from the last.
    // One more than the limit arrives, and sequence 1 is the one to go.
    history::histDispatch(h, "#HB,period=1000,up=1,first=1,last=3601");
    for (int s = 1; s <= 3601; ++s) history::histDispatch(h, data(s));
    ASSERT_EQ(h.samples.size(), 3600u);
    EXPECT_EQ(h.samples.front().Seq, 2);
    EXPECT_EQ(h.samples.back().Seq, 3601);
}

TEST(HistDispatch, LiveSamplesMarkGapsAndNewCounts) {
    struct Case {
        const char* name;
        long long next;
        bool gap, reset;
        std::vector<long long> held;
    };
    // The newest held is 97. 98 follows it and a second 97 replaces it; 100 skips 98 and 99, which
    // is a gap. 92 is only 5 back and is sorted in as a late sample, while 3 is so far back that
    // the display must have begun counting anew: the old samples go, the id changes and the gap is
    // set.
    const Case cases[] = {
        {"next in turn", 98, false, false, {96, 97, 98}},
        {"one repeated", 97, false, false, {96, 97}},
        {"three missed", 100, true, false, {96, 97, 100}},
        {"a little older", 92, false, false, {92, 96, 97}},
        {"a new count", 3, true, true, {3}},
    };
    for (const auto& c : cases) {
        zhtest::FakeClock clock;
        auto h = take({"#HB,period=1000,up=50,first=96,last=97", data(96), data(97), "#HE"});
        const std::string id = h.id;
        // The id is made from the time, so the clock has to move for a new one to differ. It also
        // sets the arrival time apart from the times given during the download.
        util::sleepFor(5ms);
        history::histDispatch(h, data(c.next));
        SCOPED_TRACE(c.name);
        EXPECT_EQ(h.gap, c.gap);
        EXPECT_EQ(h.id != id, c.reset);
        EXPECT_EQ(seqs(h), c.held);
        // Live samples are stamped when they arrive.
        for (const auto& s : h.samples) {
            // This holds for the repeated 97 too: the replacement takes the new arrival time.
            if (s.Seq == c.next) {
                EXPECT_EQ(s.T, ms(util::now()));
            }
        }
    }
}

TEST(HistDispatch, LowerUptimeStartsANewHistory) {
    zhtest::FakeClock clock;
    auto h = take({"#HB,period=1000,up=500,first=1,last=2", data(1), data(2), "#HE"});
    const std::string first = h.id;
    // Without this step a new id could be made at the same instant as the first and be equal to
    // it.
    util::sleepFor(1ms);
    // An uptime of 600 after 500 is the same run, so id and samples stay, although sequence 1 is
    // no longer offered. The 3 sent next is lower than 600 and can only follow a restart.
    history::histDispatch(h, "#HB,period=1000,up=600,first=2,last=2");
    EXPECT_EQ(h.id, first);
    EXPECT_EQ(h.samples.size(), 2u);
    history::histDispatch(h, "#HB,period=1000,up=3,first=1,last=1");
    EXPECT_NE(h.id, first);
    EXPECT_TRUE(h.samples.empty());
    // The id is the time in nanoseconds, in base 36.
    for (char c : h.id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << h.id;
}

TEST(HistQuery, DownloadsAllAndEndsAtTheEndLine) {
    zhtest::FakeClock clock;
    HistoryDisplay hd;
    hd.held = {1, 2, 3};
    auto dev = handshaken("1.0.20");
    histState h;
    history::bindHistory(dev, h);
    auto ch = hd.d.channel();
    auto start = util::now();
    EXPECT_TRUE(history::histQuery(h, dev, ch, 0, {}));
    // The reply comes 20 ms after the question, so an end this early shows that "#HE" closed the
    // query and not one of the time limits.
    EXPECT_LT(util::now() - start, 200ms);
    EXPECT_EQ(hd.d.lines(), (Lines{"#HL,1", "#HQ"}));
    EXPECT_EQ(seqs(h), (std::vector<long long>{1, 2, 3}));
    EXPECT_FALSE(h.downloading);
    EXPECT_FALSE(h.gap);
    // lastQuery holds the moment of asking, not the end of the download.
    EXPECT_EQ(h.lastQuery, start);
}

TEST(HistQuery, TimeLimits) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> sends;  // (ms after the question, line)
        bool answered;
        util::Millis endsAfter;
    };
    // The quiet limit counts from the last line received: in the second case 1000 ms + 3 s = 4000
    // ms.
    const Case cases[] = {
        // Live samples are not a header: without one the query gives up after 2.5 s.
        {"no header", {{100, data(7)}, {1500, data(8)}, {2400, data(9)}}, false, 2500ms},
        // A header, then silence: ends 3 s after the last line.
        {"header then quiet", {{100, "#HB,period=1000,up=1,first=1,last=9"}, {1000, data(1)}}, true, 4000ms},
        // Lines that never end: 30 s in all.
        {"never ending", {}, true, 30000ms},
    };
    for (const auto& c : cases) {
        zhtest::FakeClock clock;
        FakeDisplay d;
        auto sends = c.sends;
        if (sends.empty()) {
            sends.push_back({100, "#HB,period=1000,up=1,first=1,last=99"});
            // A line each second never leaves 3 s of silence, so this case can end only at the
            // overall limit. It sends up to 39 s, well past the 30 s expected.
            for (int t = 1000; t < 40000; t += 1000) sends.push_back({t, data(t / 1000)});
        }
        for (const auto& [t, line] : sends) d.send(line + "\n", util::Millis(t));
        auto dev = handshaken("1.0.20");
        histState h;
        history::bindHistory(dev, h);
        auto ch = d.channel();
        auto start = util::now();
        SCOPED_TRACE(c.name);
        // The result tells whether a header came, not whether the download was complete: the last
        // two cases return true without an end line.
        EXPECT_EQ(history::histQuery(h, dev, ch, 0, {}), c.answered);
        EXPECT_GE(util::now() - start, c.endsAfter);
        EXPECT_LT(util::now() - start, c.endsAfter + 100ms);
        // Giving up must clear the flag too; otherwise later live samples would still be timed by
        // counting back instead of by their arrival.
        EXPECT_FALSE(h.downloading);
    }
}

TEST(HistService, AsksOnlyFirmwareThatKeepsHistory) {
    struct Case {
        const char* ver;
        bool replied, answers;
        int supported;
        Lines sent;
        Lines logged;
    };
    // History starts with firmware 1.0.20, and a leading "V" does not matter. Older firmware or a
    // display that never replied is marked -1 without a line being sent, while a silent one is
    // marked after one unanswered question.
    const Case cases[] = {
        {"1.0.20", true, true, 1, {"#HL,1", "#HQ"}, {"chart history: 2 samples downloaded"}},
        {"V1.0.21", true, true, 1, {"#HL,1", "#HQ"}, {"chart history: 2 samples downloaded"}},
        {"1.0.19", true, true, -1, {}, {}},
        {"", false, true, -1, {}, {}},
        {"1.0.20", true, false, -1, {"#HL,1", "#HQ"}, {}},
    };
    for (const auto& c : cases) {
        zhtest::FakeClock clock;
        HistoryDisplay hd;
        hd.held = {1, 2};
        hd.answers = c.answers;
        auto dev = handshaken(c.ver, c.replied);
        histState h;
        history::bindHistory(dev, h);
        auto ch = hd.d.channel();
        Lines logged;
        SCOPED_TRACE(c.ver);
        history::histService(h, dev, ch, [&](std::string_view m) { logged.emplace_back(m); });
        EXPECT_EQ(h.supported, c.supported);
        // The verdict is a change as well, so that a save writes it even when no sample exists.
        EXPECT_TRUE(h.dirty);
        EXPECT_EQ(hd.d.lines(), c.sent);
        EXPECT_EQ(logged, c.logged);
        if (c.supported < 0) {
            // Not asked again while connected.
            util::sleepFor(20s);
            // Twenty seconds is past the ten after which a display with history may be asked
            // again, so an unchanged line count shows that -1 ends the asking.
            history::histService(h, dev, ch, {});
            EXPECT_EQ(hd.d.lines().size(), c.sent.size());
        }
    }
}

TEST(HistService, WaitsForTheHandshake) {
    zhtest::FakeClock clock;
    HistoryDisplay hd;
    display::vxDev dev;
    // Version and reply would allow the question; started alone is left unset. Support stays 0, so
    // a later pass can still decide.
    dev.ver = "1.0.20";
    dev.replied = true;
    histState h;
    auto ch = hd.d.channel();
    history::histService(h, dev, ch, {});
    EXPECT_TRUE(hd.d.lines().empty());
    EXPECT_EQ(h.supported, 0);
}

TEST(HistService, AsksAgainAfterAGapNoSoonerThanTenSeconds) {
    zhtest::FakeClock clock;
    HistoryDisplay hd;
    hd.held = {95, 96, 97};
    auto dev = handshaken("1.0.20");
    histState h;
    history::bindHistory(dev, h);
    auto ch = hd.d.channel();
    // The order matters: display::service takes in the waiting lines first, so histService decides
    // on a history that already knows about the gap.
    auto pass = [&] {
        display::service(dev, ch, {});
        history::histService(h, dev, ch, {});
    };
    pass();  // the download
    const auto queried = util::now();
    hd.d.received.clear();

    // Live samples keep it current; sequence 100 after 97 is a gap, added all the same.
    hd.held = {95, 96, 97, 100};
    hd.d.send(data(100) + "\n", 1000ms);
    util::sleepFor(1100ms);
    pass();
    EXPECT_TRUE(h.gap);
    EXPECT_EQ(h.samples.back().Seq, 100);
    while (util::now() - queried <= 10s) {
        EXPECT_TRUE(hd.d.lines().empty()) << "asked again too soon";
        util::sleepFor(500ms);
        pass();
    }
    // The question starts at 100, the newest sequence held. The reply brings 100 again, which
    // replaces the held sample, and the answered query clears the gap.
    EXPECT_EQ(hd.d.lines(), (Lines{"#HL,1", "#HQ,100"}));
    EXPECT_FALSE(h.gap);
}

TEST(HistService, AsksAgainWhenLiveSamplesStop) {
    zhtest::FakeClock clock;
    HistoryDisplay hd;
    // Nothing is held, so the header says first=0,last=0. That still counts as an answer, and the
    // display remains one that keeps history.
    auto dev = handshaken("1.0.20");
    histState h;
    history::bindHistory(dev, h);
    auto ch = hd.d.channel();
    history::histService(h, dev, ch, {});  // the download: nothing held yet
    hd.d.received.clear();
    std::vector<util::SysTime> asked;
    // The capture copies the old handler before the assignment replaces it. Calling hd.d.onLine
    // from inside would make the new handler call itself without end.
    hd.d.onLine = [&, answer = hd.d.onLine](FakeDisplay& fd, const std::string& line) {
        if (line.starts_with("#HQ")) asked.push_back(util::now());
        answer(fd, line);
    };
    const auto start = util::now();
    while (util::now() - start < 25s) {
        util::sleepFor(1000ms);
        history::histService(h, dev, ch, {});
    }
    // Without live samples it asks every 10 seconds and a little, from the newest held (none).
    ASSERT_EQ(asked.size(), 2u);
    // The wait must be exceeded, and passes come a second apart, so the next question falls a
    // little after ten seconds. A third would come after the 25 s window.
    EXPECT_GT(asked[1] - asked[0], 10s);
    EXPECT_LT(asked[1] - asked[0], 12s);
    // Each query sends "#HL,1" and then its question, so index 1 is the first repeated question.
    EXPECT_EQ(hd.d.lines().at(1), "#HQ");
}

class HistFile : public zhtest::SettingsTest {};

TEST_F(HistFile, SavedWholeEveryTwoSecondsWhileAChartIsOpen) {
    zhtest::FakeClock clock;
    zhtest::openChartAt(util::now());
    auto h = take({"#HB,period=0,up=5,first=1,last=2", "#HD,1,401,402,250,251,1200,1300,2400,2500",
                   "#HD,2,,,,,,,,"});
    // A fixed id lets the file be compared whole.
    h.id = "k2x9";
    const long long t2 = h.samples[1].T;
    const std::string path = history::histPath("SN-a:b");
    // The colon is replaced because Windows does not allow it in a file name.
    EXPECT_EQ(std::filesystem::path(path).filename(), "hist-SN-a_b.txt");

    history::histSave(h, "1.0.20", "SN-a:b");
    const long long saved = ms(util::now());
    // The file gets the effective period, 1000, not the 0 that was sent. Sequence 2 has no values
    // and still keeps its eight commas, so the columns stay in place.
    EXPECT_EQ(zhtest::readText(path),
              "#meta {\"downloading\":true,\"first\":1,\"last\":2,\"period\":1000,\"saved\":" +
                  std::to_string(saved) + ",\"session\":\"k2x9\",\"supported\":1,\"version\":\"1.0.20\"}\n" +
                  "1," + std::to_string(t2 - 1000) + ",401,402,250,251,1200,1300,2400,2500\n" + "2," +
                  std::to_string(t2) + ",,,,,,,,\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_FALSE(h.dirty);

    history::histDispatch(h, "#HE");
    // 1900 ms is too early and 1900 + 100 = 2000 ms is enough: the interval counts from the last
    // write and includes its end.
    util::sleepFor(1900ms);
    history::histSave(h, "1.0.20", "SN-a:b");
    EXPECT_NE(zhtest::readText(path).find("\"downloading\":true"), std::string::npos) << "saved too soon";
    util::sleepFor(100ms);
    history::histSave(h, "1.0.20", "SN-a:b");
    EXPECT_NE(zhtest::readText(path).find("\"downloading\":false"), std::string::npos);

    // Nothing changed: not written again.
    std::filesystem::remove(path);
    // With the file removed, any write would bring it back, even one with the same content.
    util::sleepFor(5s);
    history::histSave(h, "1.0.20", "SN-a:b");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Nobody looks: a changing history is saved once a minute, and when the display goes; a chart
// opened in the panel brings back the 2-second rhythm within a second.
TEST_F(HistFile, SavedOnceAMinuteWithoutAChartAndWhenTheDisplayGoes) {
    zhtest::FakeClock clock;
    auto h = take({"#HB,period=0,up=5,first=1,last=1", "#HD,1,1,2,3,4,5,6,7,8", "#HE"});
    const std::string path = history::histPath("SN-q");
    // The leading line break ties the number to the start of a row, so it cannot match inside a
    // time or a value. The meta line stands first, so even the first row has one before it.
    const auto holds = [&](int seq) { return zhtest::readText(path).find("\n" + std::to_string(seq) + ",") != std::string::npos; };
    history::histSave(h, "1.0.20", "SN-q");
    ASSERT_TRUE(holds(1)) << "a new history is saved at once";

    history::histDispatch(h, "#HD,2,1,2,3,4,5,6,7,8");
    util::sleepFor(59s);
    history::histSave(h, "1.0.20", "SN-q");
    EXPECT_FALSE(holds(2));
    util::sleepFor(1s);
    history::histSave(h, "1.0.20", "SN-q");
    EXPECT_TRUE(holds(2));

    history::histDispatch(h, "#HD,3,1,2,3,4,5,6,7,8");
    // No time has passed since the last save; histSaveLast does not wait for the interval.
    history::histSaveLast(h, "1.0.20", "SN-q");
    EXPECT_TRUE(holds(3)) << "the worker leaving saves what came since";

    zhtest::openChartAt(util::now());
    // Two seconds satisfy the short interval and also outlast the second for which the request's
    // time is kept.
    util::sleepFor(2s);
    history::histDispatch(h, "#HD,4,1,2,3,4,5,6,7,8");
    history::histSave(h, "1.0.20", "SN-q");
    EXPECT_TRUE(holds(4)) << "a chart is open";

    // The request is now 2 + 15 = 17 s old and no longer young. The last save was 15 s ago, enough
    // for the short interval but not for the minute.
    util::sleepFor(15s);  // the chart was closed: its request is no longer renewed
    history::histDispatch(h, "#HD,5,1,2,3,4,5,6,7,8");
    history::histSave(h, "1.0.20", "SN-q");
    EXPECT_FALSE(holds(5));
}

// Every save is renamed into place at once, so the control panel reads fresh samples, but the
// file is flushed to the disk only once a minute; what waits is flushed when the service stops.
TEST_F(HistFile, FlushedToTheDiskOnceAMinuteAndAtTheStop) {
    zhtest::FakeClock clock;
    (void)history::flushSavedHistories();  // what earlier tests left waiting
    auto h = take({"#HB,period=0,up=5,first=1,last=1", "#HD,1,1,2,3,4,5,6,7,8", "#HE"});
    const auto save = [&] {
        // Renewed before each save, since the 56 s pause below would otherwise let the request
        // grow old.
        zhtest::openChartAt(util::now());  // a chart open all along
        history::histSave(h, "1.0.20", "SN-f");
    };
    const std::string path = history::histPath("SN-f");
    const auto start = util::now();
    save();
    EXPECT_EQ(h.flushed, start) << "a new history goes to the disk at once";
    EXPECT_EQ(history::flushSavedHistories(), 0u);

    for (int seq = 2; seq <= 3; ++seq) {
        util::sleepFor(2s);
        history::histDispatch(h, "#HD," + std::to_string(seq) + ",1,2,3,4,5,6,7,8");
        save();
        EXPECT_NE(zhtest::readText(path).find("\n" + std::to_string(seq) + ","), std::string::npos);
    }
    EXPECT_EQ(h.flushed, start);
    // Two saves were left unflushed, but they went to the same file, which counts once.
    EXPECT_EQ(history::flushSavedHistories(), 1u) << "the stop flushes the file written since";
    EXPECT_EQ(history::flushSavedHistories(), 0u);

    // The saves above took 4 s, so this makes 60 s since h.flushed, which the flush at the stop
    // did not move.
    util::sleepFor(56s);
    history::histDispatch(h, "#HD,4,1,2,3,4,5,6,7,8");
    save();
    EXPECT_EQ(h.flushed, util::now()) << "a minute after the last flush";
    EXPECT_EQ(history::flushSavedHistories(), 0u);
}

TEST_F(HistFile, NotSupportedIsSavedToo) {
    zhtest::FakeClock clock;
    HistoryDisplay hd;
    // Versions are compared number by number: 9 is below 20, although "1.0.9" sorts after "1.0.20"
    // as text.
    auto dev = handshaken("1.0.9");
    histState h;
    auto ch = hd.d.channel();
    history::histService(h, dev, ch, {});
    history::histSave(h, dev.ver, "PORT-COM3");
    auto text = zhtest::readText(history::histPath("PORT-COM3"));
    // Without samples first and last are 0, and the period is the default second. The session is
    // empty because no history was ever begun.
    EXPECT_TRUE(text.starts_with("#meta {\"downloading\":false,\"first\":0,\"last\":0,\"period\":1000,\"saved\":"))
        << text;
    EXPECT_NE(text.find(",\"session\":\"\",\"supported\":-1,\"version\":\"1.0.9\"}\n"), std::string::npos) << text;
}

}  // namespace
