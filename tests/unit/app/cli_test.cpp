/*
 * Checks how command-line options travel from text into the program's settings. Each test has
 * defineFlags tie a FlagSet to a cliFlags, lets parseFlags apply the arguments, then reads the
 * fields back. That order matters, because parseFlags is given only the FlagSet and reaches the
 * fields through what defineFlags set up. Every case starts with a new pair, so no value carries
 * over.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(Options, DefaultsOfEveryOption) {
    util::FlagSet fs;
    app::cliFlags f;
    app::defineFlags(fs, f);
    EXPECT_EQ(util::parseFlags(fs, {}).outcome, util::FlagParse::Outcome::ok);
    EXPECT_EQ(f.opts.portFlag, "");
    EXPECT_EQ(f.opts.url, "http://localhost:8085/data.json");
    EXPECT_EQ(f.opts.file, "");
    EXPECT_EQ(f.opts.interval, 1s);
    EXPECT_FALSE(f.opts.dry || f.opts.once || f.opts.legacy);
    EXPECT_EQ(f.addr, "127.0.0.1:0");
    EXPECT_FALSE(f.list || f.dump || f.config || f.nobrowser || f.tray || f.readme ||
                 f.startup || f.checkfw);
}

TEST(Options, EveryOptionReachesItsField) {
    util::FlagSet fs;
    app::cliFlags f;
    app::defineFlags(fs, f);
    // The spellings are mixed on purpose: one dash or two, and the value after "=" or as the next
    // argument.
    auto r = util::parseFlags(
        fs, {"-port", "COM5", "-lhm=http://pc:9000/data.json", "--file", "s.json",
             "-interval=500ms", "-dry", "-once", "-legacy", "-list", "-dump", "-config",
             "-nobrowser", "-addr", "0.0.0.0:8080", "-tray", "-readme", "-startup", "-checkfw",
             "a.bin", "-x"});
    ASSERT_EQ(r.outcome, util::FlagParse::Outcome::ok) << r.error;
    EXPECT_EQ(f.opts.portFlag, "COM5");
    EXPECT_EQ(f.opts.url, "http://pc:9000/data.json");
    EXPECT_EQ(f.opts.file, "s.json");
    EXPECT_EQ(f.opts.interval, 500ms);
    EXPECT_TRUE(f.opts.dry && f.opts.once && f.opts.legacy);
    EXPECT_EQ(f.addr, "0.0.0.0:8080");
    EXPECT_TRUE(f.list && f.dump && f.config && f.nobrowser && f.tray && f.readme &&
                f.startup && f.checkfw);
    // "-checkfw" is a switch, so "a.bin" is not its value but the first plain argument. Parsing
    // ends there, which is why the undefined "-x" comes back as an argument instead of causing an
    // error.
    EXPECT_EQ(r.args, (std::vector<std::string>{"a.bin", "-x"}));
}

// Intervals that would flood the display are refused; the shortest allowed one passes.
TEST(Options, IntervalBelowTheShortestIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "invalid value \"0\" for flag -interval: must be at least 100ms"},
        {"-5s", "invalid value \"-5s\" for flag -interval: must be at least 100ms"},
        {"99ms", "invalid value \"99ms\" for flag -interval: must be at least 100ms"},
        {"100ms", ""},
        {"0.1s", ""},
    };
    for (const auto& [value, message] : cases) {
        SCOPED_TRACE(value);
        util::FlagSet fs;
        app::cliFlags f;
        app::defineFlags(fs, f);
        auto r = util::parseFlags(fs, {"-interval", value});
        EXPECT_EQ(r.error, message);
        // A refused value must leave the default of 1s in place. Both accepted spellings, "100ms"
        // and "0.1s", mean 100ms.
        EXPECT_EQ(f.opts.interval, *message ? 1s : 100ms);
    }
}

}  // namespace
