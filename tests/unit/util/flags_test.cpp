/*
 * Checks how command line options are declared, parsed and described. Options are registered in a
 * FlagSet with pointers to the caller's variables; parseFlags writes through those pointers and
 * returns an outcome, an error text and the arguments left over. parseCommandLine builds on the
 * same set and turns the outcome into an exit status, sending messages to a callback. The
 * variables must therefore outlive the set, and the tests declare them first.
 */
#include "util/flags.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using util::FlagParse;

struct Vals {
    bool b = false;
    bool v = false;
    std::string s;
    std::chrono::nanoseconds d{};
};

// The returned set keeps pointers into v, so v must stay in place for as long as the set is used.
// The defaults "x" and 1s differ from the initial values in Vals, which shows that they really
// reach the variables.
util::FlagSet makeSet(Vals& v) {
    util::FlagSet fs;
    fs.name = "prog";
    fs.boolVar(&v.b, "b", false, "a switch");
    fs.boolVar(&v.v, "verbose", false, "talk more");
    fs.stringVar(&v.s, "s", "x", "a text");
    fs.durationVar(&v.d, "d", 1s, "a duration");
    return fs;
}

// One command line with the values expected in Vals afterwards, and in rest the arguments that
// were not consumed as options.
struct SyntaxCase {
    std::vector<std::string> args;
    bool b, verbose;
    std::string s;
    std::chrono::nanoseconds d;
    std::vector<std::string> rest;
};

