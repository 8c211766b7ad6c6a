// Texts of the entry list's cells, and file names of local paths.
#pragma once

#include <cstdint>
#include <string>

#include "efs/efs_types.h"

namespace lumo {

std::string size_text(std::int32_t size);  // "%d bytes"
std::string mode_text(std::int32_t mode);  // signed decimal: 420 for octal 644
// The time as ctime prints it in local time: 24 characters and a line feed, e.g.
// "Thu Jan  1 00:00:00 1970\n". The value counts seconds since the epoch, unsigned.
// "" when the C library cannot convert it.
std::string time_text(std::int32_t time);
// "File", "Directory", "Link"; "" for any other type (such entries get no row).
std::string type_text(std::int32_t type);

// time_text without its line feed, for a line of a message.
std::string time_line(std::int32_t time);

// "2,500 bytes, modified Thu Jan  1 00:00:00 1970": what tells two copies of a file
// apart.
std::string size_and_time(std::uint64_t size, std::int32_t mtime);

// The question before a file is replaced by a copy:
// "Replace /efs/x (2,500 bytes, modified Thu Jan  1 00:00:00 1970)?"
std::string replace_question(const std::string& path, std::uint64_t size, std::int32_t mtime);

// The two sides of a copy onto an existing file: "Replace TARGET (on the PC: 3 bytes,
// modified ...)\nwith SOURCE (on the phone: 2,500 bytes, modified ...)?".
struct copy_side {
    std::string path;
    std::uint64_t size = 0;
    std::int32_t mtime = 0;
    bool on_phone = false;
};
std::string replace_question(const copy_side& target, const copy_side& source);

// What Properties shows of an entry, one line each: its path, its kind (from the mode's
// file-type bits), the mode as ls letters and in octal, the size in bytes and in binary
// units, and the three times.
std::string properties_text(const std::string& path, const efs_stat_info& info);

// The part of a local path after its last "/"; "" when it has none.
std::string file_name_of(const std::string& local_path);

// A phone-supplied name made safe to use as one file name inside a local folder:
// "/" (and NUL) become "_", and ".", ".." and "" become "_".
std::string local_file_name(const std::string& phone_name);

}  // namespace lumo
