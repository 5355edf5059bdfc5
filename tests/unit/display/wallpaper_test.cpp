// The background picture on the test clock: the transfer's messages, its time limits and
// retries, the display's error codes, carrying out the command files, and which display a
// request is for.
#include "display/wallpaper.h"

#include <gtest/gtest.h>

#include <map>

#include "../settings/settings_env.h"
#include "display/status.h"
#include "display/wp_transfer.h"
#include "fake_display.h"
#include "util/base64.h"
#include "util/text.h"

namespace {

using namespace std::chrono_literals;
using display::WpStatus;
using zhtest::FakeDisplay;
using Lines = std::vector<std::string>;

// Held as a std::string so that the cases below can join their progress notes to it with +.
const std::string noAnswer = display::wpNoAnswer;

// n bytes that begin as a JPEG does: start marker and a 1024 x 600 frame header.
std::string picture(size_t n, char seed = 'a') {
    // The two header parts take 12 bytes, so a smaller n still gives 12. In the frame header the
    // height comes first: 02 58 is 600, then 04 00 is 1024.
    std::string p = "\xFF\xD8\xFF\xC0";
    // The explicit length is needed because this literal begins with a zero byte and holds
    // another; without it nothing at all would be appended.
    p += std::string("\x00\x11\x08\x02\x58\x04\x00\x03", 8);
    // The filler runs through 23 letters from seed on, so 'a' (a to w) and 'A' (A to W) share no
    // filler byte and a test can tell which of two pictures arrived.
    for (size_t i = p.size(); i < n; ++i) p += static_cast<char>(seed + i % 23);
    return p;
}

// A display with a picture store: acknowledges each message as the firmware does, keeps the
// chunks it took, and can be told to fail a step, lose a chunk's answer or not answer chunks.
struct PictureDisplay {
    FakeDisplay d;
    std::string got;                          // the bytes taken so far
    // An entry here takes the place of the normal handling, so with one for "#WD" no chunk is
    // stored and got stays empty.
    std::map<std::string, std::string> replies;  // "#WB", "#WD", "#WE", "#WC" -> a reply of its own
    int loseChunk = 0;                        // the answer to this chunk (1-based) is lost once
    bool silent = false;       // answers nothing
    bool quietChunks = false;  // answers no chunk
    int chunks = 0;
    // Runs after a chunk is stored but before it is answered, so a hook that changes got or
    // quietChunks already affects the answer to that same chunk.
    std::function<void(size_t offset)> onChunk;

    PictureDisplay() {
        // The handler keeps a pointer to this object, so a PictureDisplay has to stay where it was
        // built for as long as d may call it.
        d.onLine = [this](FakeDisplay& fd, const std::string& line) { answer(fd, line); };
    }

    void answer(FakeDisplay& fd, const std::string& line) {
        if (silent) return;
        const std::string code = line.substr(0, 3);
        if (auto r = replies.find(code); r != replies.end()) return fd.send("#WA," + r->second + "\n", 10ms);
        if (code == "#WB" || code == "#WE" || code == "#WC") return fd.send("#WA,OK\n", 10ms);
        if (code != "#WD") return;
        auto parts = util::split(line.substr(4), ',');
        const size_t off = std::stoul(parts.at(0));
        // A chunk is stored when its offset equals the number of bytes held. A repeat of offset
        // 150 while 300 bytes are held is not stored twice, yet it is still answered with 300, so
        // the sender can go on.
        if (off == got.size()) {
            got += util::base64Decode(parts.at(1)).value();
            if (onChunk) onChunk(off);
            // The counter moves for stored chunks alone, so the match happens once: the bytes are
            // kept, the answer is dropped, and the repeat does not come through here.
            if (++chunks == loseChunk) return;
        }
        if (quietChunks) return;
        fd.send("#WA," + std::to_string(got.size()) + "\n", 10ms);
    }

    Lines sent() const {
        Lines out;
        // Cuts a line at its second comma, which leaves out the checksum or the Base64:
        // "#WD,150,..." becomes "#WD,150". The search starts just past the first comma; "#WE" has
        // no comma, so find gives npos and substr keeps the whole line.
        for (const auto& l : d.lines()) out.push_back(l.substr(0, l.find(',', 4)));
        return out;
    }
};

// Keeps a copy of the statuses a run publishes, in order. The callback from fn() points back to
// this object, which therefore has to outlive the run.
struct Published {
    std::vector<WpStatus> all;
    display::WpPublish fn() {
        return [this](const WpStatus& w) { all.push_back(w); };
    }
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const auto& w : all) out.push_back(w.State + " " + std::to_string(w.Pct));
        return out;
    }
};