TEST(Flags, AcceptsEverySyntax) {
    // One or two dashes mean the same, and the last of repeated options wins: "-b" then "-b=false"
    // ends as false. The value is split off at the first equals sign, so "-s=a=b" gives "a=b".
    const SyntaxCase cases[] = {
        {{}, false, false, "x", 1s, {}},
        {{"-b"}, true, false, "x", 1s, {}},
        {{"--b"}, true, false, "x", 1s, {}},
        {{"-b=true", "-verbose=1"}, true, true, "x", 1s, {}},
        {{"-b", "-b=false"}, false, false, "x", 1s, {}},
        {{"-b=t", "-verbose=T"}, true, true, "x", 1s, {}},
        {{"-b=TRUE", "-verbose=True"}, true, true, "x", 1s, {}},
        {{"-b=0"}, false, false, "x", 1s, {}},
        {{"-b=f", "-verbose=F"}, false, false, "x", 1s, {}},
        {{"-b=FALSE", "-verbose=False"}, false, false, "x", 1s, {}},
        {{"-s=hello"}, false, false, "hello", 1s, {}},
        {{"-s", "hello"}, false, false, "hello", 1s, {}},
        {{"--s", "hello"}, false, false, "hello", 1s, {}},
        {{"-s="}, false, false, "", 1s, {}},
        {{"-s=a=b"}, false, false, "a=b", 1s, {}},
        // A text option takes the next argument even when it looks like an option.
        {{"-s", "-b"}, false, false, "-b", 1s, {}},
        {{"-d=500ms"}, false, false, "x", 500ms, {}},
        {{"-d", "1m30s"}, false, false, "x", 90s, {}},
        {{"-s", "a", "-s", "b"}, false, false, "b", 1s, {}},
        // A switch never takes the next argument: it ends the options instead.
        {{"-b", "false", "-verbose"}, true, false, "x", 1s, {"false", "-verbose"}},
        {{"file.bin", "-b"}, false, false, "x", 1s, {"file.bin", "-b"}},
        {{"-b", "-", "-verbose"}, true, false, "x", 1s, {"-", "-verbose"}},
        {{"-b", "--", "-verbose"}, true, false, "x", 1s, {"-verbose"}},
        {{"--", "--"}, false, false, "x", 1s, {"--"}},
        {{"-b", ""}, true, false, "x", 1s, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Fresh variables and a fresh set for each case, so no value of an earlier row can make a
        // later one pass.
        Vals v;
        auto fs = makeSet(v);
        FlagParse r = util::parseFlags(fs, c.args);
        // Stops the test at the first refused row, since the values after a failed parse would say
        // nothing.
        ASSERT_EQ(r.outcome, FlagParse::Outcome::ok) << r.error;
        EXPECT_EQ(v.b, c.b);
        EXPECT_EQ(v.v, c.verbose);
        EXPECT_EQ(v.s, c.s);
        EXPECT_EQ(v.d, c.d);
        // Parsing ends at the first argument that is not an option. A lone "-" or an empty
        // argument counts as such and is kept, while "--" ends the options and is itself dropped;
        // a second "--" is then kept.
        EXPECT_EQ(r.args, c.rest);
    }
}

TEST(Flags, ReportsErrorsInTheKnownWording) {
    // One text serves each malformed duration below, whether a unit is missing, the value is empty
    // or it is no number at all.
    const std::string durationHint =
        "parse error: expected a duration like \"1s\", \"500ms\" or \"1m30s\"";
    // Messages name the option with a single dash even when two were typed, and names are
    // case-sensitive, so "-B" is unknown. Values are quoted with escapes. A switch has a wording
    // of its own, without "flag", and takes fixed spellings: "True" passes in the test above,
    // "tRUE" fails here.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-nope"}, "flag provided but not defined: -nope"},
        {{"--nope=1"}, "flag provided but not defined: -nope"},
        {{"-B"}, "flag provided but not defined: -B"},
        {{"---b"}, "bad flag syntax: ---b"},
        {{"-=b"}, "bad flag syntax: -=b"},
        {{"--=x"}, "bad flag syntax: --=x"},
        {{"-s"}, "flag needs an argument: -s"},
        {{"-b", "-d"}, "flag needs an argument: -d"},
        {{"-d=abc"}, "invalid value \"abc\" for flag -d: " + durationHint},
        {{"-d", "5"}, "invalid value \"5\" for flag -d: " + durationHint},
        {{"-d="}, "invalid value \"\" for flag -d: " + durationHint},
        {{"-d=a\"b"}, "invalid value \"a\\\"b\" for flag -d: " + durationHint},
        {{"-b=yes"}, "invalid boolean value \"yes\" for -b: parse error"},
        {{"-b="}, "invalid boolean value \"\" for -b: parse error"},
        {{"-verbose=tRUE"}, "invalid boolean value \"tRUE\" for -verbose: parse error"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        Vals v;
        auto fs = makeSet(v);
        FlagParse r = util::parseFlags(fs, args);
        EXPECT_EQ(r.outcome, FlagParse::Outcome::error);
        EXPECT_EQ(r.error, message);
    }
}

// A duration option with a check: the check sees the parsed value, its reason is reported like
// a malformed value, and a refused value leaves the option as it was.
TEST(Flags, DurationCheckRefusesWithItsReason) {
    // seen starts at -1, a value the accepted parse below cannot produce, so 90s there proves that
    // the check ran.
    std::chrono::nanoseconds seen{-1}, d{};
    util::FlagSet fs;
    fs.durationVar(&d, "d", 2s, "a duration", [&](std::chrono::nanoseconds v) -> std::string {
        seen = v;
        // An empty reason means the value is accepted.
        return v < 1s ? "too short" : "";
    });
    // "-5s" is taken as the value despite its dash. "0" is a valid duration without a unit, so it
    // is the check that turns it down and not the parser.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"-d=999ms"}, "invalid value \"999ms\" for flag -d: too short"},
        {{"-d", "-5s"}, "invalid value \"-5s\" for flag -d: too short"},
        {{"-d=0"}, "invalid value \"0\" for flag -d: too short"},
    };
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(::testing::PrintToString(args));
        FlagParse r = util::parseFlags(fs, args);
        EXPECT_EQ(r.outcome, FlagParse::Outcome::error);
        EXPECT_EQ(r.error, message);
        // d started at zero, so 2s shows that the default was set and the refused value was never
        // stored.
        EXPECT_EQ(d, 2s);
    }
    // The same set parses again after three refusals; an error does not spoil it for later use.
    FlagParse r = util::parseFlags(fs, {"-d", "1m30s"});
    EXPECT_EQ(r.outcome, FlagParse::Outcome::ok) << r.error;
    EXPECT_EQ(seen, 90s);
    EXPECT_EQ(d, 90s);
}

