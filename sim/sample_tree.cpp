// The sample phone tree of make_sample_tree().
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/phone_simulator.h"

namespace lumo::sim {

namespace {

// The text field picks one of three kinds of content: null gives size bytes of pattern(), an empty
// string gives size bytes of log_text(), and any other string is written as it stands, whatever
// size says. The path is relative to the tree's root and has no leading slash.
struct sample_file {
    const char* path;
    std::size_t size;  // bytes of a seeded pattern; ignored when text is given
    const char* text;
};

// Deterministic bytes, seeded by the file's path (so every byte value, 0x7E and 0x7D
// included, occurs in larger files).
bytes pattern(const std::string& path, std::size_t size) {
    // Mixes each path byte in by XOR and multiply; unsigned 32-bit arithmetic wraps on overflow,
    // so a path gives the same seed on every run.
    std::uint32_t state = 2166136261u;
    for (unsigned char c : path) state = (state ^ c) * 16777619u;
    // The shifts and XORs below turn zero into zero, so a zero seed would fill the whole file with
    // zero bytes.
    if (state == 0) state = 1;
    bytes out(size);
    for (auto& b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

std::string log_text(std::size_t size) {
    std::string out;
    // The loop appends whole lines until size is reached, so the text can overshoot by part of a
    // line; the extra 80 bytes hold that without reallocating.
    out.reserve(size + 80);
    for (unsigned line = 0; out.size() < size; ++line) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "%06u.%03u [MODEM] event %u: rrc state %u, rsrp -%u dBm\n",
                      line / 7, (line * 37) % 1000, line, line % 5, 80 + line % 40);
        out += buffer;
    }
    // Cuts the overshoot to get exactly size bytes, so the last line may end midway and without a
    // newline.
    out.resize(size);
    return out;
}

// A parent must stand before its children, because make_sample_tree() creates one level per entry
// in this order. A duplicate or a missing parent makes mkdir fail and with it the whole tree.
const std::vector<std::string>& sample_dirs() {
    static const std::vector<std::string> dirs = {
        "efs",
        "efs/sys",
        "efs/factory",
        "efs/factory/calibration",
        "efs/factory/calibration/rf",
        "efs/factory/calibration/rf/tx",
        "efs/data",
        "efs/data/logs",
        "efs/data/logs/2024",
        "efs/data/logs/2024/01",
        "efs/data/logs/2024/02",
        "efs/config",
        "efs/config/carrier",
        "efs/config/carrier/generic",
        "efs/config/carrier/vendor_a",
        "efs/config/ims",
        "efs/empty_dir",
        "efs/private_keys",
        "efs/safe_mode",
        "nv",
        "nv/item_files",
        "nv/item_files/modem",
        "nv/item_files/modem/mmode",
        "nv/item_files/modem/lte",
        "nv/item_files/modem/lte/rrc",
        "nv/item_files/modem/lte/rrc/efs",
        "nv/item_files/ims",
        "nv/item_files/data",
        "nv/item_files/data/3gpp",
        "nv/item_files/conf",
        "efs_public",
        "efs_public/fs_scrub",
        "efs_public/fs_scrub/1",
    };
    return dirs;
}

// Each file's folder must be listed in sample_dirs(), since opening a file does not create it.
// Position matters too: it sets the file's time, so an entry inserted in the middle moves all
// later ones by an hour. Renaming a pattern file changes its bytes.
const std::vector<sample_file>& sample_files() {
    static const std::vector<sample_file> files = {
        {"efs/sys/boot_count", 4, nullptr},
        {"efs/sys/version.txt", 0, "MPSS.JO.2.0.c1-00123-M9645LAAAANAZM-1\n"},
        {"efs/factory/serial.txt", 0, "SN: 8671230456789012\n"},
        {"efs/factory/calibration/rf/band1.bin", 2048, nullptr},
        {"efs/factory/calibration/rf/band3.bin", 3000, nullptr},
        {"efs/factory/calibration/rf/band7.bin", 4096, nullptr},
        {"efs/factory/calibration/rf/tx/lut_ch0.bin", 6000, nullptr},
        {"efs/factory/calibration/rf/tx/lut_ch1.bin", 6001, nullptr},
        {"efs/data/empty.dat", 0, nullptr},
        {"efs/data/one_byte.bin", 1, nullptr},
        {"efs/data/exact_1k.bin", 1024, nullptr},
        {"efs/data/chunk_plus_one.bin", 1025, nullptr},
        {"efs/data/odd_2500.bin", 2500, nullptr},
        {"efs/data/large_64k.bin", 65536, nullptr},
        {"efs/data/logs/2024/01/boot.log", 12000, ""},
        {"efs/data/logs/2024/01/modem.log", 300 * 1024, ""},
        {"efs/data/logs/2024/02/modem.log", 50000, ""},
        {"efs/config/carrier/generic/mcfg_sw.mbn", 20000, nullptr},
        {"efs/config/carrier/vendor_a/mcfg_sw.mbn", 24000, nullptr},
        {"efs/config/ims/ims_user_agent.txt", 0, "Lumo-IMS/1.0 (sample)\n"},
        {"efs/private_keys/device.key", 256, nullptr},
        {"efs/safe_mode/flags.bin", 16, nullptr},
        {"nv/item_files/modem/mmode/lte_bandpref", 8, nullptr},
        {"nv/item_files/modem/mmode/ue_usage_setting", 1, nullptr},
        {"nv/item_files/modem/lte/rrc/efs/cap_control", 4, nullptr},
        {"nv/item_files/ims/IMS_enable", 1, nullptr},
        {"nv/item_files/ims/qp_ims_sms_config", 12, nullptr},
        {"nv/item_files/data/3gpp/lte_attach_profile", 2, nullptr},
        {"nv/item_files/conf/ims.conf", 0,
         "/nv/item_files/ims/IMS_enable\n/nv/item_files/ims/qp_ims_sms_config\n"},
        {"efs_public/fs_scrub/1/scrub_0001.bin", 512, nullptr},
        {"efs_public/fs_scrub/1/scrub_0002.bin", 1536, nullptr},
        {"efs_public/fs_scrub/1/scrub_log.txt", 0, "scrub 1: 2 blocks moved\n"},
    };
    return files;
}

// The pattern is seeded with the relative path, not the full one, because the root's name is
// random and would make the contents differ from run to run.
bool write_file(const std::string& path, const std::string& relative, const sample_file& f) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    if (f.text && *f.text) {
        out << f.text;
    } else if (f.text) {
        const std::string text = log_text(f.size);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    } else {
        const bytes data = pattern(relative, f.size);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    return static_cast<bool>(out);
}

// Sets access and modification time alike. The no-follow flag makes a symlink's own time change;
// otherwise stamping efs/data_link would alter efs/data.
void set_time(const std::string& path, long seconds) {
    struct timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

// Creates folders, files and the link, and only then sets the times. The parent folder must
// already exist, as mkdtemp makes just the last path component.
std::string make_sample_tree(const std::string& parent_dir) {
    std::string parent = parent_dir;
    if (parent.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        parent = (tmp && *tmp) ? tmp : "/tmp";
    }
    std::string templ = parent + "/lumo-sim-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // buffer; the root is read back from it.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return {};
    const std::string root(buffer.data());

    bool ok = true;
    // Once ok is false, the && skips all remaining creation steps, here and in the lines below.
    for (const auto& dir : sample_dirs()) ok = ok && ::mkdir((root + "/" + dir).c_str(), 0755) == 0;
    for (const auto& f : sample_files()) ok = ok && write_file(root + "/" + f.path, f.path, f);
    // The target is relative to the link's own folder, so it leads to efs/data wherever the root
    // lies.
    ok = ok && ::symlink("data", (root + "/efs/data_link").c_str()) == 0;
    if (!ok) {
        // A half-built tree is removed before the empty result is returned; the error_code form
        // reports a failed removal without throwing.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        return {};
    }

    // Fixed times from 2024-01-01 on: files first, then folders deepest first (so that
    // creating their contents does not change them afterwards).
    const long base = 1704067200;
    // Raised by an hour before each use: the first file gets 2024-01-01 01:00 UTC, the second
    // 02:00, and the link comes last.
    long t = base;
    for (const auto& f : sample_files()) set_time(root + "/" + f.path, t += 3600);
    set_time(root + "/efs/data_link", t += 3600);
    const auto& dirs = sample_dirs();
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) set_time(root + "/" + *it, base + 86400 * 30);
    return root;
}

}  // namespace lumo::sim
