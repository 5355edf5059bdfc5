/*
 * Tests the search for displays without hardware: a test replaces the function behind portLister,
 * and scanDisplays then works on the ports or the error it returns. That function outlives a
 * single test, so the fixture resets it after each one.
 */
#include "display/discovery.h"

#include <gtest/gtest.h>

namespace {

using platform::SerialPortInfo;

class DisplayDiscovery : public ::testing::Test {
protected:
    void TearDown() override { display::useSystemPorts(); }
    void present(std::vector<SerialPortInfo> ports) {
        // The lambda keeps its own copy of the list, because the parameter is gone by the time
        // scanDisplays calls it.
        display::portLister() = [ports] { return util::Result<std::vector<SerialPortInfo>>(ports); };
    }
};

TEST_F(DisplayDiscovery, KeepsDisplayPortsSortedByNameWithTheirIds) {
    present({
        {"COM3", true, "303A", "1001", "  F4:12:FA:01  ", "USB JTAG/serial debug unit"},
        {"COM12", true, "303a", "1001", "", ""},         // vendor id in lower case
        {"COM7", true, "303A", "1001", "   ", ""},       // serial number of blanks only
        {"COM5", true, "10C4", "EA60", "0001", "CP2102"}, // another maker's adapter
        {"COM1", false, "", "", "", ""},                  // a built-in port
        {"COM9", false, "303A", "1001", "X", ""},         // not USB
    });
    auto got = display::scanDisplays();
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 3u);
    // Names sort as text, so COM12 comes before COM3: "1" is less than "3".
    EXPECT_EQ((*got)[0].Name, "COM12");
    EXPECT_EQ((*got)[0].ID, "PORT-COM12");
    EXPECT_EQ((*got)[1].Name, "COM3");
    // Blanks around the serial number are trimmed before it becomes the id; if nothing remains, as
    // for COM7, the port name is used.
    EXPECT_EQ((*got)[1].ID, "SN-F4:12:FA:01");
    EXPECT_EQ((*got)[2].Name, "COM7");
    EXPECT_EQ((*got)[2].ID, "PORT-COM7");
}

TEST_F(DisplayDiscovery, PassesEnumerationErrorsOn) {
    display::portLister() = [] {
        return util::Result<std::vector<SerialPortInfo>>(util::fail("cannot list serial ports: boom"));
    };
    auto got = display::scanDisplays();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "cannot list serial ports: boom");
}

TEST_F(DisplayDiscovery, PortGivenOnTheCommandLineIsNamedByPort) {
    auto p = display::portGiven("COM5");
    EXPECT_EQ(p.Name, "COM5");
    EXPECT_EQ(p.ID, "PORT-COM5");
    // With a serial number the id no longer depends on the port, whereas portGiven has only the
    // name to go by.
    EXPECT_EQ(display::displayId({"COM4", true, "303A", "1001", "AB", ""}), "SN-AB");
}

}  // namespace
