#include "settings/startup.h"

#include <gtest/gtest.h>

#include "settings_env.h"
#include "platform/env.h"
#include "util/json.h"
#include "util/text.h"

namespace {

using zhtest::readText;
using zhtest::writeText;

class Startup : public zhtest::SettingsTest {};

TEST_F(Startup, SwitchIsReadFromStartupJson) {
    EXPECT_TRUE(settings::startupEnabled());  // missing: on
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

TEST_F(Startup, SetStartupWritesTheSwitchEvenWithoutTheRegistryTool) {
    env.set("PATH", util::pathString(root));  // no reg anywhere
    ASSERT_TRUE(settings::setStartup(false));
    EXPECT_EQ(readText(file("startup.json")), R"({"on":false})");
    EXPECT_FALSE(settings::startupEnabled());
    ASSERT_TRUE(settings::setStartup(true));
    EXPECT_EQ(readText(file("startup.json")), R"({"on":true})");
    EXPECT_TRUE(settings::startupEnabled());
}

TEST_F(Startup, SetStartupFailsOnlyWhenTheFileCannotBeWritten) {
    writeText(root / "plain-file", "x");
    env.set("THERMAVIX_CONFIG_DIR", util::pathString(root / "plain-file" / "settings"));
    auto st = settings::setStartup(true);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("startup.json"), std::string::npos) << st.error();
}

// The registry clean-up runs the real "reg" tool by name; here a recording stand-in answers.
TEST_F(Startup, SetStartupRemovesTheOldSignInEntry) {
    if (util::endsWith(util::toLower(platform::programPath()), ".exe"))
        GTEST_SKIP() << "the recording stand-in is a script; the Windows build finds the real tool";
    const std::string tools = ZH_SOURCE_DIR "/tests/tools/fake-windows-tools";
    const std::string log = util::pathString(root / "tools.log");
    env.set("PATH", tools + ":" + platform::getEnv("PATH"));
    env.set("ZH_FAKE_TOOLS_LOG", log);
    env.set("ZH_FAKE_REG_EXIT", "1");  // the value is usually gone already: still no error

    ASSERT_TRUE(settings::setStartup(false));
    EXPECT_EQ(readText(file("startup.json")), R"({"on":false})");

    auto line = util::parseJSON(util::trim(readText(log)));
    ASSERT_TRUE(line) << readText(log);
    EXPECT_EQ((*line)["tool"], "reg");
    EXPECT_EQ((*line)["args"],
              util::ojson::parse(R"(["delete","HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",)"
                                 R"("/v","Zentrova Helmsdeck","/f"])"));
}

}  // namespace
