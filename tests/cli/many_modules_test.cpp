// One command on many modules: several --port and --all run a worker per module at
// once, with every line prefixed by the module's name, {serial} and {port} in local
// paths, a table or JSON of results and the worst status; a silent and a refusing
// module leave the others unharmed; Ctrl-C stops and cleans up every one. And a real
// ser2net in front of a simulator: the same files over TCP, a dropped connection.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "pty_peer.h"
#include "ser2net_server.h"
#include "sim/efs_service.h"
#include "sim/phone_simulator.h"
#include "sim_phone.h"
#include "sysfs_fixture.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::bytes;
using test::run_cli;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The line feeds are dropped and a final one adds no empty line, so "a\nb\n" gives two lines and
// empty text gives none. The exact line counts in the tests below rest on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The row of the results table that starts with `module`.
std::string table_row(const std::string& err, const std::string& module) {
    // The two spaces after the name make this match a table row and not a worker's own line such
    // as "m1: pulled 2 files", nor the row of a longer name such as m10.
    for (const std::string& line : lines_of(err))
        if (line.rfind(module + "  ", 0) == 0) return line;
    // An empty row makes the caller's text or regex check fail with its message, so a missing
    // module shows up as a plain test failure.
    return "";
}

// Simulated phones, each over a folder of its own with a file that tells them apart,
// each reached through a link in the work folder named m1, m2, ...
class ManyModules : public ::testing::Test {
protected:
    // add_phone puts its links straight into this folder, and making a link fails when the folder
    // around it is absent.
    void SetUp() override { fs::create_directories(work); }
    // Starts a simulator and links its terminal into the work folder, so a test can write "-p m1"
    // and get m1 back as the port's name. A link name can be used once per test, because creating
    // a link that exists throws. The simulator is returned so that a test can make it silent, slow
    // or refusing before the tool runs.
    sim::phone_simulator& add_phone(const std::string& link, const std::string& marker) {
        const fs::path root = scratch.path() / ("phone-" + link);
        fs::create_directories(root / "efs/sub");
        test::write_local(root / "efs/who.txt", bytes(marker.begin(), marker.end()));
        // The seed is taken before this phone joins the list: 1 for the first phone, 2 for the
        // second. Their data files therefore differ, as the markers do.
        test::write_local(root / "efs/sub/data.bin", test::pattern(5000, static_cast<unsigned>(phones.size() + 1)));
        sim::sim_options options;
        options.root = root.string();
        // Held by pointer, so references returned earlier stay good when the vector grows.
        phones.push_back(std::make_unique<sim::phone_simulator>(options));
        EXPECT_TRUE(phones.back()->start());
        // The terminal's path is asked for after start(), and the link hides that path behind a
        // fixed name.
        fs::create_symlink(phones.back()->slave_path(), work / link);
        return *phones.back();
    }
    // The tool runs in the work folder, so relative port names find the links there and relative
    // output paths land there too.
    test::cli_result lumo(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return run_cli(args, work, env);
    }

    // The order of these members matters: work is built from scratch, and the phones, declared
    // last, are destroyed first, while their folders still exist.
    test::scratch_dir scratch;
    fs::path work = scratch.path() / "work";
    std::vector<std::unique_ptr<sim::phone_simulator>> phones;
};

