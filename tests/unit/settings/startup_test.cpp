/*
 * Checks the start-up switch kept in startup.json, both how its contents are read and how
 * setStartup writes it. Each test gets its own settings folder. The write tests also take away the
 * system tools or make the folder impossible to create, to separate failures that are tolerated
 * from the one that is reported.
 */
#include "settings/startup.h"

#include <gtest/gtest.h>

#include "settings_env.h"

namespace {

using zhtest::readText;
using zhtest::writeText;

class Startup : public zhtest::SettingsTest {};

TEST_F(Startup, SwitchIsReadFromStartupJson) {
    EXPECT_TRUE(settings::startupEnabled());  // missing: on
    // A document that decodes but does not set the switch to true means off, as with "{}" and
    // "null". One that cannot be decoded, or has the wrong type, counts as on, just like a missing
    // file. Key names match in any case.
    const std::pair<std::string, bool> cases[] = {
        {R"({"on":true})", true},
        {R"({"on":false})", false},
        {"{}", false},
        {R"({"other":true})", false},
        {R"({"ON":true})", true},
        {R"({"on":true,"On":false})", false},  // the later spelling wins
        {R"({"on":null})", false},
        {"null", false},
        {"not json", true},
        {"", true},
        {R"({"on":"yes"})", true},
        {"[]", true},
    };
    for (const auto& [text, on] : cases) {
        SCOPED_TRACE(text);
        writeText(file("startup.json"), text);
        EXPECT_EQ(settings::startupEnabled(), on);
    }
}

TEST_F(Startup, SetStartupWritesTheSwitchEvenWhenTheOldSignInEntryCannotBeCleared) {
    // The root holds no programs at this point, so a tool looked up through PATH is not found; the
    // guard restores PATH afterwards.
    env.set("PATH", util::pathString(root));  // no system tools to be found
    ASSERT_TRUE(settings::setStartup(false));
    EXPECT_EQ(readText(file("startup.json")), R"({"on":false})");
    EXPECT_FALSE(settings::startupEnabled());
    ASSERT_TRUE(settings::setStartup(true));
    EXPECT_EQ(readText(file("startup.json")), R"({"on":true})");
    EXPECT_TRUE(settings::startupEnabled());
}

TEST_F(Startup, SetStartupFailsOnlyWhenTheFileCannotBeWritten) {
    writeText(root / "plain-file", "x");
    // A folder cannot be created beneath a plain file, so the write fails whatever rights the test
    // runs with.
    env.set("THERMAVIX_CONFIG_DIR", util::pathString(root / "plain-file" / "settings"));
    auto st = settings::setStartup(true);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("startup.json"), std::string::npos) << st.error();
}

}  // namespace
