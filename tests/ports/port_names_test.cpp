// Port names resolved in one place: paths, bare names under /dev, by-id and the
// current folder, serial:NUMBER, tcp:HOST:PORT; the identity that finds a module again
// after a reset; and what is said when a name finds nothing. Over a fixture sysfs tree
// with serial numbers and by-id links.
#include "ports/port_names.h"
#include "pty_peer.h"
#include "sysfs_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::fake_usb_device;

// Two modules with serial numbers and by-id links (ttyUSB0, ttyUSB4), a third without
// either (ttyUSB8); ttyUSB0 and ttyUSB8 have device nodes, ptys of this test.
class PortNames : public ::testing::Test {
protected:
    PortNames() {
        fake_usb_device first;
        first.product = "LTE Module";
        first.serial = "A100";
        sysfs.add_serial_module(first, 0, 4);
        fake_usb_device second;
        second.name = "1-2";
        second.devnum = "7";
        second.serial = "B200";
        sysfs.add_serial_module(second, 4, 4);
        fake_usb_device third;
        third.name = "1-3";
        third.devnum = "9";
        sysfs.add_serial_module(third, 8, 4);
        sysfs.add_by_id_link("usb-Lumo_LTE_Module_A100-if00-port0", "ttyUSB0");
        sysfs.add_by_id_link("usb-Lumo_LTE_Module_A100-if01-port0", "ttyUSB1");
        sysfs.add_by_id_link("usb-Lumo_B200-if00-port0", "ttyUSB4");
        sysfs.make_link("dev/ttyUSB0", node0.slave_path());
        sysfs.make_link("dev/ttyUSB8", node8.slave_path());
        sysfs.make_folder("here");
        sysfs.make_link("here/dm0", node8.slave_path());
        roots.sysfs = sysfs.root();
        roots.dev = sysfs.root() + "/dev";
        here = sysfs.root() + "/here";
    }
    port_resolution resolve(const std::string& name) { return resolve_port_name(name, roots, here); }
    std::string by_id(const std::string& name) { return roots.dev + "/serial/by-id/" + name; }

    test::sysfs_fixture sysfs;
    test::pty_peer node0, node8;
    host_roots roots;
    std::string here;
};

TEST_F(PortNames, ModulesCarryTheirSerialNumberAndByIdLinkIntoEveryList) {
    const std::vector<module_port> ports = list_module_ports(roots);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].device.serial, "A100");
    EXPECT_EQ(ports[0].by_id, by_id("usb-Lumo_LTE_Module_A100-if00-port0"));  // the DM port's, not interface 1's
    EXPECT_EQ(ports[1].by_id, by_id("usb-Lumo_B200-if00-port0")) << "a link to a missing node still names it";
    EXPECT_EQ(ports[2].device.serial, "");
    EXPECT_EQ(ports[2].by_id, "");
    EXPECT_EQ(module_port_summary(ports[0]), roots.dev + "/ttyUSB0, USB 05C6:9091, interface 00, serial A100, " +
                                                 by_id("usb-Lumo_LTE_Module_A100-if00-port0") + ": you may open it.");
    EXPECT_EQ(module_choice_text(ports[1]),
              "USB Serial Port (ttyUSB4), serial B200, " + by_id("usb-Lumo_B200-if00-port0"));
    EXPECT_EQ(stable_port_name(ports[0], ports), by_id("usb-Lumo_LTE_Module_A100-if00-port0"));
    EXPECT_EQ(stable_port_name(ports[2], ports), roots.dev + "/ttyUSB8");
    EXPECT_EQ(module_label(ports[0]), "A100");
    EXPECT_EQ(module_label(ports[2]), "ttyUSB8");
}

struct name_case {
    std::string name;
    std::string open_name;  // "" when the name does not resolve; relative to the fixture's root
    std::string identity;   // likewise
    std::string label;
};

