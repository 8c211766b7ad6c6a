// Whole reads and writes of PC files, whatever the system hands over per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo {

// Reads up to `length` bytes, fewer only at the end of the file; -1 with errno set on
// an error. Interrupted calls are repeated.
long read_full(int fd, std::uint8_t* data, std::size_t length);

// Writes all `length` bytes; false with errno set otherwise (EIO when the system takes
// nothing). Interrupted calls are repeated.
bool write_all(int fd, const std::uint8_t* data, std::size_t length);

// The text of the PC link `path`, whatever its length; false with errno set otherwise.
bool read_local_link(const std::string& path, std::string& text);

}  // namespace lumo