class Wallpaper : public zhtest::SettingsTest {
protected:
    void queue(const std::string& id, const std::string& pic) { ASSERT_TRUE(display::queuePicture(id, pic)); }
    // Carries out the command file waiting for id, if there is one. Records from earlier runs stay
    // in published and logged, so a test that runs twice looks at the last entry or clears them
    // first.
    void run(PictureDisplay& pd, const std::string& id) {
        auto ch = pd.d.channel();
        display::handleWallpaper(ch, id, published.fn(), [this](std::string_view m) { logged.emplace_back(m); });
    }
    bool commandLeft(const std::string& id) { return std::filesystem::exists(display::wpCommandPath(id)); }

    zhtest::FakeClock clock;
    Published published;
    Lines logged;
};

TEST_F(Wallpaper, SendsChunksWithProgressAndEndsWithTheLastChunk) {
    PictureDisplay pd;
    // Three chunks of 150 bytes, so the percentages after them are 33, 66 and 100.
    const std::string pic = picture(450);
    queue("SN-1", pic);
    run(pd, "SN-1");
    EXPECT_EQ(pd.got, pic);
    EXPECT_EQ(pd.sent(), (Lines{"#WB,450", "#WD,0", "#WD,150", "#WD,300", "#WE"}));
    const auto begin = pd.d.lines().at(0);
    // "#WB,450," is 8 characters long and exactly eight lowercase hex digits follow, so a checksum
    // with leading zeros has to be padded.
    EXPECT_EQ(begin.size(), std::string("#WB,450,").size() + 8);
    EXPECT_EQ(begin.find_first_not_of("0123456789abcdef", 8), std::string::npos) << begin;
    EXPECT_EQ(pd.d.lines().at(1), "#WD,0," + util::base64Encode(pic.substr(0, 150)));
    EXPECT_EQ(published.states(), (Lines{"sending 0", "sending 33", "sending 66", "sending 100", "done 100"}));
    EXPECT_EQ(published.all.back().Msg, "picture is on the display");
    EXPECT_EQ(published.all.back().Done, util::unixSeconds(util::now()));
    EXPECT_EQ(published.all.front().Msg, "sending picture to the display");
    EXPECT_EQ(logged, (Lines{"custom picture sent to the display"}));
    EXPECT_FALSE(commandLeft("SN-1"));

    // Nothing queued: nothing happens.
    pd.d.received.clear();
    // The first run used up the command file. The received lines are emptied beforehand because
    // they would still show the first transfer.
    run(pd, "SN-1");
    EXPECT_TRUE(pd.d.lines().empty());
}

TEST_F(Wallpaper, ProgressIsInWholePercentsRoundedDown) {
    PictureDisplay pd;
    const std::string pic = picture(1001);
    std::vector<int> seen;
    auto ch = pd.d.channel();
    ASSERT_TRUE(display::sendWallpaper(ch, pic, [&](int p) { seen.push_back(p); }));
    // The chunks end at 150, 300 and so on up to 900, then at 1001 bytes. 150 of 1001 is 14.98
    // percent and gives 14; 900 is 89.9 and gives 89. The 0 comes before the first chunk, the
    // seventh chunk gives the first 100, and one more 100 closes the transfer.
    EXPECT_EQ(seen, (std::vector<int>{0, 14, 29, 44, 59, 74, 89, 100, 100}));
    EXPECT_EQ(pd.got, pic);
}

