// The udev rule: read as udev reads it and applied to the devices udev would apply it
// to, and checked by `udevadm verify` where the installed udev has it.
#include "ports/udev_rule.h"
#include "ports/usb_id_tables.h"

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace lumo {
namespace {

// --- a reader for the part of udev's rule language the rule may use ---

struct rule_key {
    // The regex splits a key such as `ATTRS{idVendor}=="05c6"` into these four strings: ATTRS,
    // idVendor, == and 05c6.
    std::string name;       // "ATTRS", "ENV", "GOTO", ...
    std::string attribute;  // the part in braces, if any
    std::string op;         // "==", "!=", "=", "+="
    std::string value;
};

using rule = std::vector<rule_key>;

// Parses the file; fails the test on any line udev would not take or any key this
// reader does not know (so that the rule cannot silently grow beyond what is checked).
std::vector<rule> parse_rules(const std::string& text) {
    // Group 2 holds the braces and group 3 the text inside them, which is why the attribute comes
    // from match[3]. Each key has to be followed by ", " or the end of the line, so a backslash
    // continuation is refused too.
    static const std::regex key_pattern(R"re(^([A-Z_]+)(\{([A-Za-z0-9_.]+)\})?(==|!=|\+=|=)"([^"]*)"(, |$))re");
    static const std::map<std::string, bool> known_keys = {
        // name, whether it takes an attribute in braces
        {"ACTION", false}, {"SUBSYSTEM", false}, {"SUBSYSTEMS", false}, {"ATTRS", true}, {"ENV", true},
        {"GROUP", false},  {"MODE", false},      {"GOTO", false},       {"LABEL", false}};
    std::vector<rule> rules;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Without a final newline end equals the text size, so start ends up one past it and the
        // loop stops.
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        rule keys;
        std::smatch match;
        while (!line.empty()) {
            if (!std::regex_search(line, match, key_pattern)) {
                ADD_FAILURE() << "not a key: " << line;
                return {};
            }
            rule_key key{match[1], match[3], match[4], match[5]};
            const auto known = known_keys.find(key.name);
            // Checked in both directions: `ATTRS=="x"` fails for want of an attribute, and
            // `MODE{x}="0660"` fails for having one.
            if (known == known_keys.end() || known->second != !key.attribute.empty()) {
                ADD_FAILURE() << "unexpected key " << key.name << " in: " << line;
                return {};
            }
            keys.push_back(key);
            // The key had to be copied into its own strings before this, because match refers to
            // the text of line, which changes here.
            line = match.suffix();
        }
        rules.push_back(keys);
    }
    return rules;
}

// One device and its parents, as udev sees them when a tty appears.
struct fake_device {
    std::string subsystem;
    std::map<std::string, std::string> attributes;
};

struct fake_event {
    std::string action = "add";
    std::vector<fake_device> chain;  // the device itself first, then its parents
};

// Everything starts empty, and empty means that no rule assigned it. The test of the other devices
// relies on that.
struct outcome {
    std::map<std::string, std::string> env;
    std::string group;
    std::string mode;
};

// The value in the rule is the glob pattern and the device's value is the text, so the two
// arguments must not be swapped. Letter case counts: "05c6" does not match "05C6".
bool value_matches(const rule_key& key, const std::optional<std::string>& actual) {
    // A missing value matches neither "==" nor "!=", as in udev.
    if (!actual) return false;
    const bool equal = ::fnmatch(key.value.c_str(), actual->c_str(), 0) == 0;
    return key.op == "==" ? equal : !equal;
}

// Splits the keys of a rule into conditions and assignments. run_rules goes over the rule once for
// each kind, so the order of keys within a line makes no difference.
bool is_match(const rule_key& key) { return key.op == "==" || key.op == "!="; }

// Applies the rules to the event as udev does: keys about the device itself are
// matched on it, the parent keys (SUBSYSTEMS, ATTRS) all on one device of the chain.
outcome run_rules(const std::vector<rule>& rules, const fake_event& event) {
    outcome result;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const rule& r = rules[i];
        bool matched = true;
        // These are collected first and tested together below, because testing them one by one
        // would let different parents satisfy different keys.
        std::vector<const rule_key*> parent_keys;
        for (const rule_key& key : r) {
            if (!is_match(key)) continue;
            if (key.name == "ACTION") matched &= value_matches(key, event.action);
            else if (key.name == "SUBSYSTEM") matched &= value_matches(key, event.chain.at(0).subsystem);
            else if (key.name == "ENV") {
                // ENV is looked up among the values that earlier rules assigned in this same run,
                // so one rule can leave a result for a later one to test.
                const auto found = result.env.find(key.attribute);
                matched &= value_matches(key, found == result.env.end() ? std::optional<std::string>()
                                                                        : std::optional<std::string>(found->second));
            } else parent_keys.push_back(&key);
        }
        // A rule without parent keys skips this step, since one_parent would otherwise stay false
        // and refuse it. With them, idVendor 1d6b from the root hub cannot be combined with the
        // module's own idProduct, as no single device has both.
        if (matched && !parent_keys.empty()) {
            bool one_parent = false;
            for (const fake_device& device : event.chain) {
                bool all = true;
                for (const rule_key* key : parent_keys) {
                    if (key->name == "SUBSYSTEMS") {
                        all &= value_matches(*key, device.subsystem);
                    } else {
                        const auto found = device.attributes.find(key->attribute);
                        all &= value_matches(*key, found == device.attributes.end()
                                                       ? std::optional<std::string>()
                                                       : std::optional<std::string>(found->second));
                    }
                }
                one_parent |= all;
            }
            matched = one_parent;
        }
        if (!matched) continue;
        // The jump is remembered and taken after the loop, so assignments that stand after GOTO in
        // the same rule still count.
        std::optional<std::string> jump;
        for (const rule_key& key : r) {
            if (is_match(key)) continue;
            if (key.name == "ENV") result.env[key.attribute] = key.value;
            if (key.name == "GROUP") result.group = key.value;
            if (key.name == "MODE") result.mode = key.value;
            if (key.name == "GOTO") jump = key.value;
        }
        if (jump) {
            // The search starts behind the current rule, so a jump goes forward and the outer loop
            // is sure to end.
            std::size_t label = i + 1;
            while (label < rules.size() &&
                   !(rules[label].size() == 1 && rules[label][0].name == "LABEL" && rules[label][0].value == *jump)) {
                ++label;
            }
            if (label == rules.size()) {
                ADD_FAILURE() << "GOTO without a later LABEL: " << *jump;
                return result;
            }
            // The loop's ++i then goes on with the rule after the label. A LABEL reached without a
            // jump has no conditions and assigns nothing, so it is passed over.
            i = label;
        }
    }
    return result;
}

std::string lower(std::string_view id) {
    std::string text(id);
    // tolower is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A USB-serial tty on interface `interface` of a USB device, below a root hub.
fake_event serial_tty(const std::string& vendor, const std::string& product, const std::string& interface) {
    fake_event event;
    // The interface number and the IDs are on different devices of this chain. A rule that asks
    // for both in one line can never match; it takes two rules, the first leaving its result in
    // ENV or jumping.
    event.chain = {
        {"tty", {{"dev", "188:0"}}},
        {"usb-serial", {{"port_number", "0"}}},
        {"usb", {{"bInterfaceNumber", interface}, {"bInterfaceClass", "ff"}}},
        {"usb", {{"idVendor", vendor}, {"idProduct", product}, {"busnum", "1"}, {"devnum", "5"}}},
        {"usb", {{"idVendor", "1d6b"}, {"idProduct", "0002"}}},
        {"pci", {{"vendor", "0x8086"}}},
    };
    return event;
}

fake_event platform_tty() {
    fake_event event;
    // No device here has idVendor, idProduct or bInterfaceNumber, so the lookups of these
    // attributes come back empty.
    event.chain = {{"tty", {{"dev", "4:64"}}}, {"platform", {}}};
    return event;
}

// The mode is compared as text, so "660" would not pass for "0660".
bool marked(const outcome& result) {
    const auto ignore = result.env.find("ID_MM_DEVICE_IGNORE");
    return ignore != result.env.end() && ignore->second == "1" && result.group == udev_rule_group &&
           result.mode == "0660";
}

TEST(udev_rule, marks_the_dm_interface_of_every_known_module) {
    const std::vector<rule> rules = parse_rules(udev_rule_text());
    // parse_rules returns an empty list after a failure, so this stops the test before it reports
    // every ID pair as unmarked.
    ASSERT_FALSE(rules.empty());
    for (std::string_view vendor : builtin_vendor_ids) {
        for (std::string_view product : builtin_product_ids) {
            // sysfs gives the IDs in lower case.
            const outcome result = run_rules(rules, serial_tty(lower(vendor), lower(product), "00"));
            EXPECT_TRUE(marked(result)) << vendor << ":" << product;
            // The count comes first because at() would throw on a missing variable, ending the
            // test instead of reporting the mismatch.
            EXPECT_EQ(result.env.count("ID_MM_PORT_IGNORE") ? result.env.at("ID_MM_PORT_IGNORE") : "", "1");
        }
    }
}

TEST(udev_rule, leaves_every_other_device_alone) {
    const std::vector<rule> rules = parse_rules(udev_rule_text());
    // Needed here above all: with no rules nothing would be assigned, and each case below would
    // pass without testing anything.
    ASSERT_FALSE(rules.empty());
    struct other_case {
        const char* name;
        fake_event event;
    };
    // The USB cases each change one part of 05c6:9091 on interface 00, so a failure points at the
    // condition that is too loose.
    std::vector<other_case> cases = {
        {"another_interface_of_a_known_module", serial_tty("05c6", "9091", "02")},
        {"an_unknown_vendor", serial_tty("1234", "9091", "00")},
        {"an_unknown_product", serial_tty("05c6", "beef", "00")},
        {"upper_case_ids_never_occur_in_sysfs", serial_tty("05C6", "9091", "00")},
        {"a_tty_that_is_not_on_usb", platform_tty()},
    };
    fake_event removal = serial_tty("05c6", "9091", "00");
    removal.action = "remove";
    cases.push_back({"the_removal_of_the_dm_port", removal});
    fake_event interface_itself = serial_tty("05c6", "9091", "00");
    // Drops the tty and usb-serial entries. The USB interface becomes the device itself, with
    // SUBSYSTEM "usb", while its attributes and parents still look like those of the DM port.
    interface_itself.chain.erase(interface_itself.chain.begin(), interface_itself.chain.begin() + 2);
    cases.push_back({"the_usb_interface_itself", interface_itself});
    for (const other_case& c : cases) {
        const outcome result = run_rules(rules, c.event);
        // Stricter than !marked(): a single leftover variable, group or mode fails the case as
        // well.
        EXPECT_TRUE(result.env.empty() && result.group.empty() && result.mode.empty()) << c.name;
    }
}

TEST(udev_rule, verified_by_udevadm_where_it_can) {
    if (std::system("udevadm verify --help >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "this udevadm has no verify command; the rule is checked by the tests above";
    }
    // The process ID keeps test runs going on at the same time from sharing a file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("lumo-rule-" + std::to_string(::getpid()) + "-" + udev_rule_file_name);
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before udevadm reads it.
    std::ofstream(file) << udev_rule_text();
    // Names are not resolved, so the group in the rule need not exist on the machine that runs the
    // test.
    const int status = std::system(("udevadm verify --resolve-names=never " + file.string()).c_str());
    std::filesystem::remove(file);
    // system() returns a wait status rather than an exit code, so a run ended by a signal has to
    // be told apart from an exit with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace lumo
