// The manifest a backup archive carries as its first member, `.lumo-manifest.json`:
// which module the backup came from, when, the phone's totals, and each file's size
// and SHA-256. Encoding is ours; decoding takes outside bytes (any archive a user
// names) and accepts only what it can use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "efs/efs_types.h"

namespace lumo {

constexpr const char* backup_manifest_name = ".lumo-manifest.json";
// A manifest larger than this is no manifest of ours: it is not read.
constexpr std::size_t backup_manifest_limit = 256u << 20;

// What is known of the module a backup was taken from; empty where unknown.
struct module_identity {
    std::string port;    // the port as the user named it
    std::string usb_id;  // "05c6:9091"
    std::string serial;  // the USB serial number
};

struct manifest_file {
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
};

struct backup_manifest {
    std::string created;    // UTC, "2027-01-04T07:10:00Z"
    std::string phone_dir;  // the folder the backup was taken of
    module_identity module;
    std::optional<efs_statfs_info> totals;
    std::map<std::string, manifest_file> files;  // by exact path bytes, relative to phone_dir
};

// The manifest's JSON text. Paths are stored as hex bytes ("path_hex", exact) and as
// text ("path", invalid UTF-8 replaced, for people).
std::string encode_manifest(const backup_manifest& manifest);

// Reads a manifest; false with `error` set when the text is not one (bad JSON, wrong
// types, a digest that is not 64 hex digits, a path that is not usable below a tree).
bool decode_manifest(const std::string& text, backup_manifest& manifest, std::string& error);

// The time `seconds` (since 1970, UTC) as "2027-01-04T07:10:00Z".
std::string utc_time_text(std::int64_t seconds);

}  // namespace lumo
