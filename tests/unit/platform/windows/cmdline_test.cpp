/*
 * Checks the quoting of Windows command lines in two ways: against the exact expected text, and by
 * a round trip through the system's own parser. One table of arguments serves both the test of
 * single arguments and the test of whole lines.
 */
#include "platform/windows/cmdline.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "platform/windows/wide.h"

namespace {

using platform::win::commandLine;
using platform::win::quoteArg;

// What the system's own parser makes of a command line.
std::vector<std::string> parse(const std::string& line) {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(platform::win::widen(line).c_str(), &n);
    std::vector<std::string> out;
    // A failed parse leaves argv null and gives an empty list, which no expectation here matches.
    for (int i = 0; argv && i < n; ++i) out.push_back(platform::win::narrow(argv[i]));
    // The array and its strings are one block, so a single LocalFree releases them.
    LocalFree(argv);
    return out;
}

struct Case {
    std::string arg, quoted;
};

// Whitespace, a quote or an empty argument brings on quoting; shell characters such as % and & do
// not. One backslash before a quote becomes three (doubled, plus one for the quote), two become
// five.
const Case cases[] = {
    {"plain", "plain"},
    {"", R"("")"},
    {"a b", R"("a b")"},
    {"tab\there", "\"tab\there\""},
    {"line\nend", "\"line\nend\""},
    {R"(q"uote)", R"("q\"uote")"},
    {R"(")", R"("\"")"},
    // Backslashes count only before a quote: doubled there (and before the closing quote).
    {R"(back\)", R"(back\)"},
    {R"(\\server\share\)", R"(\\server\share\)"},
    {R"(tr ail\)", R"("tr ail\\")"},
    {R"(two\\ trailing\\)", R"("two\\ trailing\\\\")"},
    {R"(x\"y)", R"("x\\\"y")"},
    {R"(x\\"y)", R"("x\\\\\"y")"},
    {R"(C:\Program Files\x)", R"("C:\Program Files\x")"},
    {"ünï ☃", "\"ünï ☃\""},
    {"%PATH%", "%PATH%"},
    {"a&b|c<d>e^f", "a&b|c<d>e^f"},
};

TEST(CommandLine, QuotesEachArgumentByTheStandardRules) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(quoteArg(c.arg), c.quoted);
        // The leading "p" takes the program's place, because the parser reads the first word by
        // different rules.
        EXPECT_EQ(parse("p " + quoteArg(c.arg)), (std::vector<std::string>{"p", c.arg}));
    }
}

TEST(CommandLine, TheWholeLineSplitsBackIntoProgramAndArguments) {
    std::vector<std::string> args;
    for (const auto& c : cases) args.push_back(c.arg);
    for (const std::string program : {"tool", R"(C:\Program Files\Zentrova Helmsdeck\tool.exe)",
                                      R"(C:\tools\)"}) {
        SCOPED_TRACE(program);
        std::vector<std::string> want = {program};
        want.insert(want.end(), args.begin(), args.end());
        // The empty argument must survive too, or later ones would shift.
        EXPECT_EQ(parse(commandLine(program, args)), want);
    }
    // The program name takes no backslash escapes: a folder path ending in one stays as is.
    EXPECT_EQ(commandLine(R"(C:\a b\)", {}), R"("C:\a b\")");
}

}  // namespace