TEST_F(PortNames, EachFormResolvesToWhatTheLinkOpensAndAnIdentityThatOutlivesAReset) {
    const std::string A = "usb-Lumo_LTE_Module_A100-if00-port0";
    const name_case cases[] = {
        // A bare tty lies under /dev; its module is known by its by-id link from then on.
        {"ttyUSB0", "/dev/ttyUSB0", "/dev/serial/by-id/" + A, "A100"},
        // A path to the node, or to a link to it, is the same module.
        {"@/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/serial/by-id/" + A, "A100"},
        // A bare by-id name, and the full by-id path, stay what they are.
        {A, "/dev/serial/by-id/" + A, "/dev/serial/by-id/" + A, "A100"},
        {"@/dev/serial/by-id/" + A, "/dev/serial/by-id/" + A, "/dev/serial/by-id/" + A, "A100"},
        // The serial number finds the module; its by-id link is its identity.
        {"serial:A100", "/dev/ttyUSB0", "/dev/serial/by-id/" + A, "A100"},
        {"serial:B200", "/dev/ttyUSB4", "/dev/serial/by-id/usb-Lumo_B200-if00-port0", "B200"},
        // A module with neither keeps its path.
        {"ttyUSB8", "/dev/ttyUSB8", "/dev/ttyUSB8", "ttyUSB8"},
        // The current folder: "./dm0", and "dm0" where /dev has none of that name. It
        // leads to ttyUSB8's node, so that module's own name is its identity.
        {"./dm0", "/here/dm0", "/dev/ttyUSB8", "ttyUSB8"},
        {"dm0", "/here/dm0", "/dev/ttyUSB8", "ttyUSB8"},
    };
    for (const name_case& c : cases) {
        const std::string name = c.name.front() == '@' ? sysfs.root() + c.name.substr(1) : c.name;
        SCOPED_TRACE(name);
        const port_resolution found = resolve(name);
        ASSERT_TRUE(found) << describe_unresolved(name, found).reason;
        EXPECT_EQ(found.port.given, name);
        EXPECT_EQ(found.port.open_name, sysfs.root() + c.open_name);
        EXPECT_EQ(found.port.identity, sysfs.root() + c.identity);
        EXPECT_EQ(found.port.label, c.label);
        EXPECT_FALSE(found.port.network);
        EXPECT_TRUE(found.port.module.has_value());
    }
}

TEST_F(PortNames, APathOfNoModuleIsItsOwnIdentityAndANetworkPortIsItsAddress) {
    test::pty_peer other;
    const port_resolution pty = resolve(other.slave_path());
    ASSERT_TRUE(pty);
    EXPECT_EQ(pty.port.open_name, other.slave_path());
    EXPECT_EQ(pty.port.identity, other.slave_path());
    EXPECT_FALSE(pty.port.module.has_value());

    const port_resolution network = resolve("tcp:lab-3:4001");
    ASSERT_TRUE(network);
    EXPECT_TRUE(network.port.network);
    EXPECT_EQ(network.port.open_name, "tcp:lab-3:4001");
    EXPECT_EQ(network.port.identity, "tcp:lab-3:4001");
    EXPECT_EQ(resolve("tcp:[::1]:4001").port.identity, "tcp:[::1]:4001");
}

TEST_F(PortNames, AModuleThatComesBackUnderAnotherTtyIsFoundByItsIdentity) {
    const port_resolution before = resolve("ttyUSB0");
    ASSERT_TRUE(before);
    // The module resets and comes back as ttyUSB12: udev moves its by-id link.
    sysfs.make_link("dev/ttyUSB12", node0.slave_path());
    fs::remove(roots.dev + "/ttyUSB0");
    fs::remove(by_id("usb-Lumo_LTE_Module_A100-if00-port0"));
    sysfs.add_by_id_link("usb-Lumo_LTE_Module_A100-if00-port0", "ttyUSB12");
    const port_resolution after = resolve(before.port.identity);
    ASSERT_TRUE(after);
    EXPECT_EQ(fs::canonical(after.port.open_name), fs::canonical(node0.slave_path()));
    EXPECT_FALSE(resolve("ttyUSB0")) << "the old tty name finds nothing";
}

