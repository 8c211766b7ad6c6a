// lumo-phone-sim's command line: each option's form and meaning, and the words it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/command_line.h"

using namespace lumo::sim;

namespace {

// Puts the program name in front, as main() receives it, so callers list only the options. The
// pointers in argv belong to the strings in words, so words must be complete before the loop and
// must not change until the parser returns. A refused word leaves here as sim_usage_error; an
// empty optional is a separate outcome, the one --help gives.
std::optional<sim_command_line> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "lumo-phone-sim");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    return parse_sim_command_line(static_cast<int>(argv.size()), argv.data());
}

// Returns the faults by value so that a test can read one field of the result directly. A parse
// that yields no command line gives default faults, while a refused word still throws into the
// calling test.
sim_faults faults_of(std::vector<std::string> words) {
    const auto line = parse(std::move(words));
    return line ? line->faults : sim_faults{};
}

// The message of the refusal, or "" when the words were taken.
std::string refusal(std::vector<std::string> words) {
    // Only the usage error is turned into text. Another exception type passes through and fails
    // the calling test instead of looking like a refusal.
    try {
        parse(std::move(words));
    } catch (const sim_usage_error& e) {
        return e.what();
    }
    // Also reached when parse gives an empty optional, since only a throw counts as a refusal.
    return "";
}

TEST(SimCommandLine, NothingGivenIsTheSampleTreeWellBehavedAndUnrecorded) {
    const auto line = parse({});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->options.root, "");
    EXPECT_FALSE(line->options.record_requests) << "a long-running phone keeps no record of every frame";
    EXPECT_EQ(line->options.block_size, 512u);
    EXPECT_EQ(line->link, "");
    EXPECT_FALSE(line->verbose);
    const sim_faults f = line->faults;
    EXPECT_EQ(f.delay_ms, 0u);
    EXPECT_FALSE(f.split);
    EXPECT_TRUE(f.errors.empty());
    EXPECT_FALSE(f.read_limit);
    EXPECT_EQ(f.dir_details, readdir_details::filled);
    EXPECT_EQ(f.link_requests, link_request_support::served);
    // The seven switches are joined in one condition, so a failure here tells that one of them is
    // on but not which.
    EXPECT_FALSE(f.silent || f.ignore_handshake || f.stray_frames || f.repeat_replies || f.endless_reads ||
                 f.endless_dirs || f.rename_keeps_existing);
}

TEST(SimCommandLine, FolderLinkAndSizesInDecimalOrHexadecimal) {
    // Covers both number forms in one line: 0x400 is 4 * 256 = 1024. Zero is accepted for
    // --avail-blocks, unlike for --block-size.
    const auto line = parse({"--root", "/srv/phone", "--link", "/tmp/dm0", "--block-size", "0x400", "--total-blocks",
                             "100", "--avail-blocks", "0", "--capacity", "5000000000", "-v"});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->options.root, "/srv/phone");
    EXPECT_EQ(line->link, "/tmp/dm0");
    EXPECT_EQ(line->options.block_size, 1024u);
    EXPECT_EQ(line->options.total_blocks, 100u);
    EXPECT_EQ(line->options.avail_blocks, 0u);
    EXPECT_EQ(line->options.capacity_bytes, 5000000000u) << "beyond 32 bits";
    EXPECT_TRUE(line->verbose);
    // Read as octal, 010 would be 8, so the expected 10 tells the two readings apart.
    EXPECT_EQ(parse({"--delay", "010"})->faults.delay_ms, 10u) << "a leading 0 is decimal, not octal";
}

TEST(SimCommandLine, EachOptionActsWhereItStandsSoTheLaterWins) {
    // --full-speed sets two fields, the delay and the byte rate. The later --delay replaces only
    // the first, so the rate of 1000000 stays.
    const sim_faults delay_after = faults_of({"--full-speed", "--delay", "5"});
    EXPECT_EQ(delay_after.delay_ms, 5u);
    EXPECT_EQ(delay_after.byte_rate, 1000000u);
    // The other way round, --full-speed overwrites both the 5 and the 7 given before it.
    const sim_faults full_speed_after = faults_of({"--delay", "5", "--rate", "7", "--full-speed"});
    EXPECT_EQ(full_speed_after.delay_ms, 2u);
    EXPECT_EQ(full_speed_after.byte_rate, 1000000u);
    EXPECT_EQ(faults_of({"--sync-pending", "3", "--sync-pending", "4"}).sync_pending, 4u);
    // A bare --split on its own gives 5 ms, so 9 shows that it leaves a gap set earlier alone.
    EXPECT_EQ(faults_of({"--split=9", "--split"}).split_ms, 9u) << "a bare --split keeps the gap";
}

TEST(SimCommandLine, ErrorsAndGarbageAddUpInOrder) {
    // Repeating these options appends to a list instead of replacing the value, even with the
    // other option in between. Sub-command numbers may be hexadecimal: 0x0B is stored as 11 and
    // 0x10 as 16.
    const sim_faults f = faults_of({"--error", "2=28", "--garbage", "15", "--error", "0x0B=2", "--garbage", "0x10"});
    EXPECT_EQ(f.errors, (std::vector<std::pair<std::uint16_t, std::int32_t>>{{2, 28}, {11, 2}}));
    EXPECT_EQ(f.garbage, (std::vector<std::uint16_t>{15, 16}));
}