TEST_F(Wallpaper, LostChunkAnswerIsAskedAgainAfterFiveSeconds) {
    PictureDisplay pd;
    // The display keeps the second chunk and drops its answer, so the sender must repeat a chunk
    // that was in fact stored. The picture must still come out whole, without those 150 bytes
    // twice.
    pd.loseChunk = 2;
    const std::string pic = picture(300);
    queue("SN-1", pic);
    run(pd, "SN-1");
    EXPECT_EQ(pd.got, pic);
    EXPECT_EQ(pd.sent(), (Lines{"#WB,300", "#WD,0", "#WD,150", "#WD,150", "#WE"}));
    // Entries pair the arrival time with the line: 0 is the begin message, 1 is offset 0, and 2
    // and 3 are the two tries at offset 150.
    const auto wait = pd.d.received[3].first - pd.d.received[2].first;
    EXPECT_GE(wait, 5s);
    EXPECT_LT(wait, 5100ms);
    // Compares the complete lines, since sent() leaves out the Base64.
    EXPECT_EQ(pd.d.received[3].second, pd.d.received[2].second);
    EXPECT_EQ(published.all.back().State, "done");
}

TEST_F(Wallpaper, FailuresEndTheTransferWithTheirMessage) {
    struct Case {
        const char* name;
        std::function<void(PictureDisplay&)> setUp;
        std::string msg;
        Lines sent;
    };
    // A begin message without an answer is not repeated, but a chunk is sent three times. The byte
    // count in a message is what the display acknowledged: the quiet display holds all 300 bytes
    // but answered for 150. In the wrong offset case the hook adds a byte, so the first answer is
    // 151 where 150 is due. Unexpected replies and a refused end carry no progress note.
    const Case cases[] = {
        {"silent display", [](PictureDisplay& p) { p.silent = true; }, noAnswer + " (while starting the transfer)",
         {"#WB,300"}},
        {"chunks unanswered three times",
         [](PictureDisplay& p) { p.onChunk = [&p](size_t off) { p.quietChunks = off >= 150; }; },
         noAnswer + " (after 150 of 300 bytes)", {"#WB,300", "#WD,0", "#WD,150", "#WD,150", "#WD,150"}},
        {"other chunk errors are not retried", [](PictureDisplay& p) { p.replies["#WD"] = "ERR,seq"; },
         "transfer went out of step (seq) - try again (after 0 of 300 bytes)", {"#WB,300", "#WD,0"}},
        {"begin refused", [](PictureDisplay& p) { p.replies["#WB"] = "ERR,nopartition"; },
         "this display firmware has no picture storage - update the display firmware (while starting the transfer)",
         {"#WB,300"}},
        {"end refused", [](PictureDisplay& p) { p.replies["#WE"] = "ERR,crc"; },
         "transfer was corrupted (checksum mismatch) - try again", {"#WB,300", "#WD,0", "#WD,150", "#WE"}},
        {"wrong offset", [](PictureDisplay& p) { p.onChunk = [&p](size_t) { p.got += "x"; }; },
         "unexpected reply \"151\" from the display", {"#WB,300", "#WD,0"}},
        {"end not OK", [](PictureDisplay& p) { p.replies["#WE"] = "DONE"; }, "unexpected reply \"DONE\" from the display",
         {"#WB,300", "#WD,0", "#WD,150", "#WE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureDisplay pd;
        c.setUp(pd);
        // All cases share one fixture, so the previous case's records have to go. The clock is
        // shared too and runs on, which is why each case takes its own start time.
        published.all.clear();
        logged.clear();
        queue("SN-1", picture(300));
        const auto start = util::now();
        run(pd, "SN-1");
        EXPECT_EQ(pd.sent(), c.sent);
        ASSERT_FALSE(published.all.empty());
        EXPECT_EQ(published.all.back().State, "error");
        EXPECT_EQ(published.all.back().Msg, c.msg);
        EXPECT_EQ(published.all.back().Done, util::unixSeconds(util::now()));
        EXPECT_EQ(logged, (Lines{"picture transfer failed: " + c.msg}));
        // Not tried again by itself.
        EXPECT_FALSE(commandLeft("SN-1"));
        // The std::string makes this a comparison of text instead of pointers. An unanswered begin
        // message is waited for much longer than a chunk: at least 40 seconds against 5.
        if (std::string(c.name) == "silent display") {
            EXPECT_GE(util::now() - start, 40s);
        }
    }
}

TEST_F(Wallpaper, DisplayErrorCodesGiveTheirSentences) {
    const std::pair<const char*, const char*> cases[] = {
        {"crc", "transfer was corrupted (checksum mismatch) - try again"},
        {"seq", "transfer went out of step (seq) - try again"},
        {"data", "transfer went out of step (data) - try again"},
        {"short", "transfer went out of step (short) - try again"},
        {"format", "transfer went out of step (format) - try again"},
        {"notstarted", "transfer went out of step (notstarted) - try again"},
        {"read", "the display could not write its flash (read)"},
        {"erase", "the display could not write its flash (erase)"},
        {"write", "the display could not write its flash (write)"},
        {"size", "picture too large for the display's storage"},
        {"nopartition", "this display firmware has no picture storage - update the display firmware"},
        {"busy", "busy"},
    };
    for (const auto& [code, msg] : cases) {
        PictureDisplay pd;
        // Clearing is one question and one answer, so the sentence arrives without a progress
        // note. A code that has no sentence, such as "busy", is passed on as it stands.
        pd.replies["#WC"] = std::string("ERR,") + code;
        auto ch = pd.d.channel();
        auto st = display::clearWallpaper(ch);
        ASSERT_FALSE(st) << code;
        EXPECT_EQ(st.error(), msg);
    }
}

TEST_F(Wallpaper, QuestionsIgnoreWhatCameBeforeAndOtherLines) {
    PictureDisplay pd;
    // Stale output before the question, and other lines around the answer.
    pd.d.send("#WA,ERR,crc\n#HD,5,1,2,3,4,5,6,7,8\n");
    // Takes the place of PictureDisplay's own handler. The unrelated first line has to be skipped,
    // the answer recognised despite the blanks and carriage return around it, and the error after
    // it must not count, because the question is already answered.
    pd.d.onLine = [](FakeDisplay& fd, const std::string& line) {
        if (line == "#WC") fd.send("#LE,eff=2\n  #WA,OK \r\n#WA,ERR,crc\n", 30ms);
    };
    auto ch = pd.d.channel();
    EXPECT_TRUE(display::clearWallpaper(ch));
}

TEST_F(Wallpaper, ClearRemovesThePicture) {
    PictureDisplay pd;
    ASSERT_TRUE(display::queueClear("SN-1"));
    run(pd, "SN-1");
    EXPECT_EQ(pd.sent(), (Lines{"#WC"}));
    // A removal has no steps in between, so the percentage goes from 0 straight to 100.
    EXPECT_EQ(published.states(), (Lines{"sending 0", "done 100"}));
    EXPECT_EQ(published.all.back().Msg, "picture removed from the display");
    EXPECT_EQ(logged, (Lines{"custom picture removed from the display"}));
    EXPECT_FALSE(commandLeft("SN-1"));
}

TEST_F(Wallpaper, CommandFileMustSaySendOrClear) {
    PictureDisplay pd;
    // The word has to match in full and in lower case. Anything else is passed over without a
    // status, not even an error.
    for (const char* text : {"", "sendx", "reboot", "SEND"}) {
        zhtest::writeText(display::wpCommandPath("SN-1"), text);
        run(pd, "SN-1");
        EXPECT_TRUE(pd.d.lines().empty()) << text;
        EXPECT_TRUE(published.all.empty()) << text;
    }
    // Blanks around it do not matter; a missing picture is the transfer's error.
    zhtest::writeText(display::wpCommandPath("SN-1"), " \r\nsend\n");
    // No picture was stored for this display, so opening it fails before a line goes out. The
    // command is used up all the same, so the error does not come back with the next run.
    run(pd, "SN-1");
    ASSERT_FALSE(published.all.empty());
    EXPECT_EQ(published.all.back().State, "error");
    EXPECT_TRUE(published.all.back().Msg.starts_with("open ")) << published.all.back().Msg;
    EXPECT_TRUE(pd.d.lines().empty());
    EXPECT_FALSE(commandLeft("SN-1"));
}

TEST_F(Wallpaper, SendsOnlyAJpegThatIsNoLink) {
    // The service reads the picture with more rights than whoever wrote the folder.
    PictureDisplay pd;
    zhtest::writeText(root / "secret.txt", std::string(500, 's'));
    // Picture and command are written straight to their paths, bypassing queuePicture, so the
    // checks on the sending side have to catch the wrong content.
    zhtest::writeText(display::wpPicturePath("SN-1"), std::string(500, 's'));
    ASSERT_TRUE(display::queueClear("SN-1"));
    zhtest::writeText(display::wpCommandPath("SN-1"), "send");
    run(pd, "SN-1");
    EXPECT_EQ(published.all.back().Msg, "the picture file is not a JPEG");

    // The name has to be free first: create_symlink fails on a path that exists.
    std::filesystem::remove(display::wpPicturePath("SN-1"));
    std::error_code ec;
    // The target is no JPEG either, so the message expected below shows that the link is noticed
    // before the content is judged.
    std::filesystem::create_symlink(root / "secret.txt", display::wpPicturePath("SN-1"), ec);
    // Creating links can need extra rights, as on Windows. The rest is then skipped, after the
    // content check above has already run.
    if (ec) GTEST_SKIP() << "no links here: " << ec.message();
    zhtest::writeText(display::wpCommandPath("SN-1"), "send");
    run(pd, "SN-1");
    EXPECT_EQ(published.all.back().Msg, "the picture file is a link");
    EXPECT_TRUE(pd.d.lines().empty());
}

TEST_F(Wallpaper, PicturePostedDuringATransferIsSentAfterIt) {
    PictureDisplay pd;
    const std::string first = picture(300, 'a'), second = picture(200, 'A');
    queue("SN-1", first);
    // The user posts again while the first picture is on its way.
    pd.onChunk = [&](size_t off) {
        // Offset 150 is the last chunk of the first picture, so the new picture and command land
        // before its end message.
        if (off == 150) queue("SN-1", second);
    };
    run(pd, "SN-1");
    // The first picture arrives unmixed although its file was replaced midway. The finishing run
    // must also leave the command file alone, because by then it stands for the second picture.
    EXPECT_EQ(pd.got, first);
    EXPECT_EQ(published.all.back().State, "done");
    EXPECT_TRUE(commandLeft("SN-1")) << "the newer command was lost";

    // Both resets are needed: the hook would queue again at offset 150 of the second picture, and
    // offset 0 is stored only while got is empty.
    pd.onChunk = nullptr;
    pd.got.clear();
    run(pd, "SN-1");
    EXPECT_EQ(pd.got, second);
    EXPECT_FALSE(commandLeft("SN-1"));
}

class WallpaperTarget : public zhtest::SettingsTest {
protected:
    // Writes the list through the program's own statusJSON, so that wpTarget reads the real
    // format. The ports are numbered from COM3.
    void displays(std::vector<std::pair<std::string, std::string>> idBoard) {
        display::Status s;
        for (size_t i = 0; i < idBoard.size(); ++i) {
            display::DispStatus d;
            d.ID = idBoard[i].first;
            d.Port = "COM" + std::to_string(i + 3);
            d.Board = idBoard[i].second;
            s.Displays.push_back(d);
        }
        zhtest::writeText(file("status.json"), util::toJSON(display::statusJSON(s)));
    }
};

TEST_F(WallpaperTarget, ChoosesTheDisplayOrSaysWhy) {
    const std::string several = "several displays are connected: choose one at the top of the window";
    const std::string gone = "the display is not connected";
    const std::string model = "choose which display this is (7\" or 3.5\") at the top of the window first";
    struct Case {
        std::vector<std::pair<std::string, std::string>> displays;  // none: no status.json
        const char* id;
        std::string want;  // the id found, or the error
    };
    // An empty id means that nothing was chosen, which is enough with one display but not with
    // two. An unknown id is an error even if another display is connected. A display with an empty
    // Board is refused whether it was named or was the only one.
    const Case cases[] = {
        {{}, "", gone},
        {{}, "SN-1", gone},
        {{{"SN-1", "WS7B"}}, "", "SN-1"},
        {{{"SN-1", "WS7B"}}, "SN-2", gone},
        {{{"SN-1", "WS7B"}, {"SN-2", "SC01"}}, "", several},
        {{{"SN-1", "WS7B"}, {"SN-2", "SC01"}}, "SN-2", "SN-2"},
        {{{"SN-1", ""}}, "SN-1", model},
        {{{"SN-1", ""}}, "", model},
    };
    for (const auto& c : cases) {
        // Removed so that a case without displays runs without the file, wherever it stands in the
        // list.
        std::filesystem::remove(file("status.json"));
        if (!c.displays.empty()) displays(c.displays);
        auto got = display::wpTarget(c.id);
        EXPECT_EQ(got ? got->ID : got.error(), c.want) << c.id << " of " << c.displays.size();
    }
}

}  // namespace
