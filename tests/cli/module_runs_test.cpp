// The pure parts of running on many modules: each worker's command line, output cut
// into lines, and {serial} and {port} in local paths only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/module_fields.h"
#include "cli/output_lines.h"
#include "cli/worker_arguments.h"

namespace lumo::cli {
namespace {

using words = std::vector<std::string>;

// One command line as typed, with the port values already read from it in order. The ports are
// empty when --all made the choice.
struct arguments_case {
    words args;
    words ports;
    words expected;  // after "--port M"
};

TEST(WorkerArguments, TheChoiceOfModulesGoesAndEverythingElseStays) {
    // A port may be written as "-p a", "-pa", "--port a" or "--port=a", before or after the
    // command, and all four forms have to go. The other words keep their order.
    const arguments_case cases[] = {
        {{"--all", "pull", "/efs", "out/{serial}"}, {}, {"pull", "/efs", "out/{serial}"}},
        {{"-p", "a", "-p", "b", "ls", "/"}, {"a", "b"}, {"ls", "/"}},
        {{"--port", "a", "ls", "--port=b", "/"}, {"a", "b"}, {"ls", "/"}},
        {{"-pa", "-p", "b", "-v", "ls", "/"}, {"a", "b"}, {"-v", "ls", "/"}},
        // mkdir's own -p is no port: its next word is not a port's value.
        {{"-p", "a", "-p", "b", "mkdir", "-p", "/efs/x"}, {"a", "b"}, {"mkdir", "-p", "/efs/x"}},
        // After "--" everything is an operand, "--all" too.
        {{"--all", "mkdir", "--", "--all"}, {}, {"mkdir", "--", "--all"}},
        // A port given twice under one name is taken out twice.
        {{"-p", "a", "-p", "a", "ls", "/"}, {"a", "a"}, {"ls", "/"}},
        {{"--log", "t-{port}.txt", "-p", "a", "-p", "b", "get", "/f", "f-{serial}"},
         {"a", "b"},
         {"--log", "t-{port}.txt", "get", "/f", "f-{serial}"}},
    };
    for (const arguments_case& c : cases) {
        // The worker's own port comes first, in front of the command, whatever place the ports had
        // in the original line.
        words expected{"--port", "M"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(worker_arguments(c.args, c.ports, "M"), expected);
    }
}

TEST(OutputLines, PiecesBecomeWholeLinesAndTheLastOneIsNotLost) {
    // One object is used throughout, because the unfinished piece is carried from call to call.
    output_lines lines;
    EXPECT_EQ(lines.add("ab", 2), words{});
    // The held "ab" joins "c" to make "abc", the empty line is kept as a line, and "f" waits for
    // more.
    EXPECT_EQ(lines.add("c\nde\n\nf", 7), (words{"abc", "de", ""}));
    EXPECT_EQ(lines.add("g", 1), words{});
    EXPECT_EQ(lines.finish(), words{"fg"});
    // finish() gives the last piece once and leaves the object empty and ready for use again.
    EXPECT_EQ(lines.finish(), words{});
    EXPECT_EQ(lines.add("x\n", 2), words{"x"});
    EXPECT_EQ(lines.finish(), words{}) << "a stream that ends with its line feed has no last piece";
}

TEST(ModuleFields, NamesFromDevicesNeverLeaveTheFolderTheyAreFor) {
    EXPECT_EQ(file_name_safe("SN-0001_a.b"), "SN-0001_a.b");
    // With the slashes gone the dots are harmless inside a longer name, so they stay.
    EXPECT_EQ(file_name_safe("../../etc"), ".._.._etc");
    // This name has no slash to replace, yet as a path it means the folder above, so the whole of
    // it is replaced.
    EXPECT_EQ(file_name_safe(".."), "_");
    // An empty name would leave a path such as "out/" with no file name at the end.
    EXPECT_EQ(file_name_safe(""), "_");
    EXPECT_EQ(file_name_safe("a b/c\n"), "a_b_c_");
}

TEST(ModuleFields, OnlyLocalPathsAndTheLogTakeTheModulesNames) {
    command_line line;
    line.command = "get";
    // For get the second operand is the local one. It holds {serial} twice to show that repeats
    // are filled in too.
    line.operands = {"/efs/{serial}.bin", "out/{serial}-{port}-{serial}.bin"};
    line.log = "trace-{port}.txt";
    expand_module_fields(line, {"SN1", "ttyUSB0"});
    EXPECT_EQ(line.operands[0], "/efs/{serial}.bin") << "a phone path is the phone's";
    EXPECT_EQ(line.operands[1], "out/SN1-ttyUSB0-SN1.bin");
    EXPECT_EQ(line.log, "trace-ttyUSB0.txt");

    line.command = "push";
    // push turns the two around: now the first operand is local and the second belongs to the
    // phone.
    line.operands = {"in/{port}", "/efs/{port}"};
    expand_module_fields(line, {"SN1", "ttyUSB0"});
    EXPECT_EQ(line.operands, (words{"in/ttyUSB0", "/efs/{port}"}));

    line.command = "mount";
    // The command decides which operand is local, not its look: this one starts with a slash like
    // a phone path, but is a folder on this computer.
    line.operands = {"/mnt/{serial}"};
    expand_module_fields(line, {"SN1", "ttyUSB0"});
    EXPECT_EQ(line.operands, words{"/mnt/SN1"});
}

TEST(ModuleFields, AModuleWithoutASerialNumberIsNamedByItsPort) {
    resolved_port network;
    network.given = network.open_name = "tcp:lab-3:4001";
    network.network = true;
    // The "tcp:" goes and the colon before the port number becomes "-", which leaves a usable file
    // name.
    EXPECT_EQ(fields_of(network).port, "lab-3-4001");
    EXPECT_EQ(fields_of(network).serial, "lab-3-4001");

    resolved_port path;
    path.given = path.open_name = "/tmp/sims/dm0";
    EXPECT_EQ(fields_of(path).port, "dm0");

    // Keeps the given path /tmp/sims/dm0, so the checks below show that the module's own port name
    // comes before it.
    resolved_port module = path;
    module.module = module_port{};
    module.module->device.port_name = "ttyUSB3";
    module.module->device.serial = "A/1";
    EXPECT_EQ(fields_of(module).port, "ttyUSB3");
    // A serial number read from a device is cleaned as well: the slash in "A/1" would otherwise
    // name a folder.
    EXPECT_EQ(fields_of(module).serial, "A_1");
}

}  // namespace
}  // namespace lumo::cli