TEST_F(ManyModules, EachModuleRunsAtOnceWithItsLinesPrefixedAndASilentOrRefusingOneHarmsNoOther) {
    add_phone("m1", "first");
    add_phone("m2", "second");
    // A silent phone takes requests and gives no reply, which the tool has to tell from a phone
    // that answers with an error, like m4.
    add_phone("m3", "silent").set_silent(true);
    // Refusing opendir stops the pull at its first listing, before there is a file to copy.
    add_phone("m4", "refusing").set_error(sim::efs_cmd::opendir, sim::efs_errno::eacces);

    const test::cli_result r =
        lumo({"-p", "m1", "-p", "m2", "-p", "m3", "-p", "m4", "pull", "/efs", "out/{port}"});
    // The four modules end with 0, 0, 3 and 1, and the whole command reports 3.
    EXPECT_EQ(r.status, 3) << "the worst status: no phone\n" << r.err;

    // The two that answer pulled their own phone's files whole.
    for (const auto& [link, marker] : {std::pair{"m1", "first"}, std::pair{"m2", "second"}}) {
        SCOPED_TRACE(link);
        const fs::path out = work / "out" / link;
        const bytes who = test::read_local(out / "who.txt");
        EXPECT_EQ(std::string(who.begin(), who.end()), marker);
        EXPECT_EQ(test::read_local(out / "sub/data.bin").size(), 5000u);
    }
    EXPECT_FALSE(fs::exists(work / "out/m3")) << "nothing listed, nothing made";
    EXPECT_FALSE(fs::exists(work / "out/m4"));

    // Every line a worker wrote carries its module's name; the table comes last.
    const std::vector<std::string> err = lines_of(r.err);
    // Index of the table's heading. What stands before it came from the workers; the heading and
    // rows run from it to the end. If there is no heading it stops at err.size(), and the
    // assertion below ends the test.
    std::size_t table = 0;
    while (table < err.size() && err[table].rfind("MODULE", 0) != 0) ++table;
    ASSERT_LT(table, err.size()) << r.err;
    // The workers run at once, so their lines may be mixed in any order. The check looks at the
    // prefix of a line and not at its place.
    for (std::size_t i = 0; i < table; ++i)
        EXPECT_TRUE(std::regex_search(err[i], std::regex("^m[1-4]: "))) << err[i];
    EXPECT_TRUE(contains(r.err, "m1: pulled 2 files")) << r.err;
    EXPECT_TRUE(contains(r.err, "m2: pulled 2 files")) << r.err;
    EXPECT_TRUE(contains(r.err, "m3: lumo-efs: no valid reply from the phone on m3")) << r.err;
    EXPECT_TRUE(contains(r.err, "m4: lumo-efs: /efs: Permission denied")) << r.err;
    // These phones are reached by path and have no serial number, so the module's name and its
    // port are both m1. The row ends with the time taken, to a tenth of a second.
    EXPECT_TRUE(std::regex_search(table_row(r.err, "m1"), std::regex("^m1 +m1 +ok \\(exit 0\\) +\\d+\\.\\d s$")))
        << r.err;
    EXPECT_TRUE(contains(table_row(r.err, "m2"), "ok (exit 0)"));
    EXPECT_TRUE(contains(table_row(r.err, "m3"), "no phone (exit 3)")) << r.err;
    EXPECT_TRUE(contains(table_row(r.err, "m4"), "failed (exit 1)")) << r.err;
    EXPECT_EQ(err.size() - table, 5u) << "a heading and a row per module";

    // Standard output is prefixed too.
    const test::cli_result listed = lumo({"-p", "m1", "-p", "m2", "-q", "ls", "/efs"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    const std::vector<std::string> out = lines_of(listed.out);
    // Counted, not compared by position, since the order between two modules is not fixed. Two
    // phones with two entries each, who.txt and sub, give the four lines checked below.
    EXPECT_EQ(std::count(out.begin(), out.end(), "m1: who.txt"), 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), "m2: sub"), 1);
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(listed.err, "") << "-q: no table";
}