TEST_F(PortNames, ASerialNumberFromTheDeviceIsMadeSafeToShow) {
    fake_usb_device odd;
    odd.name = "1-6";
    odd.devnum = "12";
    odd.serial = std::string("\x1b[31mtty9\n");  // a device names itself as it likes
    sysfs.add_serial_module(odd, 16, 1);
    const std::vector<module_port> all = list_module_ports(roots);
    EXPECT_EQ(all.back().device.serial, "[31mTTY9") << "no control characters, no \"tty\" to be taken for a port";
    EXPECT_TRUE(resolve("serial:" + all.back().device.serial));
}

TEST_F(PortNames, ANameThatFindsNothingSaysWhereItLooked) {
    const port_resolution missing = resolve("ttyUSB9");
    ASSERT_EQ(missing.problem, port_name_problem::not_found);
    const port_name_failure why = describe_unresolved("ttyUSB9", missing);
    EXPECT_FALSE(why.usage);
    EXPECT_EQ(why.reason, "no such port (looked for " + roots.dev + "/ttyUSB9, " + by_id("ttyUSB9") + " and " + here +
                              "/ttyUSB9)");
    ASSERT_EQ(why.advice.size(), 5u);
    EXPECT_EQ(why.advice[0], "The port does not exist: the module is not attached, or the port name is wrong.");
    EXPECT_EQ(why.advice[1], "DM ports found:");
    EXPECT_EQ(why.advice[2], "  LTE Module (ttyUSB0), serial A100, " + by_id("usb-Lumo_LTE_Module_A100-if00-port0"));

    const port_resolution path = resolve("./gone");
    ASSERT_EQ(path.problem, port_name_problem::not_found);
    EXPECT_EQ(path.looked_at, std::vector<std::string>{here + "/gone"}) << "a path is only looked for where it says";
}

TEST_F(PortNames, SerialNumbersThatNoOrSeveralModulesHaveAreRefused) {
    const port_resolution unknown = resolve("serial:Z9");
    ASSERT_EQ(unknown.problem, port_name_problem::unknown_serial);
    port_name_failure why = describe_unresolved("serial:Z9", unknown);
    EXPECT_EQ(why.reason, "no attached DM port has serial number Z9");
    EXPECT_EQ(why.advice.front(), "DM ports found:");
    EXPECT_EQ(why.advice.size(), 4u);

    // A second module with the serial number A100 (cheap modules share one).
    fake_usb_device twin;
    twin.name = "1-5";
    twin.devnum = "11";
    twin.serial = "A100";
    sysfs.add_serial_module(twin, 12, 1);
    const port_resolution shared = resolve("serial:A100");
    ASSERT_EQ(shared.problem, port_name_problem::shared_serial);
    EXPECT_EQ(shared.modules.size(), 2u);
    why = describe_unresolved("serial:A100", shared);
    EXPECT_EQ(why.reason, "2 DM ports have serial number A100: name one by its port or its by-id link");
    // Neither is then known by the number: the twin, without a link, keeps its path.
    const std::vector<module_port> all = list_module_ports(roots);
    EXPECT_EQ(stable_port_name(all.back(), all), roots.dev + "/ttyUSB12");
}

TEST_F(PortNames, NamesOfNoKnownFormAreUsageErrors) {
    for (const std::string name : {"", "serial:", "tcp:lab-3", "tcp:lab-3:99999", "tcp:[lab]:1"}) {
        SCOPED_TRACE(name);
        const port_resolution found = resolve(name);
        EXPECT_EQ(found.problem, port_name_problem::malformed);
        EXPECT_TRUE(describe_unresolved(name, found).usage);
    }
    EXPECT_EQ(describe_unresolved("tcp:x", resolve("tcp:x")).reason,
              "not a network port: give tcp:HOST:PORT, with a port number from 1 to 65535");
}

}  // namespace
}  // namespace lumo
