// A download's local file, written under a temporary name and put in place whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

// The PC's file is read or written this much at a time, many chunks per call.
constexpr std::size_t local_block_size = 64 * 1024;

// A file that receives a download under a temporary name beside its destination and
// takes the destination's name only once it is complete, so a copy that fails
// part-way never destroys the file that was there. Chunks are gathered and written
// 64 KiB at a time: 16 write calls per MiB instead of one per 1 KiB chunk.
class staged_file {
public:
    explicit staged_file(std::string destination);
    ~staged_file() { discard(); }

    bool create();
    bool write(const std::uint8_t* data, std::size_t length);
    bool commit();
    void discard();

private:
    bool flush();

    std::string destination_;
    std::string temporary_;
    std::vector<std::uint8_t> pending_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace lumo
