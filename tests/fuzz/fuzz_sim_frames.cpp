// The simulator's frame parser on an arbitrary byte stream fed in arbitrary pieces:
// every frame it returns is well formed, and it never holds more than it was given.
#include <cstdint>
#include <cstdlib>

#include "sim/frame_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte sets the piece size, so the fuzzer also explores splits.
    const std::size_t piece = 1 + data[0] % 64;
    lumo::sim::frame_parser parser;
    std::size_t fed = 0, taken = 0;
    for (std::size_t at = 1; at < size; at += piece) {
        std::size_t n = std::min(piece, size - at);
        parser.feed(data + at, n);
        fed += n;
        while (auto f = parser.next()) {
            taken += f->raw.size();
            if (!f->hdlc) {
                if (f->raw.size() != f->payload.size() + 5 || f->raw[0] != 0x7E || f->raw[1] != 0x01 ||
                    f->raw.back() != 0x7E)
                    std::abort();
            } else {
                if (f->raw.empty() || f->raw.back() != 0x7E) std::abort();
            }
        }
        if (parser.pending() > fed) std::abort();
        if (at % 7 == 0) parser.discard_stale();
    }
    if (taken > fed + 1) std::abort();  // a lone leading flag may be dropped
    return 0;
}
