// Identity test, ID tables, grouping and the choice of one name per module.
#include "ports/diag_ports.h"
#include "sysfs_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumo {
namespace {

using test::scoped_env;

// One identifier and the verdict expected for it. It holds plain pointers to string literals, so a
// case can be copied freely into the parameter generator.
struct match_case {
    const char* identifier;
    bool expected;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay in the same
// namespace as the struct. Without it a failure would show the parameter as raw bytes.
void PrintTo(const match_case& c, std::ostream* out) { *out << '"' << c.identifier << '"'; }

class match_table : public ::testing::TestWithParam<match_case> {};

// Both variables are cleared first because the ID tables also take entries from the environment. A
// vendor or product set on the host could otherwise turn an expected false into true.
TEST_P(match_table, accepts_exactly_the_listed_identifiers) {
    scoped_env vendors("LUMO_USB_VENDORS", std::nullopt);
    scoped_env products("LUMO_USB_PRODUCTS", std::nullopt);
    EXPECT_EQ(match_device_ids(GetParam().identifier), GetParam().expected)
        << GetParam().identifier;
}

// A match needs one vendor entry and one product entry somewhere in the text, with no regard to
// the VID_ and PID_ labels. In the case ending in 9025-1 the PID is 1234, which is in no table,
// yet 05C6 and the 9025 of the tail together are enough. Likewise 05C69091 passes with no labels
// at all.
INSTANTIATE_TEST_SUITE_P(
    identifiers, match_table,
    ::testing::Values(
        match_case{"USB\\VID_05C6&PID_9091&MI_00\\1-1", true},
        match_case{"USB\\VID_2C7C&PID_0125&MI_00\\1-1", true},
        match_case{"USB\\VID_1E0E&PID_9001&MI_00\\1-1", true},
        // Any accepted vendor with any accepted product.
        match_case{"USB\\VID_1E0E&PID_0800&MI_00\\1-1", true},
        match_case{"USB\\VID_2C7C&PID_90DB&MI_02\\2-3.1", true},
        // Lower-case hex never matches.
        match_case{"usb\\vid_05c6&pid_9091&mi_00\\1-1", false},
        match_case{"USB\\VID_05c6&PID_9091&MI_00\\1-1", false},
        match_case{"USB\\VID_05C6&PID_90db&MI_00\\1-1", false},
        match_case{"USB\\VID_05C6&PID_1234&MI_00\\1-1", false},
        match_case{"USB\\VID_1234&PID_9091&MI_00\\1-1", false},
        // The digits count wherever they stand, the tail included.
        match_case{"USB\\VID_05C6&PID_1234&MI_00\\9025-1", true},
        match_case{"USB\\VID_1234&PID_9091&MI_00\\2C7C-1", true},
        match_case{"05C69091", true},
        match_case{"", false}));

// The comparison is of whole vectors, so the order of the entries is fixed too, and adding a
// built-in ID means changing this test. Upper case matters because the matching is case-sensitive.
TEST(id_tables, built_in_entries_are_four_upper_case_hex_digits) {
    scoped_env vendors("LUMO_USB_VENDORS", std::nullopt);
    scoped_env products("LUMO_USB_PRODUCTS", std::nullopt);
    EXPECT_EQ(vendor_id_table(), (std::vector<std::string>{"05C6", "2C7C", "1E0E"}));
    EXPECT_EQ(product_id_table(),
              (std::vector<std::string>{"9091", "9025", "90DB", "0125", "0800", "9001"}));
}

// Of the vendor list only abcd and fe01 survive, trimmed and put in upper case. 0x12 has four
// characters but x is no hex digit, the empty entry and 12345 have the wrong length, and 12 3
// keeps its inner blank and so fails.
TEST(id_tables, environment_entries_follow_the_built_in_ones) {
    scoped_env vendors("LUMO_USB_VENDORS", "abcd, 0x12 ,,12345, 12 3,  fe01 ");
    scoped_env products("LUMO_USB_PRODUCTS", "beef");
    EXPECT_EQ(vendor_id_table(), (std::vector<std::string>{"05C6", "2C7C", "1E0E", "ABCD", "FE01"}));
    EXPECT_EQ(product_id_table(), (std::vector<std::string>{"9091", "9025", "90DB", "0125", "0800",
                                                            "9001", "BEEF"}));
    // The matcher sees the added entries as well. An added vendor goes with an added product here,
    // and with a built-in one on the next line.
    EXPECT_TRUE(match_device_ids("USB\\VID_ABCD&PID_BEEF&MI_00\\1-1"));
    EXPECT_TRUE(match_device_ids("USB\\VID_FE01&PID_9091&MI_00\\1-1"));
    // BEEE differs from the added BEEF in the last digit only, so a match on part of an entry
    // would show up here.
    EXPECT_FALSE(match_device_ids("USB\\VID_ABCD&PID_BEEE&MI_00\\1-1"));
}

// A raw list text and the entries that should be left of it, in order.
struct id_list_case {
    const char* text;
    std::vector<std::string> expected;
};

void PrintTo(const id_list_case& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class id_list_table : public ::testing::TestWithParam<id_list_case> {};

// This calls the parser directly, without the environment or the built-in entries, so the expected
// vector is the entire result.
TEST_P(id_list_table, keeps_only_four_hex_digits) {
    EXPECT_EQ(parse_usb_id_list(GetParam().text), GetParam().expected) << GetParam().text;
}

// Tabs and line breaks around an entry are trimmed like blanks. A bad entry is dropped without
// ending the list, and a duplicate stays: 1234,1234 gives two entries.
INSTANTIATE_TEST_SUITE_P(
    lists, id_list_table,
    ::testing::Values(id_list_case{"", {}}, id_list_case{",,,", {}},
                      id_list_case{"1e0e", {"1E0E"}},
                      id_list_case{" \tabcd\n,BEEF", {"ABCD", "BEEF"}},
                      id_list_case{"abc,abcde,0x1f,g123,ab cd", {}},
                      id_list_case{"1234,1234", {"1234", "1234"}}));

// Builds a record with just the fields that grouping and selection are tested on; the others keep
// their defaults.
device_info record(std::uint32_t parent, const std::string& hardware_id,
                   const std::string& friendly_name) {
    device_info info;
    // Every record has MI_00 in its instance id, even one whose hardware id says MI_01. A
    // selection that looked at the instance id would therefore pick wrong records in the table
    // below.
    info.instance_id = "USB\\VID_05C6&PID_9091&MI_00\\1-1";
    info.hardware_id = hardware_id;
    info.friendly_name = friendly_name;
    info.parent = parent;
    return info;
}

// The two hardware ids differ only in the interface number at the end, so nothing else can decide
// a selection between them.
const std::string mi00 = "USB\\VID_05C6&PID_9091&REV_0318&MI_00";
const std::string mi01 = "USB\\VID_05C6&PID_9091&REV_0318&MI_01";

// Parents arrive as 70000, 5, 70000, 5 and must come out with 5 first, while b stays before d and
// a before c as they were found. 70000 does not fit in 16 bits, so a key cut to that width would
// make at(70000) throw.
TEST(selection, groups_keep_discovery_order_and_ascend_by_parent) {
    const std::vector<device_info> devices = {record(70000, mi00, "a"), record(5, mi01, "b"),
                                              record(70000, mi01, "c"), record(5, mi00, "d")};
    const parent_groups groups = group_by_parent(devices);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.begin()->first, 5u);
    EXPECT_EQ(groups.at(5)[0].friendly_name, "b");
    EXPECT_EQ(groups.at(5)[1].friendly_name, "d");
    EXPECT_EQ(groups.at(70000)[0].friendly_name, "a");
    EXPECT_EQ(groups.at(70000)[1].friendly_name, "c");
}

// The name doubles as the test's suffix, so it may hold only letters, digits and underscores and
// must be unique in the table.
struct selection_case {
    const char* name;
    std::vector<device_info> devices;
    std::vector<std::string> expected;
};

void PrintTo(const selection_case& c, std::ostream* out) { *out << c.name; }

class selection_table : public ::testing::TestWithParam<selection_case> {};

// The two selecting functions must agree: the names taken from the chosen devices have to equal
// the list of names, in the same order. A rule changed in one of them alone fails here.
TEST_P(selection_table, picks_one_name_per_parent) {
    const parent_groups groups = group_by_parent(GetParam().devices);
    EXPECT_EQ(select_diag_interfaces(groups), GetParam().expected);
    std::vector<std::string> names;
    for (const device_info& info : select_diag_devices(groups)) names.push_back(info.friendly_name);
    EXPECT_EQ(names, GetParam().expected);
}

// Results follow the parent number, not discovery: 0x10009, 0x1000C, 0x20003 gives B, C, A. Within
// a group the first record whose hardware id contains MI_00 decides, even when its name is empty;
// the group then yields nothing, and a later named record does not step in. Equal names from two
// parents are both kept.
INSTANTIATE_TEST_SUITE_P(
    groups, selection_table,
    ::testing::Values(
        selection_case{"nothing", {}, {}},
        selection_case{"ascending_parents",
                       {record(0x20003, mi00, "A (ttyUSB0)"), record(0x10009, mi00, "B (ttyUSB4)"),
                        record(0x1000C, mi00, "C (ttyUSB8)")},
                       {"B (ttyUSB4)", "C (ttyUSB8)", "A (ttyUSB0)"}},
        selection_case{"first_interface_0_record_wins",
                       {record(1, mi01, "x"), record(1, mi00, "first"), record(1, mi00, "second")},
                       {"first"}},
        selection_case{"first_interface_0_record_without_name_hides_the_group",
                       {record(1, mi00, ""), record(1, mi00, "later"), record(2, mi00, "other")},
                       {"other"}},
        selection_case{"only_the_hardware_id_is_consulted",
                       {record(1, mi01, "looks like MI_00"), record(2, "MI_00", "bare")},
                       {"bare"}},
        selection_case{"group_without_interface_0", {record(1, mi01, "a"), record(1, "", "b")}, {}},
        selection_case{"equal_names_stay_twice",
                       {record(1, mi00, "Same"), record(2, mi00, "Same")},
                       {"Same", "Same"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A display name and the port expected from it, where an empty port means that none was found.
struct display_case {
    const char* display_name;
    const char* port;
};

void PrintTo(const display_case& c, std::ostream* out) { *out << '"' << c.display_name << '"'; }

class display_table : public ::testing::TestWithParam<display_case> {};

// The port comes back as it is written in the name, so it may or may not begin with /dev/.
TEST_P(display_table, yields_the_port) {
    EXPECT_EQ(port_name_from_display_name(GetParam().display_name), GetParam().port);
}

// The search for the closing bracket begins at the start of the port, not of the text. In "x)
// (ttyUSB3)" the first bracket is thus passed over and ttyUSB3 is found. In "Pretty (ttyUSB1)" the
// start is the tty inside the first word, so the result runs from there through the opening
// bracket.
INSTANTIATE_TEST_SUITE_P(
    names, display_table,
    ::testing::Values(display_case{"Diagnostics Interface (ttyUSB0)", "ttyUSB0"},
                      display_case{"Example LTE Module (ttyUSB12)", "ttyUSB12"},
                      display_case{"Modem (ttyACM12)", "ttyACM12"},
                      display_case{"Named (/dev/ttyUSB3)", "/dev/ttyUSB3"},
                      display_case{"Lumo phone simulator (/dev/pts/3)", "/dev/pts/3"},
                      display_case{"Port from the command line (/dev/ttyUSB2)", "/dev/ttyUSB2"},
                      // "/dev/" wins over an earlier "tty".
                      display_case{"tty thing (/dev/serial/by-id/x)", "/dev/serial/by-id/x"},
                      // The first "tty" even when it is not the port, up to the next ")".
                      display_case{"Pretty (ttyUSB1)", "tty (ttyUSB1"},
                      // No ")" after the start: the name is cut off, no port.
                      display_case{"Diagnostics (ttyUSB0", ""},
                      display_case{"ttyUSB5", ""},
                      // No start at all, an empty text.
                      display_case{"no port here", ""},
                      display_case{"(COM5)", ""},
                      display_case{"", ""},
                      // A ")" before the start does not count.
                      display_case{") ttyUSB3", ""},
                      display_case{"x) (ttyUSB3)", "ttyUSB3"},
                      display_case{"(tty)", "tty"}));

}  // namespace
}  // namespace lumo
