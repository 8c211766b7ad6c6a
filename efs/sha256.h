// SHA-256 (FIPS 180-4) of a stream of bytes, for checking that a file's contents are
// the same as when they were recorded: fed in pieces of any size, finished once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo {

class sha256 {
public:
    sha256();
    // Adds `length` bytes at `data` to the message (a null `data` is fine when `length` is 0).
    void update(const void* data, std::size_t length);
    // The digest of everything added; the object is spent afterwards.
    std::array<std::uint8_t, 32> finish();

private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t in_block_ = 0;    // bytes waiting in block_
    std::uint64_t length_ = 0;    // bytes added so far
};

// A digest as 64 lower-case hex digits.
std::string sha256_hex(const std::array<std::uint8_t, 32>& digest);

// The hex digest of `length` bytes at `data`, in one call.
std::string sha256_hex_of(const void* data, std::size_t length);

}  // namespace lumo
