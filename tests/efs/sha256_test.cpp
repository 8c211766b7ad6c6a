// SHA-256: the published test vectors, any split of the input into pieces, and the
// lengths where the padding spills into a second block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "efs/sha256.h"

namespace lumo {
namespace {

std::string digest_of(const std::string& text) { return sha256_hex_of(text.data(), text.size()); }

// The same bytes hashed one byte per update.
std::string digest_byte_by_byte(const std::vector<std::uint8_t>& bytes) {
    sha256 hash;
    for (const std::uint8_t byte : bytes) hash.update(&byte, 1);
    return sha256_hex(hash.finish());
}

TEST(Sha256, PublishedVectors) {
    EXPECT_EQ(digest_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 448 bits: the padding needs a second block.
    EXPECT_EQ(digest_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, AMillionAsInOddPieces) {
    const std::string as(1000000, 'a');
    const std::string expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    EXPECT_EQ(digest_of(as), expected);
    // Pieces that start and end anywhere in a block, some longer than a block, an empty one among them.
    for (const std::size_t step : {1u, 3u, 63u, 65u, 127u, 1000u, 4097u}) {
        SCOPED_TRACE(step);
        sha256 hash;
        std::size_t at = 0, piece = step;
        while (at < as.size()) {
            const std::size_t n = std::min(piece, as.size() - at);
            hash.update(as.data() + at, n);
            hash.update(as.data() + at + n, 0);
            at += n;
            piece = piece % 131 + step;  // varies the size from piece to piece
        }
        EXPECT_EQ(sha256_hex(hash.finish()), expected);
    }
}

// Messages around the block's 56-byte mark, of every byte value: the digests of
// another implementation, and the same digest fed byte by byte.
TEST(Sha256, LengthsAroundTheBlockBoundary) {
    struct length_case {
        std::size_t length;
        const char* digest;
    };
    const length_case cases[] = {
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
    };
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<std::uint8_t> bytes(c.length);
        for (std::size_t i = 0; i < c.length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
        EXPECT_EQ(sha256_hex_of(bytes.data(), bytes.size()), c.digest);
        EXPECT_EQ(digest_byte_by_byte(bytes), c.digest);
    }
}

TEST(Sha256, HexIsLowerCaseAndWhole) {
    std::array<std::uint8_t, 32> digest{};
    digest[0] = 0xAB;
    digest[31] = 0x0F;
    const std::string hex = sha256_hex(digest);
    EXPECT_EQ(hex, "ab" + std::string(60, '0') + "0f");
}

}  // namespace
}  // namespace lumo
