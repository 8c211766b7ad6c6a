// The window's small text rules: port names in Device items, the reasons a port did
// not open, the command line, phone directory paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/command_line.h"
#include "ui/device_port_text.h"
#include "ui/open_error_text.h"
#include "transport/serial_link.h"
#include "ui/phone_dir.h"
#include "sysfs_fixture.h"

namespace lumo {
namespace {

TEST(UserPortItemText, APortGivenByNameIsShownAsGiven) {
    // The window opens such an item by the name as given, resolved on every connect:
    // the text need not be read back, and a link is not followed now.
    EXPECT_EQ(user_port_item_text("ttyUSB3"), "Port from the command line (ttyUSB3)");
    EXPECT_EQ(user_port_item_text("/tmp/sims/dm0"), "Port from the command line (/tmp/sims/dm0)");
    EXPECT_EQ(opened_port_item_text("tcp:lab-3:4001"), "Port opened by name (tcp:lab-3:4001)");
    EXPECT_EQ(opened_port_item_text("serial:0123"), "Port opened by name (serial:0123)");
    // A missing name gives an empty item text, not a label with nothing between the brackets.
    EXPECT_EQ(user_port_item_text(""), "");
    EXPECT_EQ(opened_port_item_text(""), "");
}

// ExtractComPort has to find the port between the brackets even when a serial number is shown, so
// the number goes behind the closing bracket: "LTE Module (ttyUSB2), serial TTY-0123" still reads
// back as ttyUSB2.
TEST(UserPortItemText, AModuleShowsItsSerialNumberAndItsPortIsStillReadFromTheText) {
    module_port port;
    port.device.friendly_name = "LTE Module (ttyUSB2)";
    EXPECT_EQ(module_item_text(port), "LTE Module (ttyUSB2)");
    port.device.serial = "TTY-0123";  // as menu_safe_text leaves a device's "tty-0123"
    EXPECT_EQ(module_item_text(port), "LTE Module (ttyUSB2), serial TTY-0123");
    EXPECT_EQ(ExtractComPort(module_item_text(port)), "ttyUSB2");
}

TEST(CommandLine, HelpAndVersionAreAnsweredWhereverTheyStand) {
    // value_or("") turns a missing answer into an empty string, so the check fails as an ordinary
    // mismatch with both texts printed.
    EXPECT_EQ(early_answer({"--help"}).value_or(""), usage_text());
    // The two words ahead of -h give no answer themselves and must not stop the search for it.
    EXPECT_EQ(early_answer({"-platform", "xcb", "-h"}).value_or(""), usage_text());
    EXPECT_EQ(early_answer({"--port", "ttyUSB0", "--version"}).value_or(""), "lumo 1.0\n");
    EXPECT_FALSE(early_answer({"--port", "ttyUSB0"}).has_value());
    EXPECT_FALSE(early_answer({}).has_value());
}

TEST(OpenErrorText, PutsTheReasonAboveWhatTheMachineTells) {
    test::sysfs_fixture empty;  // no DM ports, no /proc entries, no udev rule
    host_roots roots;
    // The three roots share one empty folder, so the advice in the text does not depend on the
    // ports, processes or rules of the machine that runs the test.
    roots.sysfs = roots.proc = roots.udev_prefix = empty.root();
    EXPECT_EQ(open_error_text(0, "ttyUSB0", roots), "");
    // For EIO there is no advice to add, so the text ends after the first line.
    EXPECT_EQ(open_error_text(EIO, "ttyUSB0", roots), "ttyUSB0: Input/output error.");
    EXPECT_EQ(open_error_text(ENOENT, "ttyUSB9", roots),
              "ttyUSB9: No such file or directory.\n"
              "The port does not exist: the module is not attached, or the port name is wrong.\n"
              "No DM port was found: check that the module is plugged in and switched on.");
    EXPECT_EQ(open_error_text(not_a_serial_port, "/home/me/notes.txt", roots),
              "/home/me/notes.txt: not a serial port.\n"
              "Choose the module's DM port: a serial device such as /dev/ttyUSB2.");
    const std::string busy = open_error_text(EBUSY, "/dev/null", roots);
    // With start position 0, rfind can match only at the very beginning, so a result of 0 means
    // "starts with". The text after this prefix is left open, apart from the rule file looked for
    // below.
    EXPECT_EQ(busy.rfind("/dev/null: Device or resource busy.\nThe port is in use by another program.\n", 0), 0u)
        << busy;
    EXPECT_NE(busy.find("60-lumo.rules) is not installed"), std::string::npos);
}

TEST(CommandLine, ReadsPortAndSimulate) {
    EXPECT_FALSE(parse_command_line({}).port.has_value());
    EXPECT_FALSE(parse_command_line({}).simulate);

    const auto port = parse_command_line({"--port", "ttyUSB2"});
    EXPECT_EQ(port.port.value_or(""), "ttyUSB2");
    EXPECT_EQ(parse_command_line({"--port=/dev/ttyACM1"}).port.value_or(""), "/dev/ttyACM1");

    const auto simulate = parse_command_line({"--simulate"});
    EXPECT_TRUE(simulate.simulate);
    EXPECT_EQ(simulate.simulate_root, "");
    const auto simulate_dir = parse_command_line({"--simulate=/srv/phone", "--port", "ttyUSB0"});
    EXPECT_TRUE(simulate_dir.simulate);
    EXPECT_EQ(simulate_dir.simulate_root, "/srv/phone");
    EXPECT_TRUE(simulate_dir.error.empty());

    EXPECT_TRUE(parse_command_line({"--help"}).help);
    // The documentation's pictures are taken by lumo-screenshot, not by the window itself.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--port"},
                                                                 {"--port="},
                                                                 {"--simulate="},
                                                                 {"--bogus"},
                                                                 {"stray"},
                                                                 {"--simulate", "--screenshot", "x.png"},
                                                                 {"--simulate", "--copy-screenshot", "c.png"}})
        EXPECT_FALSE(parse_command_line(bad).error.empty()) << bad.back();
    EXPECT_EQ(usage_text().find("screenshot"), std::string::npos) << usage_text();
}

TEST(PhoneDir, OneWrittenFormPerDirectory) {
    struct dir_case {
        const char* path;
        const char* without_slash;
        const char* directory;  // directory_of
        const char* name;       // dir_name_of
    };
    // A trailing slash changes the answer of directory_of but not that of dir_name_of: "/efs/data"
    // gives "/efs" and "data", while "/efs/data/" gives "/efs/data" and "data". The root is its
    // own directory and name, and a relative name without a slash has no directory.
    const dir_case cases[] = {
        {"/efs/data", "/efs/data", "/efs", "data"},
        {"/efs/data/", "/efs/data", "/efs/data", "data"},
        {"/efs/data//", "/efs/data", "/efs/data", "data"},
        {"/efs", "/efs", "/", "efs"},
        {"/", "/", "/", "/"},
        {"//", "/", "/", "/"},
        {"", "", "", ""},
        {"plain", "plain", "", "plain"},
        {"a/b", "a/b", "a", "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(without_trailing_slash(c.path), c.without_slash) << c.path;
        EXPECT_EQ(directory_of(c.path), c.directory) << c.path;
        EXPECT_EQ(dir_name_of(c.path), c.name) << c.path;
    }
}

}  // namespace
}  // namespace lumo
