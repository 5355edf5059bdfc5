// What the chart routes answer from the history files: the display's chart history and the PC
// sensor history, incremental and full.
#include <gtest/gtest.h>

#include "history/hist_file.h"
#include "history/pchist_file.h"
#include "util/json.h"

namespace {

// The damaged lines are deliberate. Row 3 has an unreadable time and value and is still served,
// with 0 and null in their places; row 4 has too few fields and is dropped, as is the line of
// junk.
const std::string histFile =
    "#meta {\"downloading\":false,\"first\":1,\"last\":3,\"period\":1000,\"saved\":1700000009000,"
    "\"session\":\"s1\",\"supported\":1,\"version\":\"1.0.20\"}\n"
    "1,1700000001000,401,402,250,251,1200,1300,2400,2500\n"
    "2,1700000002000,,,,,,,,\n"
    "3,oops,1,x,3,4,5,6,7,8\n"
    "4,1700000004000,1,2,3\n"
    "junk\n";

const std::string row1 = "[1,1700000001000,401,402,250,251,1200,1300,2400,2500]";
const std::string row2 = "[2,1700000002000,null,null,null,null,null,null,null,null]";
const std::string row3 = "[3,0,1,null,3,4,5,6,7,8]";  // an unreadable time is 0

// The reply for histFile: its meta members, "full" when asked, and the samples.
std::string histReply(bool full, const std::string& samples) {
    // Members come out sorted by name, which puts "full" between "first" and "last" and the
    // samples before "saved".
    return std::string(R"({"downloading":false,"first":1,)") + (full ? R"("full":true,)" : "") +
           R"("last":3,"period":1000,"samples":[)" + samples +
           R"(],"saved":1700000009000,"session":"s1","supported":1,"version":"1.0.20"})";
}

TEST(HistoryReply, ServesTheFileIncrementallyAndWholeForANewSession) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        const char* since;
        const char* session;
        std::string want;
    };
    const std::string all = row1 + "," + row2 + "," + row3;
    // A matching session gets the rows with a sequence above since. Another session gets
    // everything, marked full, whatever since says, because its sequences belong to a different
    // count. Without a file a named session cannot match, so the empty reply is full as well.
    // Without a meta line the empty session matches, and since=4 still leaves out row 4.
    const Case cases[] = {
        {"current session", histFile, "1", "s1", histReply(false, row2 + "," + row3)},
        {"up to date", histFile, "3", "s1", histReply(false, "")},
        {"old session", histFile, "3", "s0", histReply(true, all)},
        {"no session", histFile, "2", "", histReply(true, all)},
        {"bad since counts as 0", histFile, "x", "s1", histReply(false, all)},
        {"no file", std::nullopt, "", "", R"({"samples":[],"supported":0})"},
        {"no file, a session", std::nullopt, "5", "s1", R"({"full":true,"samples":[],"supported":0})"},
        {"invalid meta", std::string("#meta {nope\n5,1,1,2,3,4,5,6,7,8\n"), "", "",
         R"({"samples":[[5,1,1,2,3,4,5,6,7,8]],"supported":0})"},
        {"no meta line", std::string("5,1,1,2,3,4,5,6,7,8\n4,1,1,2,3,4,5,6,7,8\n"), "4", "",
         R"({"samples":[[5,1,1,2,3,4,5,6,7,8]],"supported":0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(util::toJSON(history::historyReply(c.file, c.since, c.session)), c.want);
    }
}

// The literal is split after \xB0 because a hex escape takes in as many hex digits as follow, and
// the "C" of the unit would be read as one of them.
const std::string pcFile =
    "#meta {\"rev\":4,\"series\":[{\"key\":\"load:CPU|CPU LOAD\",\"label\":\"CPU LOAD\",\"unit\":\"%\","
    "\"sensor\":\"load:CPU\",\"slot\":-1},{\"key\":\"auto:CPU|CPU\",\"label\":\"CPU\",\"unit\":\"\xC2\xB0"
    "C\",\"sensor\":\"auto:CPU\",\"slot\":0}]}\n"
    "1700000001000,12.5,45\n"
    "1700000002000,,45.125\n"
    "1700000003000,7\n"
    "x,1,2\n";

// Ends with the brace that closes the whole reply, so each case writes just the part before the
// series. Members are sorted by name here, unlike in the file.
const std::string pcSeries =
    R"("series":[{"key":"load:CPU|CPU LOAD","label":"CPU LOAD","sensor":"load:CPU","slot":-1,"unit":"%"},)"
    R"({"key":"auto:CPU|CPU","label":"CPU","sensor":"auto:CPU","slot":0,"unit":"°C"}]})";

TEST(PCHistoryReply, RowsNewerThanSinceOrEverythingForAnotherRevision) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        const char* since;
        const char* rev;
        std::string want;
    };
    // Here since is a time in milliseconds and rev takes the place of the session. A short row
    // stays short: [1700000003000,7] gets no null for the second series. Rows without a meta line
    // are dropped, since no series says what their columns are. A meta line without rev counts as
    // revision 0, so a request with "0" is not answered as full.
    const Case cases[] = {
        {"current revision", pcFile, "1700000001000", "4",
         R"({"rev":4,"rows":[[1700000002000,null,45.125],[1700000003000,7]],)" + pcSeries},
        {"up to date", pcFile, "1700000003000", "4", R"({"rev":4,"rows":[],)" + pcSeries},
        {"old revision", pcFile, "1700000003000", "3",
         R"({"full":true,"rev":4,"rows":[[1700000001000,12.5,45],[1700000002000,null,45.125],[1700000003000,7]],)" +
             pcSeries},
        {"no revision", pcFile, "1700000002000", "",
         R"({"full":true,"rev":4,"rows":[[1700000001000,12.5,45],[1700000002000,null,45.125],[1700000003000,7]],)" +
             pcSeries},
        {"no file", std::nullopt, "", "", R"({"rows":[],"series":[]})"},
        {"no meta line", std::string("1700000001000,1\n"), "", "", R"({"rows":[],"series":[]})"},
        {"meta without rev", std::string("#meta {\"series\":[]}\n5,1\n"), "", "0", R"({"rows":[[5,1]],"series":[]})"},
        // Members of the first line the reader does not know are passed on.
        {"more members", std::string("#meta {\"rev\":1,\"series\":[],\"zz\":\"<x>\"}\n"), "", "1",
         R"({"rev":1,"rows":[],"series":[],"zz":"\u003cx\u003e"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the text also checks member order, number format and the escaping of "<" and
        // ">".
        EXPECT_EQ(util::toJSON(history::pcHistoryReply(c.file, c.since, c.rev)), c.want);
    }
}

}  // namespace
