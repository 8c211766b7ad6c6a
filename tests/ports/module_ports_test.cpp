// The per-module records: port, USB identity, interface and whether the user may
// open it, over a fixture sysfs tree whose device nodes are real ptys.
#include "ports/module_ports.h"
#include "other_process.h"
#include "pty_peer.h"
#include "sysfs_fixture.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace lumo {
namespace {

using test::fake_usb_device;
using test::pty_peer;
using test::sysfs_fixture;

// Lists modules from a fake sysfs tree together with their device nodes and checks identity,
// interface and access, both as fields and as text. The constructor adds two modules but links a
// node for the first only, to a real pty, so one listing covers a port that may be opened and one
// whose node is missing. The second test takes the rights to that pty away and repeats the listing
// in an unprivileged child.
class ModulePortsTest : public ::testing::Test {
protected:
    ModulePortsTest() {
        fake_usb_device first;
        first.id_vendor = "2c7c";
        first.id_product = "0125";
        first.product = "LTE Module";
        sysfs.add_serial_module(first, 0, 4);
        fake_usb_device second;
        second.name = "1-2";
        // Name and device number must differ from the first module's, or the two would share a
        // parent key and count as one. The ids stay at the defaults, which appear below as
        // 05C6:9091.
        second.devnum = "7";
        sysfs.add_serial_module(second, 4, 4);
        roots.sysfs = sysfs.root();
        // Nodes are looked up inside the fixture, so a real /dev/ttyUSB0 on the machine has no
        // influence.
        roots.dev = sysfs.root() + "/dev";
        sysfs.make_link("dev/ttyUSB0", peer.slave_path());  // ttyUSB4 has no node
        ::chmod(sysfs.root().c_str(), 0755);  // readable for the unprivileged child too
    }

    sysfs_fixture sysfs;
    pty_peer peer;
    host_roots roots;
};

TEST_F(ModulePortsTest, EachModuleWithItsNodeIdentityInterfaceAndAccess) {
    const std::vector<module_port> ports = list_module_ports(roots);
    ASSERT_EQ(ports.size(), 2u);

    EXPECT_EQ(ports[0].device.friendly_name, "LTE Module (ttyUSB0)");
    EXPECT_EQ(ports[0].device_path, roots.dev + "/ttyUSB0");
    EXPECT_EQ(usb_id_text(ports[0]), "2C7C:0125");
    EXPECT_EQ(ports[0].device.interface_number, "00");
    EXPECT_EQ(ports[0].access, port_access::allowed);
    EXPECT_EQ(access_text(ports[0]), "yes");
    EXPECT_EQ(module_port_summary(ports[0]),
              roots.dev + "/ttyUSB0, USB 2C7C:0125, interface 00: you may open it.");

    EXPECT_EQ(ports[1].device_path, roots.dev + "/ttyUSB4");
    EXPECT_EQ(usb_id_text(ports[1]), "05C6:9091");
    // A node that does not exist is reported as missing and not as forbidden, because the user
    // needs different advice for each.
    EXPECT_EQ(ports[1].access, port_access::missing);
    EXPECT_EQ(access_text(ports[1]), "no (no " + roots.dev + "/ttyUSB4)");
    EXPECT_EQ(module_port_summary(ports[1]),
              roots.dev + "/ttyUSB4, USB 05C6:9091, interface 00: its device node is missing.");
}

TEST_F(ModulePortsTest, APortTheUserMayNotOpenNamesItsGroup) {
    std::string group = test::forbid_to_unprivileged(peer.slave_path());
    if (group.empty()) {  // not root: the pty is this user's, in the user's own group
        // getgrgid returns null for a group id without an entry, and the number then stands for
        // the name.
        const struct group* own = ::getgrgid(::getgid());
        group = own ? own->gr_name : std::to_string(::getgid());
    }
    // Root passes the permission checks whatever the mode, so the listing has to run in the child.
    // Only one string comes back, hence the "|" between the two texts; an empty string means no
    // port was listed.
    const std::optional<std::string> seen = test::run_unprivileged([&] {
        const std::vector<module_port> ports = list_module_ports(roots);
        return ports.empty() ? std::string() : access_text(ports[0]) + "|" + module_port_summary(ports[0]);
    });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, "no (group " + group + ")|" + roots.dev +
                         "/ttyUSB0, USB 2C7C:0125, interface 00: you may not open it (it belongs to group " + group +
                         ").");
}

}  // namespace
}  // namespace lumo