TEST_F(ManyModules, JsonGivesOneObjectPerModuleWithItsOwnOutput) {
    add_phone("m1", "first");
    add_phone("m3", "silent").set_silent(true);
    const test::cli_result r = lumo({"--json", "-p", "m1", "-p", "m3", "df", "/"});
    EXPECT_EQ(r.status, 3) << r.err;
    const nlohmann::json results = nlohmann::json::parse(r.out);
    // Must stop the test on failure: indexing a constant JSON array past its end is undefined.
    ASSERT_EQ(results.size(), 2u);
    // The results stand in the order the ports were given, so index 0 is m1 and index 1 is the
    // silent m3.
    EXPECT_EQ(results[0]["module"], "m1");
    EXPECT_EQ(results[0]["port"], "m1");
    // A port given by path has no USB device to ask, so the serial number is null and not an empty
    // string.
    EXPECT_TRUE(results[0]["serial"].is_null());
    EXPECT_EQ(results[0]["status"], 0);
    EXPECT_EQ(results[0]["result"], "ok");
    EXPECT_EQ(results[0]["output"]["block_size"], 512) << "the command's own JSON, as a value";
    EXPECT_GT(results[0]["peak_rss_kib"].get<long>(), 0);
    EXPECT_EQ(results[1]["status"], 3);
    EXPECT_EQ(results[1]["result"], "no phone");
    // back() on an empty array is undefined, so this has to hold before the next line.
    ASSERT_FALSE(results[1]["errors"].empty());
    EXPECT_TRUE(contains(results[1]["errors"].back().get<std::string>(), "no valid reply")) << r.out;
    EXPECT_EQ(r.err, "") << "no table beside the JSON";
}

TEST_F(ManyModules, AllFindsEveryModuleAndNamesItsFilesAfterItsSerialNumber) {
    sim::phone_simulator& first = add_phone("m1", "first");
    sim::phone_simulator& second = add_phone("m2", "second");
    test::sysfs_fixture sysfs;
    // Device a keeps the fixture's defaults. Device b needs a bus name and device number of its
    // own to stand beside it as a second device.
    test::fake_usb_device a, b;
    a.serial = "SN-0001";
    b.name = "1-2";
    b.devnum = "7";
    b.serial = "SN-0002";
    sysfs.add_serial_module(a, 0, 4);
    sysfs.add_serial_module(b, 4, 4);
    // The fake device folder leads to the simulators under the names ttyUSB0 and ttyUSB4, which
    // match the first port numbers given to the two modules above.
    sysfs.make_link("dev/ttyUSB0", first.slave_path());
    sysfs.make_link("dev/ttyUSB4", second.slave_path());
    // Just the first module gets a by-id link, so one run covers both the link and the fallback to
    // the serial number.
    sysfs.add_by_id_link("usb-Lumo_SN-0001-if00-port0", "ttyUSB0");
    // Both roots point into the fixture, so --all searches these fake devices and not the hardware
    // of the machine running the test.
    const std::vector<std::string> env = {"LUMO_SYSFS_ROOT=" + sysfs.root(), "LUMO_DEV_ROOT=" + sysfs.root() + "/dev"};

    const test::cli_result r = lumo({"--all", "get", "/efs/who.txt", "who-{serial}-{port}.txt"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    const bytes one = test::read_local(work / "who-SN-0001-ttyUSB0.txt");
    const bytes two = test::read_local(work / "who-SN-0002-ttyUSB4.txt");
    EXPECT_EQ(std::string(one.begin(), one.end()), "first");
    EXPECT_EQ(std::string(two.begin(), two.end()), "second");
    // With --all the prefix is the serial number, where -p m1 gave the port's name. "first" is 5
    // bytes long.
    EXPECT_TRUE(contains(r.err, "SN-0001: /efs/who.txt: 5 bytes")) << r.err;
    // Each module is known by its stable name: the by-id link, else its serial number.
    EXPECT_TRUE(contains(table_row(r.err, "SN-0001"), sysfs.root() + "/dev/serial/by-id/usb-Lumo_SN-0001-if00-port0"))
        << r.err;
    EXPECT_TRUE(contains(table_row(r.err, "SN-0002"), "serial:SN-0002")) << r.err;

    // The same modules as ports -l and ports --json show them.
    const test::cli_result table = lumo({"ports", "-l"}, env);
    const std::vector<std::string> rows = lines_of(table.out);
    // A heading and two modules. It must hold before rows[1] and rows[2] are read.
    ASSERT_EQ(rows.size(), 3u) << table.out;
    EXPECT_TRUE(std::regex_search(rows[0], std::regex("^PORT +USB +INTERFACE +SERIAL +ACCESS +NAME +BY-ID$")));
    EXPECT_TRUE(std::regex_search(rows[1], std::regex(" SN-0001 .* usb-Lumo_SN-0001-if00-port0$"))) << rows[1];
    // A module without a by-id link shows "-" in the table, while the JSON below has null for it.
    EXPECT_TRUE(std::regex_search(rows[2], std::regex(" SN-0002 .* -$"))) << rows[2];
    const nlohmann::json ports = nlohmann::json::parse(lumo({"ports", "--json"}, env).out);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0]["serial"], "SN-0001");
    EXPECT_EQ(ports[0]["by_id"], sysfs.root() + "/dev/serial/by-id/usb-Lumo_SN-0001-if00-port0");
    EXPECT_EQ(ports[1]["by_id"], nullptr);
    EXPECT_EQ(ports[1]["stable"], "serial:SN-0002");
    EXPECT_EQ(ports[1]["usb"]["vendor"], "05C6");

    // One module by its serial number, alone.
    const test::cli_result alone = lumo({"-p", "serial:SN-0002", "-q", "get", "/efs/who.txt", "alone-{serial}.txt"}, env);
    // {serial} is filled in for a single module too, not just when several run.
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_TRUE(fs::exists(work / "alone-SN-0002.txt"));
}