TEST(SimCommandLine, OptionalValuesAndTheNamesThatMeanTheSame) {
    EXPECT_TRUE(faults_of({"--split"}).split);
    // The gap used when no value is attached.
    EXPECT_EQ(faults_of({"--split"}).split_ms, 5u);
    EXPECT_EQ(faults_of({"--split=40"}).split_ms, 40u);
    // Without a value the option means the same as =unknown.
    EXPECT_EQ(faults_of({"--without-links"}).link_requests, link_request_support::unknown);
    EXPECT_EQ(faults_of({"--without-links=unknown"}).link_requests, link_request_support::unknown);
    EXPECT_EQ(faults_of({"--without-links=einval"}).link_requests, link_request_support::invalid);
    EXPECT_EQ(faults_of({"--read-limit", "100"}).read_limit, 100u);
    // --max-read fills the same field as --read-limit, and --max-write the same as --write-limit.
    EXPECT_EQ(faults_of({"--max-read", "100"}).read_limit, 100u);
    EXPECT_EQ(faults_of({"--write-limit", "0"}).write_limit, 0u);
    EXPECT_EQ(faults_of({"--max-write", "4079"}).write_limit, 4079u);
    EXPECT_EQ(faults_of({"--refuse-large", "1024"}).refuse_above, 1024u);
    EXPECT_EQ(faults_of({"--corrupt-read", "7"}).corrupt_offset, 7u);
    EXPECT_EQ(faults_of({"--silent-after", "3"}).silent_after, 3u);
    EXPECT_EQ(faults_of({"--disconnect-after", "0"}).disconnect_after, 0u);
    EXPECT_EQ(faults_of({"--dir-details", "zero"}).dir_details, readdir_details::zero);
    EXPECT_EQ(faults_of({"--dir-details", "contradictory"}).dir_details, readdir_details::contradictory);
    EXPECT_EQ(faults_of({"--dir-details", "mixed"}).dir_details, readdir_details::mixed);
}

TEST(SimCommandLine, EachSwitchTurnsOnItsOwnKnob) {
    const struct {
        const char* option;
        // A pointer to member lets one loop read whichever field belongs to an option.
        bool sim_faults::*on;
    } switches[] = {
        {"--silent", &sim_faults::silent},
        {"--ignore-handshake", &sim_faults::ignore_handshake},
        {"--stray-frames", &sim_faults::stray_frames},
        {"--repeat-replies", &sim_faults::repeat_replies},
        {"--endless-reads", &sim_faults::endless_reads},
        {"--endless-dirs", &sim_faults::endless_dirs},
        {"--rename-keeps-existing", &sim_faults::rename_keeps_existing},
    };
    // Gives each option alone and then looks at all seven fields: with --silent, silent must be
    // true and the other six false. An option wired to the wrong field fails twice, once for the
    // field it missed and once for the one it hit.
    for (const auto& one : switches) {
        const sim_faults f = faults_of({one.option});
        // Rows are told apart by their address, so both loops must iterate by reference; a copied
        // row would never equal its original.
        for (const auto& other : switches) EXPECT_EQ(f.*other.on, &other == &one) << one.option << " " << other.option;
    }
}

TEST(SimCommandLine, AWordItCannotTakeIsNamed) {
    // The second member is a part of the message, not all of it. Several values lie one past what
    // their type holds: 4294967296 for 32 unsigned bits, 65536 for 16, and 2147483648 for a signed
    // 32-bit error.
    const struct {
        std::vector<std::string> words;
        const char* named;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"stray"}, "unexpected argument stray"},
        {{"--error", "2=2", "more"}, "unexpected argument more"},
        {{"--root"}, "--root"},
        {{"--delay", "soon"}, "--delay needs milliseconds, not soon"},
        {{"--delay", "-1"}, "--delay needs milliseconds"},
        {{"--delay", "4294967296"}, "--delay needs milliseconds"},
        {{"--block-size", "0"}, "--block-size needs a positive number, not 0"},
        {{"--capacity", "0x"}, "--capacity needs a number of bytes"},
        {{"--error", "2"}, "--error needs SUB=ERR"},
        {{"--error", "2=x"}, "--error needs SUB=ERR"},
        {{"--error", "2=2147483648"}, "--error needs SUB=ERR"},
        {{"--garbage", "65536"}, "--garbage needs a sub-command number, not 65536"},
        {{"--split=x"}, "--split=MS needs milliseconds, not x"},
        {{"--without-links=no"}, "--without-links=HOW needs unknown or einval, not no"},
        {{"--dir-details", "full"}, "--dir-details needs filled, zero, contradictory or mixed, not full"},
        {{"--silent=1"}, "silent"},
        {{"--full-speed=yes"}, "full-speed"},
    };
    for (const auto& c : cases) {
        // Words that are wrongly accepted give "", in which nothing is found, so both checks below
        // fail for them.
        const std::string message = refusal(c.words);
        EXPECT_NE(message.find(c.named), std::string::npos) << c.words.front() << ": \"" << message << "\"";
        EXPECT_NE(message.find("lumo-phone-sim --help"), std::string::npos) << message;
    }
}

TEST(SimCommandLine, HelpListsTheOptionsAndStartsNothing) {
    // Help is expected on standard output. The capture has to start before the parse and end
    // before the checks, so that their failure messages are printed as usual.
    testing::internal::CaptureStdout();
    // The valid --delay before --help must not lead to a command line: the result stays empty, and
    // main() has nothing to start.
    const auto line = parse({"--delay", "5", "--help"});
    const std::string help = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(line);
    EXPECT_NE(help.find("usage: lumo-phone-sim"), std::string::npos) << help;
    for (const char* option : {"--root DIR", "--split [=MS]", "--read-limit,--max-read N", "--rename-keeps-existing",
                               "--without-links [=HOW]", "-v,--verbose"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
