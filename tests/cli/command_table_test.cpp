// The table of lumo-efs's commands: each row's phone operands are operands its syntax
// declares, and the command line parsed through the rows fills the fields they name.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <set>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_table.h"

namespace lumo::cli {
namespace {

// Parses `words` as the arguments after the program name, which is put in front as argv[0]. The
// by-value copy gives argv writable strings that live until the parse returns.
std::optional<command_line> parsed(std::vector<std::string> words) {
    words.insert(words.begin(), "lumo-efs");
    std::vector<char*> argv;
    // Pointers are taken only after the insert, which may move the strings.
    for (std::string& word : words) argv.push_back(word.data());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandTable, EachPhoneOperandIsAnOperandOfItsCommand) {
    std::set<std::string> names;
    for (const command_row& row : command_table()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " has two rows";
        // Compares addresses: the lookup must return the table's own row, not an equal copy.
        EXPECT_EQ(find_command(row.name), &row);
        CLI::App app;
        command_line line;
        row.syntax(*app.add_subcommand(row.name, row.summary), line);
        // Flags are filtered out, so an index counts positionals alone: push's phone operand 1
        // needs at least two of them.
        const auto operands = app.get_subcommand(row.name)->get_options([](const CLI::Option* o) {
            return o->get_positional();
        });
        for (std::size_t index : row.phone_operands)
            EXPECT_LT(index, operands.size()) << row.name << " has no operand " << index;
    }
    EXPECT_EQ(find_command("bogus"), nullptr);
}

TEST(CommandTable, ARowsOptionsGoToTheirOwnFields) {
    const auto rm = parsed({"rm", "-rf", "/efs/x"});
    ASSERT_TRUE(rm);
    EXPECT_EQ(rm->command, "rm");
    EXPECT_TRUE(rm->recursive && rm->force);
    EXPECT_FALSE(rm->binary_to_terminal);
    EXPECT_EQ(rm->operands, std::vector<std::string>{"/efs/x"});

    // The row decides what a flag sets: force, set by rm's -f, must stay false here.
    const auto cat = parsed({"cat", "--force", "/efs/x"});
    ASSERT_TRUE(cat);
    EXPECT_TRUE(cat->binary_to_terminal);
    EXPECT_FALSE(cat->force);

    // The "0" is taken as the timeout's value, so the mount point is the sole operand; -f here
    // means foreground.
    const auto mount = parsed({"--simulate", "mount", "--attr-timeout", "0", "-f", "/mnt/phone"});
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->attribute_timeout_s, 0.0);
    EXPECT_TRUE(mount->foreground);
    EXPECT_EQ(mount->operands, std::vector<std::string>{"/mnt/phone"});
    EXPECT_FALSE(is_phone_operand("mount", 0)) << "a mount point is a local folder";
    // Operands count from 0 after the command: push's source is 0, its destination 1.
    EXPECT_TRUE(is_phone_operand("push", 1));
    EXPECT_FALSE(is_phone_operand("push", 0));
}

}  // namespace
}  // namespace lumo::cli