TEST(Flags, HelpIsAskedForUnlessDefined) {
    // In the last row help is recognised even with a value attached, and it ends the parse before
    // the unknown "-nope" could turn the outcome into an error.
    for (std::vector<std::string> args : {std::vector<std::string>{"-h"}, {"-help"}, {"--help"},
                                          {"-b", "-h=1", "-nope"}}) {
        Vals v;
        auto fs = makeSet(v);
        EXPECT_EQ(util::parseFlags(fs, args).outcome, FlagParse::Outcome::help);
    }
    // An option named h is an option like any other.
    bool h = false;
    util::FlagSet fs;
    fs.boolVar(&h, "h", false, "hide");
    FlagParse r = util::parseFlags(fs, {"-h"});
    EXPECT_EQ(r.outcome, FlagParse::Outcome::ok);
    EXPECT_TRUE(h);
}

// Options are registered out of order on purpose of the comparison: the usage text lists them by
// name, from "all" to "x". A default of false, an empty text or 0s is left out.
TEST(Flags, UsageMatchesTheKnownLayout) {
    bool a = false, on = true, x = false;
    std::string name, empty, mark;
    std::chrono::nanoseconds every{}, none{};
    util::FlagSet fs;
    fs.name = "C:\\Program Files\\prog.exe";
    fs.stringVar(&name, "name", "a \"b\"", "who to greet");
    fs.boolVar(&x, "x", false, "one letter");
    fs.boolVar(&on, "on", true, "starts on");
    fs.durationVar(&every, "every", 1500ms, "how often");
    fs.durationVar(&none, "wait", 0s, "no default shown");
    fs.stringVar(&empty, "empty", "", "two\nlines");
    // The word in back quotes replaces the type name after the option and loses its quotes in the
    // text, which gives "-mark file" and "read from file now".
    fs.stringVar(&mark, "mark", "", "read from `file` now");
    // An empty description still gets its indented line. A switch shows no type name, and one with
    // a single letter, like x, has its description on the same line.
    fs.boolVar(&a, "all", false, "");
    EXPECT_EQ(util::flagUsage(fs),
              "Usage of C:\\Program Files\\prog.exe:\n"
              "  -all\n"
              "    \t\n"
              "  -empty string\n"
              "    \ttwo\n"
              "    \tlines\n"
              "  -every duration\n"
              "    \thow often (default 1.5s)\n"
              "  -mark file\n"
              "    \tread from file now\n"
              "  -name string\n"
              "    \twho to greet (default \"a \\\"b\\\"\")\n"
              "  -on\n"
              "    \tstarts on (default true)\n"
              "  -wait duration\n"
              "    \tno default shown\n"
              "  -x\tone letter\n");
    // Without a program name the heading is plain "Usage:", with no "of".
    fs.name.clear();
    EXPECT_TRUE(util::flagUsage(fs).starts_with("Usage:\n  -all\n"));
}

// The optional status tells the caller what to do: 2 after an error, 0 after help, and no value
// when the program should go on with the arguments in rest.
TEST(Flags, CommandLineEndsWithStatusAndUsageOnStandardError) {
    Vals v;
    auto fs = makeSet(v);
    std::vector<std::string> rest;

    std::string err;
    auto errOut = [&](std::string_view t) { err += t; };
    auto status = util::parseCommandLine(fs, {"-zz"}, rest, errOut);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, "flag provided but not defined: -zz\n" + util::flagUsage(fs));

    // errOut appends, so the text must be cleared before each call or the comparison would include
    // the earlier output.
    err.clear();
    status = util::parseCommandLine(fs, {"-help"}, rest, errOut);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, util::flagUsage(fs));

    err.clear();
    status = util::parseCommandLine(fs, {"-b", "a", "b"}, rest, errOut);
    EXPECT_EQ(err, "");
    EXPECT_FALSE(status.has_value());
    EXPECT_EQ(rest, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
