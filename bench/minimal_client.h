// The fastest client the wire allows: raw reads and writes on the pty, each reply
// read by its length field, no logging. The benchmark compares the real back end
// against it to see how much time the back end adds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class minimal_client {
public:
    explicit minimal_client(const std::string& port);
    ~minimal_client();
    bool ok() const { return fd_ >= 0; }

    // Each returns false on a missing or refused reply.
    bool copy_to_pc(const std::string& phone_file, std::vector<std::uint8_t>& data);
    bool copy_to_phone(const std::string& phone_file, const std::vector<std::uint8_t>& data);
    // With `stat_each`, a stat of every entry after its read, as listings were made
    // before the reads' own details were used; otherwise the reads alone.
    bool list(const std::string& dir, std::size_t& entries, bool stat_each = true);

private:
    bool exchange(std::uint16_t subcommand, const std::vector<std::uint8_t>& arguments);
    std::uint32_t u32(std::size_t offset) const;

    int fd_ = -1;
    std::vector<std::uint8_t> reply_;
};

}  // namespace bench