TEST_F(ManyModules, CtrlCStopsEveryModuleAndEachCleansUpAfterItself) {
    for (const char* link : {"m1", "m2"}) {
        sim::phone_simulator& phone = add_phone(link, link);
        test::write_local(fs::path(phone.root()) / "efs/big.bin", test::pattern(4 << 20, 7));
        // 4 MiB at 2 ms a reply keeps both copies busy long enough for the signal to arrive in the
        // middle.
        phone.set_reply_delay(std::chrono::milliseconds(2));
    }
    test::cli_setup setup;
    // Waits until both phones have had more than 40 requests, so that neither worker is still
    // starting when the signal comes.
    setup.when = [this] { return phones[0]->request_count() > 40 && phones[1]->request_count() > 40; };
    setup.signal = SIGINT;
    const test::cli_result r = run_cli({"-p", "m1", "-p", "m2", "get", "/efs/big.bin", "big-{port}.bin"}, work, setup);
    // 130 is the shell's custom for a program ended by SIGINT: 128 plus signal number 2.
    EXPECT_EQ(r.status, 130) << r.err;
    for (const char* link : {"m1", "m2"}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(contains(r.err, std::string(link) + ": lumo-efs: interrupted: copy of /efs/big.bin")) << r.err;
        EXPECT_TRUE(contains(table_row(r.err, link), "interrupted (exit 130)")) << r.err;
    }
    // Neither left a file, whole or partial, behind.
    std::vector<std::string> left;
    // The links m1 and m2 are the test's own and are passed over. Anything else in the folder was
    // left by a copy.
    for (const auto& entry : fs::directory_iterator(work))
        if (!entry.is_symlink()) left.push_back(entry.path().filename().string());
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(ManyModules, ChoicesThatCannotWorkAreRefusedBeforeAnyModuleIsTouched) {
    add_phone("m1", "first");
    add_phone("m2", "second");
    // Two workers would write to the one trace.txt, so the name has to differ by module.
    test::cli_result r = lumo({"-p", "m1", "-p", "m2", "--log", "trace.txt", "ls", "/"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "put {serial} or {port} in the --log file name")) << r.err;

    // The two spellings differ as text but lead to the same link, so comparing the words alone
    // would not catch this.
    r = lumo({"-p", "m1", "-p", "./m1", "ls", "/"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "m1 and ./m1 are the same port")) << r.err;

    r = lumo({"--all", "-p", "m1", "ls", "/"});
    EXPECT_EQ(r.status, 2) << r.err;

    // The tty folder exists but is empty: the search works and finds nothing. That is status 3, no
    // phone, and not the 2 of a wrong command line.
    test::sysfs_fixture nothing;
    nothing.make_folder("class/tty");
    r = lumo({"--all", "ls", "/"}, {"LUMO_SYSFS_ROOT=" + nothing.root()});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(contains(r.err, "no DM port found")) << r.err;
    // Has to be checked before the run below, which does send requests to this phone.
    EXPECT_EQ(phones[0]->request_count(), 0u);

    // With a log of each module's own, both run.
    r = lumo({"-p", "m1", "-p", "m2", "-q", "--log", "trace-{port}.txt", "ls", "/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(test::read_file((work / "trace-m1.txt").string()), "Transmitting"));
    EXPECT_TRUE(contains(test::read_file((work / "trace-m2.txt").string()), "Transmitting"));
}

// Puts a real ser2net between the tool and a simulated phone: the tool speaks TCP to the server,
// which passes the bytes to the phone's terminal. The server is declared last and so goes first,
// before the phone whose terminal it uses.
class ThroughSer2net : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here returns from SetUp and keeps the test body from running, so the null phone
        // and server are not touched.
        if (const auto why = test::ser2net_server::unavailable()) GTEST_SKIP() << *why;
        fs::create_directories(phone_root / "efs");
        test::write_local(phone_root / "efs/big.bin", test::pattern(600000, 3));
        sim::sim_options options;
        options.root = phone_root.string();
        phone = std::make_unique<sim::phone_simulator>(options);
        // Fatal on purpose: the server is given the path of the running phone's terminal, and the
        // tests use both without checking them.
        ASSERT_TRUE(phone->start());
        server = std::make_unique<test::ser2net_server>(phone->slave_path());
        ASSERT_TRUE(server->listening()) << server->said();
    }
    test::scratch_dir scratch;
    fs::path phone_root = scratch.path() / "phone";
    std::unique_ptr<sim::phone_simulator> phone;
    std::unique_ptr<test::ser2net_server> server;
};

TEST_F(ThroughSer2net, TheToolWorksOnANetworkPortAsOnTheDevice) {
    test::cli_result r = run_cli({"-p", server->address(), "ls", "/efs"}, scratch.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "big.bin\n");
    r = run_cli({"-p", server->address(), "--log", "trace.txt", "get", "/efs/big.bin", "copy.bin"}, scratch.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Compares all 600000 bytes with the same pattern and seed that SetUp wrote, so a byte lost or
    // changed on the network path shows.
    EXPECT_EQ(test::read_local(scratch.path() / "copy.bin"), test::pattern(600000, 3));
    const std::string trace = test::read_file((scratch.path() / "trace.txt").string());
    EXPECT_TRUE(contains(trace, "INFO: function: tx_data:")) << "traced as a serial port is";
    // Exactly four digits, so at least one read brought between 1000 and 9999 bytes.
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(INFO: function: rx_data:\d+ Received \d{4} bytes)")));
}

TEST_F(ThroughSer2net, ADroppedConnectionIsALostLink) {
    phone->set_reply_delay(std::chrono::milliseconds(1));
    // The network serial server dies in the middle of the copy.
    phone->set_reply_hook([this](const sim::request_info&) -> std::optional<sim::bytes> {
        // 600000 bytes at 1024 a request need 586 reads, so request 120 comes about a fifth of the
        // way in. Testing for equality kills the server once, not again at later requests.
        if (phone->request_count() == 120) server->kill();
        return std::nullopt;
    });
    // 1 KiB a request: the 120th request falls in the middle of the copy.
    const test::cli_result r =
        run_cli({"-p", server->address(), "--chunk", "1024", "get", "/efs/big.bin", "copy.bin"}, scratch.path());
    // A link lost halfway gives the same status and message as a phone that was silent from the
    // start.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(contains(r.err, "no valid reply from the phone on " + server->address())) << r.err;
    EXPECT_FALSE(fs::exists(scratch.path() / "copy.bin")) << "a failed copy leaves no file";

    // Nothing serves the port now: the connection is refused, and said so.
    const test::cli_result refused = run_cli({"-p", server->address(), "ls", "/"}, scratch.path());
    // The phone's simulator still runs; just the server is gone, so the failure comes from opening
    // the connection and not from waiting for a reply.
    EXPECT_EQ(refused.status, 3);
    EXPECT_TRUE(contains(refused.err, "cannot open " + server->address() + ": Connection refused\n  Nothing serves "))
        << refused.err;
}

}  // namespace
}  // namespace lumo
