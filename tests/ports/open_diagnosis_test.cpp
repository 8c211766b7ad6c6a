// Why a port did not open: real ptys that the user may not open or that another
// process holds, fixture /proc and sysfs trees, and the advice for each set of facts.
#include "ports/open_diagnosis.h"
#include "ports/udev_rule.h"
#include "other_process.h"
#include "pty_peer.h"
#include "sysfs_fixture.h"
#include "transport/serial_link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace lumo {
namespace {

using test::fake_usb_device;
using test::pty_peer;
using test::sysfs_fixture;

// Checks that a failed open becomes a cause and advice a user can act on. The first half hands
// made-up facts, holder scans and port lists straight to the advice functions. The second half
// gathers the facts for real: port_connect fails on a pty, diagnose_open_failure explains the
// error number, and find_port_holders searches a fixture /proc for processes that keep the device
// open. Most checks use has(), which accepts a part of any line, so wording around the tested
// parts may change; all() only prints the lines when a check fails.
bool has(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

std::string all(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Roots whose udev rule folders are a fixture tree (empty: no rule installed).
host_roots roots_with_rules(const sysfs_fixture& rules) {
    host_roots roots;
    // Only the udev folders move into the fixture; the other roots keep their defaults.
    roots.udev_prefix = rules.root();
    return roots;
}

// --- the advice for given facts ---

device_access_facts facts_for(unsigned mode, bool in_database, bool in_session) {
    device_access_facts facts;
    facts.found = true;
    facts.mode = mode;
    facts.owner = "root";
    facts.group = "dialout";
    facts.user = "alice";
    // The two flags are separate because usermod changes the group database at once, while a
    // running session keeps its old groups until the next login. True and false together is
    // exactly that state.
    facts.in_group_database = in_database;
    facts.in_group_now = in_session;
    return facts;
}

// Each expected part must occur in some line and each absent part in none. The absent parts guard
// against advice that would not help, such as usermod for a user who is already in the group.
struct access_case {
    const char* name;
    device_access_facts facts;
    std::string rule;  // installed rule, "" for none
    std::vector<std::string> expected;
    std::vector<std::string> absent;
};

// Shows the case name in failures instead of the bytes of the struct.
void PrintTo(const access_case& c, std::ostream* out) { *out << c.name; }

class no_access_advice_test : public ::testing::TestWithParam<access_case> {};

TEST_P(no_access_advice_test, names_the_group_the_user_and_the_rule) {
    const std::vector<std::string> advice = no_access_advice(GetParam().facts, GetParam().rule);
    for (const std::string& part : GetParam().expected) EXPECT_TRUE(has(advice, part)) << part << "\n" << all(advice);
    for (const std::string& part : GetParam().absent) EXPECT_FALSE(has(advice, part)) << part << "\n" << all(advice);
}

const std::string rule_path = "/usr/lib/udev/rules.d/60-lumo.rules";

INSTANTIATE_TEST_SUITE_P(
    cases, no_access_advice_test,
    ::testing::Values(
        access_case{"not_in_the_group_and_no_rule",
                    facts_for(0660, false, false),
                    "",
                    {"belongs to group dialout and your user (alice) is not in it",
                     "sudo usermod -aG dialout alice", "log out and back in",
                     "udev rule (60-lumo.rules) is not installed", "ModemManager"},
                    {"installed ("}},
        access_case{"added_to_the_group_after_logging_in",
                    facts_for(0660, true, false),
                    rule_path,
                    {"was added to group dialout after this session began"},
                    {"usermod", "not installed", "has not reached"}},
        access_case{"only_root_may_open_it_although_the_rule_is_installed",
                    facts_for(0600, false, false),
                    rule_path,
                    {"Only its owner (root) may open the port: group dialout, mode 0600",
                     "installed (" + rule_path + ") but has not reached this port", "udevadm trigger"},
                    {"usermod"}},
        access_case{"a_group_other_than_the_rules_one",
                    [] {
                        // Mode 0660 lets the group in, but this is not the group the installed
                        // rule gives. So both hints are due: join uucp, and the rule has not
                        // reached this port.
                        device_access_facts facts = facts_for(0660, false, false);
                        facts.group = "uucp";
                        return facts;
                    }(),
                    rule_path,
                    {"belongs to group uucp", "sudo usermod -aG uucp alice", "has not reached this port"},
                    {}},
        access_case{"in_the_group_yet_refused",
                    facts_for(0660, true, true),
                    rule_path,
                    {"is in group dialout, which may open the port, yet the system refused"},
                    {"usermod", "has not reached"}},
        access_case{"the_users_own_node_without_rights",
                    [] {
                        device_access_facts facts = facts_for(0000, false, false);
                        // For the owner of a node the kernel looks at the owner bits only and
                        // never goes on to the group bits. Joining the group could not help, so
                        // usermod must not be suggested.
                        facts.user_is_owner = true;
                        return facts;
                    }(),
                    "",
                    {"The port is yours, but its mode (0000)", "not installed"},
                    {"usermod"}},
        access_case{"a_node_that_cannot_be_examined", device_access_facts{}, "", {"cannot be examined"}, {"group"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(in_use_advice, names_the_holders_and_suggests_the_rule) {
    // A readable holder: the scan knows for sure who has the port, so the first line states it
    // without "probably".
    port_holder_scan modem_manager;
    modem_manager.holders = {{812, "ModemManager"}};
    std::vector<std::string> advice = in_use_advice(modem_manager, "");
    EXPECT_EQ(advice.at(0), "The port is in use: held by ModemManager (pid 812).");
    EXPECT_TRUE(has(advice, "sudo systemctl stop ModemManager"));
    EXPECT_TRUE(has(advice, "60-lumo.rules) is not installed"));

    // Installed, yet ModemManager got the port: the rule has not reached it.
    advice = in_use_advice(modem_manager, rule_path);
    EXPECT_TRUE(has(advice, "has not reached this port"));

    // Neither holder is ModemManager, so stopping that service must not be suggested; the general
    // advice to close the program takes its place.
    port_holder_scan two;
    two.holders = {{3011, "lumo-efs"}, {3050, "minicom"}};
    advice = in_use_advice(two, rule_path);
    EXPECT_EQ(advice.at(0), "The port is in use: held by lumo-efs (pid 3011), minicom (pid 3050).");
    EXPECT_TRUE(has(advice, "Close that program"));
    EXPECT_FALSE(has(advice, "ModemManager"));

    // Root's processes cannot be looked into: a running ModemManager is the likely one.
    port_holder_scan hidden;
    // No holder was found, but a known prober is running whose files could not be read. That is a
    // guess and not a finding, so the line says "probably" and gives the reason.
    hidden.some_unreadable = true;
    hidden.unreadable_probers = {{640, "ModemManager"}};
    advice = in_use_advice(hidden, "");
    EXPECT_EQ(advice.at(0),
              "The port is in use, probably by ModemManager (pid 640) (its open files cannot be read without root).");
    EXPECT_TRUE(has(advice, "systemctl stop ModemManager"));

    // With no prober to name, the advice must still say that some processes could not be looked
    // into.
    hidden.unreadable_probers.clear();
    EXPECT_TRUE(has(in_use_advice(hidden, rule_path), "cannot be read without root"));
    // The whole list is compared: a scan that found nothing and missed nothing gives this single
    // line and no hint about rules or root.
    EXPECT_EQ(in_use_advice(port_holder_scan{}, rule_path),
              std::vector<std::string>{"The port is in use by another program."});
}

TEST(no_such_port_advice, lists_the_dm_ports_found) {
    // Compared in full because order and indentation matter here: the cause, then a heading, then
    // each port indented by two spaces.
    EXPECT_EQ(no_such_port_advice({"Diagnostics Interface (ttyUSB0)", "Modem (ttyACM3)"}),
              (std::vector<std::string>{
                  "The port does not exist: the module is not attached, or the port name is wrong.",
                  "DM ports found:", "  Diagnostics Interface (ttyUSB0)", "  Modem (ttyACM3)"}));
    EXPECT_TRUE(has(no_such_port_advice({}), "No DM port was found"));
}

// --- the facts gathered on the machine ---

TEST(open_diagnosis, a_pty_the_user_may_not_open_names_its_group_and_the_missing_rule) {
    pty_peer peer;
    // The returned group is empty when the tests do not run as root; the non-root branch below
    // therefore does not use it.
    const std::string group = test::forbid_to_unprivileged(peer.slave_path());
    sysfs_fixture rules;
    ::chmod(rules.root().c_str(), 0755);  // readable for the unprivileged child too
    // Root could open the pty whatever its mode, so the open and the diagnosis both run in the
    // child, where the refusal is real.
    const std::optional<std::string> text = test::run_unprivileged([&] {
        const port_connect_result opened = port_connect(peer.slave_path().c_str());
        // Without a "|" in it, this text fails the EACCES check below and shows up in the message.
        if (opened) return std::string("opened");
        const open_failure_diagnosis diagnosis =
            diagnose_open_failure(opened.error, peer.slave_path(), roots_with_rules(rules));
        // Only one string comes back from the child, so error number, cause and advice are packed
        // as "error|cause" followed by the advice lines.
        return std::to_string(opened.error) + "|" + std::to_string(int(diagnosis.cause)) + advice_lines(diagnosis);
    });
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->substr(0, text->find('|')), std::to_string(EACCES)) << *text;
    EXPECT_NE(text->find("|" + std::to_string(int(open_failure_cause::no_access))), std::string::npos);
    // As root the pty belongs to someone other than the child's user nobody, so the group advice
    // applies. Otherwise the child is still the user who owns the pty, and the mode 0000 is what
    // keeps it out.
    if (::geteuid() == 0) {
        EXPECT_NE(text->find("belongs to group " + group + " and your user (nobody) is not in it"), std::string::npos)
            << *text;
        EXPECT_NE(text->find("sudo usermod -aG " + group + " nobody"), std::string::npos) << *text;
    } else {
        EXPECT_NE(text->find("The port is yours, but its mode (0000)"), std::string::npos) << *text;
    }
    EXPECT_NE(text->find("udev rule (60-lumo.rules) is not installed"), std::string::npos) << *text;
}

TEST(open_diagnosis, an_installed_rule_is_found_in_any_rule_folder) {
    sysfs_fixture rules;
    // Nothing is installed in the empty tree yet; this is the baseline for the steps that follow,
    // each adding one entry to the same tree.
    EXPECT_FALSE(find_installed_udev_rule(roots_with_rules(rules)).has_value());
    rules.make_folder("lib/udev/rules.d/60-lumo.rules");  // a folder of that name is no rule
    EXPECT_FALSE(find_installed_udev_rule(roots_with_rules(rules)).has_value());
    rules.write_file("usr/lib/udev/rules.d/60-lumo.rules", udev_rule_text());
    EXPECT_EQ(find_installed_udev_rule(roots_with_rules(rules)),
              rules.root() + "/usr/lib/udev/rules.d/60-lumo.rules");
    // The copy in /usr/lib is still there, so this also fixes the order: /etc is reported first,
    // as udev itself gives files in /etc precedence.
    rules.write_file("etc/udev/rules.d/60-lumo.rules", udev_rule_text());
    EXPECT_EQ(find_installed_udev_rule(roots_with_rules(rules)), rules.root() + "/etc/udev/rules.d/60-lumo.rules");
}

TEST(open_diagnosis, a_pty_held_by_a_second_process_names_it) {
    pty_peer peer;
    test::port_holding_process holder(peer.slave_path(), "lumo-holder");
    // The other process must have the port before this one tries, or the open below could succeed
    // and the test would prove nothing.
    ASSERT_TRUE(holder.holding());
    const port_connect_result opened = port_connect(peer.slave_path().c_str());
    ASSERT_FALSE(opened);
    // A held port is told from a forbidden one by the error number: EBUSY here, EACCES above.
    EXPECT_EQ(opened.error, EBUSY);

    sysfs_fixture rules;
    host_roots roots = roots_with_rules(rules);
    const open_failure_diagnosis diagnosis = diagnose_open_failure(opened.error, peer.slave_path(), roots);
    EXPECT_EQ(diagnosis.cause, open_failure_cause::in_use);
    // This process keeps the pty open too, but its own failed open is not the cause.
    ASSERT_EQ(diagnosis.holders.size(), 1u);
    EXPECT_EQ(diagnosis.holders[0].pid, holder.pid());
    // The holder is known by the name given to the helper process, which is the name the user
    // would look for.
    EXPECT_EQ(diagnosis.holders[0].command, "lumo-holder");
    EXPECT_EQ(diagnosis.advice.at(0),
              "The port is in use: held by lumo-holder (pid " + std::to_string(holder.pid()) + ").");
    EXPECT_TRUE(has(diagnosis.advice, "not installed"));
}

// Builds a /proc with one process for each way a descriptor may or may not lead to the device.
// Three must be found: 812 by the plain path, 700 by another name under /dev/ and 703 with an odd
// process name. The rest must stay out, each for its own reason.
TEST(port_holders, found_by_device_number_whatever_the_name) {
    pty_peer peer;
    pty_peer other;
    sysfs_fixture proc;
    sysfs_fixture elsewhere;
    elsewhere.make_link("alias", peer.slave_path());  // the same device under another name
    // The descriptor exists to give the pty a second name, /dev/fd/N, and has to stay open until
    // the scans are done. O_NOCTTY keeps the pty from becoming the controlling terminal of the
    // test.
    const int slave = ::open(peer.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    const std::string slave_under_dev_fd = "/dev/fd/" + std::to_string(slave);  // another name under /dev/

    proc.write_file("812/comm", "ModemManager\n");
    proc.make_link("812/fd/0", "/dev/null");
    proc.make_link("812/fd/7", peer.slave_path());
    proc.write_file("700/comm", "by-alias\n");
    proc.make_link("700/fd/4", slave_under_dev_fd);
    // A descriptor naming a file outside /dev/ is never followed, so a file on a
    // hung mount cannot block the scan; here it leads to the device, unseen.
    proc.write_file("704/comm", "outside-dev\n");
    proc.make_link("704/fd/4", elsewhere.root() + "/alias");
    proc.write_file("701/comm", "other-pty\n");
    // Also a pty, but with a different device number, so a scan that compared only the kind of
    // device would wrongly report it.
    proc.make_link("701/fd/4", other.slave_path());
    proc.write_file("702/comm", "socket\n");
    // The target of a socket descriptor is not a path, so there is nothing to compare.
    proc.make_link("702/fd/3", "socket:[12345]");
    // This process holds the device as well and is left out because its pid is passed as the one
    // to ignore.
    proc.write_file(std::to_string(::getpid()) + "/comm", "me\n");
    proc.make_link(std::to_string(::getpid()) + "/fd/9", peer.slave_path());
    // /proc also has entries that are not process numbers. The descriptor does lead to the device,
    // so only the name "self" keeps this one out.
    proc.write_file("self/comm", "not-a-pid\n");
    proc.make_link("self/fd/1", peer.slave_path());
    // The control character in the name must come out as "?" in the text shown to the user.
    proc.write_file("703/comm", "bad\x01name\n");
    proc.make_link("703/fd/1", peer.slave_path());

    const port_holder_scan scan = find_port_holders(peer.slave_path(), proc.root(), ::getpid());
    std::vector<std::string> found;
    for (const port_holder& holder : scan.holders) found.push_back(holder_text(holder));
    // The holders are in order of pid, 700, 703, 812, and not in the order the entries were
    // created.
    EXPECT_EQ(found, (std::vector<std::string>{"by-alias (pid 700)", "bad?name (pid 703)", "ModemManager (pid 812)"}));
    EXPECT_FALSE(scan.some_unreadable);

    // The same holders when asked through the device's other name.
    EXPECT_EQ(find_port_holders(elsewhere.root() + "/alias", proc.root(), ::getpid()).holders.size(), 3u);
    // Not a character device: nothing is looked for.
    EXPECT_TRUE(find_port_holders(proc.root() + "/812/comm", proc.root(), ::getpid()).holders.empty());
    ::close(slave);
}

TEST(port_holders, a_scan_out_of_time_stops_and_says_so) {
    pty_peer peer;
    sysfs_fixture proc;
    proc.write_file("812/comm", "ModemManager\n");
    proc.make_link("812/fd/7", peer.slave_path());

    // No time limit is passed, so the default one applies, which a single process does not come
    // near.
    const port_holder_scan in_time = find_port_holders(peer.slave_path(), proc.root(), ::getpid());
    EXPECT_FALSE(in_time.cut_short);
    EXPECT_EQ(in_time.holders.size(), 1u);

    // A default time_point is the epoch of the clock and so already past. The scan gives up before
    // it reaches process 812, which the same call found a moment ago.
    const port_holder_scan late =
        find_port_holders(peer.slave_path(), proc.root(), ::getpid(), std::chrono::steady_clock::time_point{});
    EXPECT_TRUE(late.cut_short);
    EXPECT_TRUE(late.holders.empty());
    const std::vector<std::string> advice = in_use_advice(late, rule_path);
    // A scan that was cut short may not claim that nobody holds the port, so the general line
    // comes with a note that the search was incomplete.
    EXPECT_EQ(advice.at(0), "The port is in use by another program.");
    EXPECT_TRUE(has(advice, "cut short after 2 s: it may be held by others too"));
    EXPECT_FALSE(has(in_use_advice(in_time, rule_path), "cut short"));
}

TEST(port_holders, processes_that_cannot_be_looked_into_are_counted_and_probers_named) {
    pty_peer peer;
    sysfs_fixture proc;
    proc.write_file("640/comm", "ModemManager\n");
    // A plain file cannot be opened as a folder by anyone, so this works for root too, whom a
    // folder without rights would not stop.
    proc.write_file("640/fd", "");  // stands for a folder we may not read
    proc.write_file("641/comm", "systemd\n");
    proc.write_file("641/fd", "");
    proc.write_file("642/comm", "gone\n");  // ended while the scan ran: no fd folder

    const port_holder_scan scan = find_port_holders(peer.slave_path(), proc.root(), ::getpid());
    EXPECT_TRUE(scan.holders.empty());
    EXPECT_TRUE(scan.some_unreadable);
    // Process 641 cannot be read either, but systemd is not known for probing ports, so only
    // ModemManager is offered as a suspect.
    ASSERT_EQ(scan.unreadable_probers.size(), 1u);
    EXPECT_EQ(holder_text(scan.unreadable_probers[0]), "ModemManager (pid 640)");
}

TEST(process_name_from_comm, keeps_one_printable_line) {
    EXPECT_EQ(process_name_from_comm("ModemManager\n"), "ModemManager");
    // Tab and escape each become "?", so a process name cannot send control sequences to the
    // terminal; the printable rest, "[31m", stays.
    EXPECT_EQ(process_name_from_comm("a\tb\x1b[31m\n"), "a?b?[31m");
    EXPECT_EQ(process_name_from_comm("first\nsecond"), "first");
    // An empty name, or one that is only a line end, becomes "?", so the text never shows a blank
    // before the pid.
    EXPECT_EQ(process_name_from_comm(""), "?");
    EXPECT_EQ(process_name_from_comm("\n"), "?");
    // Long names are cut to 64 characters.
    EXPECT_EQ(process_name_from_comm(std::string(100, 'x')).size(), 64u);
}

TEST(open_diagnosis, a_missing_port_lists_the_dm_ports_found) {
    sysfs_fixture sysfs;
    fake_usb_device device;
    device.product = "LTE Module";
    // The first tty is number 2, so interface 0 is on ttyUSB2, and that is the port the advice
    // must offer in place of the missing ttyUSB9.
    sysfs.add_serial_module(device, 2, 3);
    host_roots roots;
    roots.sysfs = sysfs.root();
    roots.dev = sysfs.root() + "/dev";
    const open_failure_diagnosis diagnosis = diagnose_open_failure(ENOENT, "/dev/ttyUSB9", roots);
    EXPECT_EQ(diagnosis.cause, open_failure_cause::no_such_port);
    EXPECT_TRUE(has(diagnosis.advice, "the module is not attached, or the port name is wrong"));
    EXPECT_TRUE(has(diagnosis.advice, "  LTE Module (ttyUSB2)"));

    // This folder does not exist, so discovery finds nothing. ENODEV must lead to the same kind of
    // advice as ENOENT above.
    roots.sysfs = sysfs.root() + "/nothing";
    EXPECT_TRUE(has(diagnose_open_failure(ENODEV, "/dev/ttyUSB9", roots).advice, "No DM port was found"));
}

TEST(open_diagnosis, other_errors_have_a_cause_but_maybe_no_advice) {
    const host_roots roots;
    // The error number decides the cause, so no open is attempted on /tmp here.
    EXPECT_EQ(diagnose_open_failure(ENOTTY, "/tmp", roots).cause, open_failure_cause::not_serial);
    EXPECT_TRUE(has(diagnose_open_failure(ENOTTY, "/tmp", roots).advice, "a serial device such as /dev/ttyUSB2"));
    const open_failure_diagnosis io = diagnose_open_failure(EIO, "/dev/null", roots);
    EXPECT_EQ(io.cause, open_failure_cause::other);
    EXPECT_TRUE(io.advice.empty());
    // With no advice the text is empty, so a caller can append it to its own message without
    // checking first.
    EXPECT_EQ(advice_lines(io), "");
}

}  // namespace
}  // namespace lumo
