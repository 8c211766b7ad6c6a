/*
 * Gives a test a phone made of three layers: a temporary host folder, a simulator serving that
 * folder on a pseudo-terminal, and the link opened on that terminal. The constructor builds them
 * in that order, as each needs the one before, and the destructor takes them down in reverse.
 * Tests place and read files directly in the folder, while the requests recorded by the simulator
 * show what went over the link. The link and the efs_mgr session belong to the whole process, so
 * two phones cannot be connected side by side.
 */
#include "sim_phone.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <stdlib.h>

#include "efs/efs_mgr.h"
#include "transport/serial_link.h"
#include "transport/trace_log.h"

namespace lumo::test {
namespace fs = std::filesystem;

namespace {
fs::path make_temp_dir(const char* prefix) {
    // mkdtemp replaces the six X's in place, so the template has to be a writable string;
    // afterwards it holds the new folder's path.
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}
}  // namespace

sim_phone::sim_phone(lumo::sim::sim_options options) {
    trace_log_set_echo(timestamp_echo::none);
    root_ = make_temp_dir("lumo-phone-");
    options.root = root_.string();
    sim_ = std::make_unique<lumo::sim::phone_simulator>(options);
    if (!sim_->start()) throw std::runtime_error("simulator did not start: " + sim_->error());
    if (!port_connect(sim_->slave_path().c_str())) throw std::runtime_error("cannot open " + sim_->slave_path());
    // A new phone: what an earlier one lacked is forgotten. Its copies move the plain
    // 1 KiB chunk, whose exact requests the tests pin down, unless a test lifts it
    // (efs_mgr::set_forced_chunk(0)) to let the session learn larger ones.
    efs_mgr::instance()->start_session();
    efs_mgr::instance()->set_forced_chunk(efs_chunk_size);
}

sim_phone::~sim_phone() {
    port_disconnect();
    sim_.reset();
    std::error_code ignored;
    // The error_code overload does not throw on a file system error, which in a destructor would
    // end the program.
    fs::remove_all(root_, ignored);
}

// Appended piece by piece, since operator/ with a text starting with "/" would throw root_ away.
// Empty pieces are skipped: "/efs//a" gives <root>/efs/a, and "/" gives the root itself.
fs::path sim_phone::host(const std::string& phone_path) const {
    fs::path out = root_;
    std::size_t start = 0;
    while (start < phone_path.size()) {
        std::size_t end = phone_path.find('/', start);
        if (end == std::string::npos) end = phone_path.size();
        if (end > start) out /= phone_path.substr(start, end - start);
        start = end + 1;
    }
    return out;
}

void sim_phone::write_file(const std::string& phone_path, const std::vector<std::uint8_t>& data) const {
    fs::create_directories(host(phone_path).parent_path());
    write_local(host(phone_path), data);
}

void sim_phone::make_dir(const std::string& phone_path) const { fs::create_directories(host(phone_path)); }

std::vector<std::uint8_t> sim_phone::read_file(const std::string& phone_path) const {
    return read_local(host(phone_path));
}

// The sub-command is the little-endian number in bytes 6 and 7: 02 01 gives 0x0102. A frame that
// is too short or does not start with 7E 01 gives -1, so positions still match the requests.
std::vector<int> sim_phone::subcommands() const {
    std::vector<int> out;
    for (const auto& frame : sim_->requests())
        out.push_back(frame.size() >= 8 && frame[0] == 0x7E && frame[1] == 0x01 ? frame[6] | frame[7] << 8 : -1);
    return out;
}

// Ends at the zero byte or at the end of the frame; an offset beyond the frame gives an empty
// path.
std::string sim_phone::path_of(const std::vector<std::uint8_t>& frame, std::size_t path_offset) {
    std::string out;
    for (std::size_t i = path_offset; i < frame.size() && frame[i] != 0; ++i) out.push_back(static_cast<char>(frame[i]));
    return out;
}

std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after a few
        // steps.
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

scratch_dir::scratch_dir() : path_(make_temp_dir("lumo-local-")) {}
scratch_dir::~scratch_dir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace lumo::test
