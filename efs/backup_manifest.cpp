/*
 * Turns a backup_manifest into JSON text and back. Decoding is lenient about what merely describes
 * the backup, where a missing or mistyped field stays at its default, and strict about the version
 * and the file records, where one bad record refuses the whole manifest. Paths go out both as text
 * and as hex, but only the hex is read back, so names that are not valid UTF-8 survive the round
 * trip.
 */
#include "efs/backup_manifest.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "efs/tree_entry.h"

namespace lumo {
namespace {

using json = nlohmann::ordered_json;

constexpr int manifest_version = 1;

// The loop variable is unsigned so that bytes from 0x80 up index the table correctly: 0xe9 gives
// digits[14] and digits[9], "e9".
std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Inverse of hex_of, taking upper case as well: "2F" gives 2 * 16 + 15 = 47, a slash. A failure
// may leave `bytes` partly filled. An empty text succeeds with no bytes, so a missing path_hex is
// left to usable_relative_path to judge.
bool bytes_of_hex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2) return false;
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_value(hex[i]), low = hex_value(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// Lower case only, because read_archive compares digests as plain text.
bool is_digest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string text_field(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// The result is 20 characters plus the terminator for a four-digit year; 0 gives
// "1970-01-01T00:00:00Z".
std::string utc_time_text(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    ::gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string encode_manifest(const backup_manifest& m) {
    json out;
    out["lumo_backup"] = manifest_version;
    out["created"] = m.created;
    out["phone_dir"] = m.phone_dir;
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array.
    out["module"] = {{"port", m.module.port}, {"usb", m.module.usb_id}, {"serial", m.module.serial}};
    if (m.totals) {
        const efs_statfs_info& t = *m.totals;
        out["statfs"] = {{"block_size", t.block_size},     {"total_blocks", t.total_blocks},
                         {"avail_blocks", t.avail_blocks}, {"free_blocks", t.free_blocks},
                         {"max_file_size", t.max_file_size}, {"nfiles", t.nfiles},
                         {"max_nfiles", t.max_nfiles}};
    } else {
        // Unknown totals are written as null, which decode_manifest passes over because it is not
        // an object.
        out["statfs"] = nullptr;
    }
    json files = json::array();
    for (const auto& [path, file] : m.files)
        files.push_back({{"path", path}, {"path_hex", hex_of(path)}, {"size", file.size}, {"sha256", file.sha256}});
    out["files"] = std::move(files);
    // The default error handler throws on invalid UTF-8, which a phone path may well contain;
    // `replace` keeps such a name from failing the backup.
    return out.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

// `m` is reset first and filled along the way, so after a false return it may hold part of a
// manifest and must not be used.
bool decode_manifest(const std::string& text, backup_manifest& m, std::string& error) {
    m = backup_manifest{};
    // With exceptions turned off, bad JSON comes back as a discarded value, tested just below.
    const json in = json::parse(text, nullptr, false);
    if (in.is_discarded() || !in.is_object()) {
        error = "the manifest is not a JSON object";
        return false;
    }
    const auto version = in.find("lumo_backup");
    if (version == in.end() || !version->is_number_integer() || version->get<std::int64_t>() != manifest_version) {
        error = "the manifest is not of a version this program reads";
        return false;
    }
    m.created = text_field(in, "created");
    m.phone_dir = text_field(in, "phone_dir");
    if (const auto module = in.find("module"); module != in.end() && module->is_object()) {
        m.module.port = text_field(*module, "port");
        m.module.usb_id = text_field(*module, "usb");
        m.module.serial = text_field(*module, "serial");
    }
    if (const auto totals = in.find("statfs"); totals != in.end() && totals->is_object()) {
        efs_statfs_info t;
        const auto word = [&](const char* key, std::uint32_t& into) {
            const auto v = totals->find(key);
            // The range is checked at 64 bits before narrowing; 4294967296 would otherwise become
            // 0. A negative, fractional or larger number leaves the field at its default.
            if (v != totals->end() && v->is_number_unsigned() && v->get<std::uint64_t>() <= 0xffffffffu)
                into = static_cast<std::uint32_t>(v->get<std::uint64_t>());
        };
        word("block_size", t.block_size);
        word("total_blocks", t.total_blocks);
        word("avail_blocks", t.avail_blocks);
        word("free_blocks", t.free_blocks);
        word("max_file_size", t.max_file_size);
        word("nfiles", t.nfiles);
        word("max_nfiles", t.max_nfiles);
        m.totals = t;
    }
    const auto files = in.find("files");
    if (files == in.end() || !files->is_array()) {
        error = "the manifest lists no files";
        return false;
    }
    for (const json& f : *files) {
        if (!f.is_object()) {
            error = "the manifest's list of files holds something that is not a file";
            return false;
        }
        std::string path;
        const auto size = f.find("size");
        const std::string digest = text_field(f, "sha256");
        if (!bytes_of_hex(text_field(f, "path_hex"), path) || !usable_relative_path(path)) {
            error = "the manifest names a file that cannot lie in the backed-up folder";
            return false;
        }
        // Zero is a valid size, but -1 and 12.0 are not, since neither parses as an unsigned
        // integer. The message names the path in hex because its bytes may not be printable.
        if (size == f.end() || !size->is_number_unsigned() || !is_digest(digest)) {
            error = "the manifest gives no size or SHA-256 for " + hex_of(path);
            return false;
        }
        m.files[path] = {size->get<std::uint64_t>(), digest};
    }
    return true;
}

}  // namespace lumo
