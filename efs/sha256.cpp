/*
 * Computes SHA-256 over a message that arrives in pieces, keeping eight state words and at most
 * one partly filled 64-byte block between calls. update() completes a waiting block first,
 * compresses whole blocks straight from the caller's memory and stores the rest. finish() pads
 * what is left, compresses it and reads the digest out of the state. It doesn't reset the state,
 * so each message needs a new object.
 */
#include "efs/sha256.h"

#include <algorithm>
#include <cstring>

namespace lumo {
namespace {

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr std::array<std::uint32_t, 8> initial_state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// `n` must lie between 1 and 31, since a shift by 32 is undefined; the callers here use 2 to 25.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Built by shifts, so the result doesn't depend on the host's byte order or on how `p` is aligned:
// 61 62 63 80 gives 0x61626380.
std::uint32_t big_endian_word(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

}  // namespace

sha256::sha256() : state_(initial_state) {}

void sha256::compress(const std::uint8_t* block) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = big_endian_word(block + 4 * t);
    // Each further word mixes four earlier ones, the oldest 16 places back, so the first 16 must
    // be loaded before. Sums wrap modulo 2^32, as the algorithm requires.
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t sum1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const std::uint32_t choose = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + sum1 + choose + round_constants[t] + w[t];
        const std::uint32_t sum0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = sum0 + majority;
        // The variables move down one place starting from `h`, so that each is copied before it is
        // overwritten; `e` must take the old `d` before `d` becomes `c`.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the previous state, not replacing it, chains each block to those before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void sha256::update(const void* data, std::size_t length) {
    if (length == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    length_ += length;
    // With 60 bytes waiting and 10 arriving, 4 complete the block, it is compressed, and the other
    // 6 start the next one.
    if (in_block_ > 0) {
        const std::size_t taken = std::min(length, block_.size() - in_block_);
        std::memcpy(block_.data() + in_block_, bytes, taken);
        in_block_ += taken;
        bytes += taken;
        length -= taken;
        // Still short of a block: going on would leave the count right but skip nothing else, as
        // `length` is 0 here.
        if (in_block_ < block_.size()) return;
        compress(block_.data());
        in_block_ = 0;
    }
    for (; length >= block_.size(); bytes += block_.size(), length -= block_.size()) compress(bytes);
    // block_ is empty here and fewer than 64 bytes remain, so in_block_ stays below 64 between
    // calls.
    if (length > 0) {
        std::memcpy(block_.data(), bytes, length);
        in_block_ = length;
    }
}

std::array<std::uint8_t, 32> sha256::finish() {
    // The padding: one 1 bit, zeros up to 56 bytes of the last block, then the length
    // in bits as a 64-bit big-endian number.
    const std::uint64_t bits = length_ * 8;
    // There is always room for this byte, because update() never leaves a full block waiting.
    block_[in_block_++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte message reaches exactly 56 and fits in one
    // block; a 56-byte one reaches 57 and needs a second block for zeros and length.
    if (in_block_ > 56) {
        std::memset(block_.data() + in_block_, 0, block_.size() - in_block_);
        compress(block_.data());
        in_block_ = 0;
    }
    std::memset(block_.data() + in_block_, 0, 56 - in_block_);
    for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    compress(block_.data());
    in_block_ = 0;

    std::array<std::uint8_t, 32> digest{};
    // Each state word goes out with its most significant byte first, whatever the host's byte
    // order.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    return digest;
}

std::string sha256_hex(const std::array<std::uint8_t, 32>& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

std::string sha256_hex_of(const void* data, std::size_t length) {
    sha256 hash;
    hash.update(data, length);
    return sha256_hex(hash.finish());
}

}  // namespace lumo
