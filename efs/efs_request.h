// Request frames of the EFS2 file-system service.
//
// A request is DIAG command 75 (subsystem dispatch) to subsystem 62 (EFS2) with a
// 16-bit sub-command, in non-HDLC framing:
//
//   7E 01 <payload length, 16-bit LE> 4B 3E <sub-command, 16-bit LE> <arguments> 7E
//
// No checksum and no byte stuffing: payload bytes 7E and 7D go out as they are.
// Paths are sent with their terminating zero byte.
//
// Every build operation writes the frame into `destination` (of `capacity` bytes),
// stores its length in `frame_length` and returns true. A frame that would not fit
// the 10240-byte frame buffer or the destination is refused: false, nothing written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo {

enum efs_subcommand : std::uint16_t {
    efs_hello = 0,
    efs_query = 1,
    efs_open = 2,
    efs_close = 3,
    efs_read = 4,
    efs_write = 5,
    efs_symlink = 6,
    efs_readlink = 7,
    efs_unlink = 8,
    efs_mkdir = 9,
    efs_rmdir = 10,
    efs_opendir = 11,
    efs_readdir = 12,
    efs_closedir = 13,
    efs_rename = 14,
    efs_stat = 15,
    efs_lstat = 16,
    efs_fstat = 17,
    efs_chmod = 18,
    efs_statfs = 19,
    efs_sync = 48,
};

constexpr std::uint8_t diag_subsys_cmd = 0x4B;
constexpr std::uint8_t diag_subsys_efs2 = 0x3E;
constexpr std::size_t efs_frame_buffer_size = 10240;

class efs_request_builder {
public:
    virtual ~efs_request_builder() = default;

    using byte = std::uint8_t;
    virtual bool build_hello(byte* destination, std::size_t capacity, std::uint16_t& frame_length) = 0;
    virtual bool build_query(byte* destination, std::size_t capacity, std::uint16_t& frame_length) = 0;
    virtual bool build_open(const char* path, std::int32_t flags, std::int32_t mode, byte* destination,
                            std::size_t capacity, std::uint16_t& frame_length) = 0;
    virtual bool build_close(std::int32_t fd, byte* destination, std::size_t capacity,
                             std::uint16_t& frame_length) = 0;
    virtual bool build_write(std::int32_t fd, const byte* data, std::uint16_t data_length, std::uint32_t offset,
                             byte* destination, std::size_t capacity, std::uint16_t& frame_length) = 0;
    virtual bool build_read(std::int32_t fd, std::uint32_t byte_count, std::uint32_t offset, byte* destination,
                            std::size_t capacity, std::uint16_t& frame_length) = 0;
    virtual bool build_mkdir(const char* path, byte* destination, std::size_t capacity,
                             std::uint16_t& frame_length) = 0;
    virtual bool build_rmdir(const char* path, byte* destination, std::size_t capacity,
                             std::uint16_t& frame_length) = 0;
    virtual bool build_opendir(const char* path, byte* destination, std::size_t capacity,
                               std::uint16_t& frame_length) = 0;
    virtual bool build_readdir(std::uint32_t directory, std::uint32_t sequence, byte* destination,
                               std::size_t capacity, std::uint16_t& frame_length) = 0;
    virtual bool build_closedir(std::uint32_t directory, byte* destination, std::size_t capacity,
                                std::uint16_t& frame_length) = 0;
    virtual bool build_lstat(const char* path, byte* destination, std::size_t capacity,
                             std::uint16_t& frame_length) = 0;
    virtual bool build_fstat(std::int32_t fd, byte* destination, std::size_t capacity,
                             std::uint16_t& frame_length) = 0;
    virtual bool build_stat(const char* path, byte* destination, std::size_t capacity,
                            std::uint16_t& frame_length) = 0;
    virtual bool build_statfs(const char* path, byte* destination, std::size_t capacity,
                              std::uint16_t& frame_length) = 0;
    virtual bool build_sync(std::uint16_t sequence, const char* path, byte* destination, std::size_t capacity,
                            std::uint16_t& frame_length) = 0;
    virtual bool build_unlink(const char* path, byte* destination, std::size_t capacity,
                              std::uint16_t& frame_length) = 0;
    // The old path and its zero byte, then the new path and its zero byte.
    virtual bool build_rename(const char* old_path, const char* new_path, byte* destination, std::size_t capacity,
                              std::uint16_t& frame_length) = 0;
    // The path of a link and its zero byte.
    virtual bool build_readlink(const char* path, byte* destination, std::size_t capacity,
                                std::uint16_t& frame_length) = 0;
    // The link's target text and its zero byte, then the new link's path and its zero byte.
    virtual bool build_symlink(const char* target, const char* link_path, byte* destination, std::size_t capacity,
                               std::uint16_t& frame_length) = 0;
    // The mode (16-bit), then the path and its zero byte.
    virtual bool build_chmod(std::uint16_t mode, const char* path, byte* destination, std::size_t capacity,
                             std::uint16_t& frame_length) = 0;
};

class efs_nonhdlc_request final : public efs_request_builder {
public:
    bool build_hello(byte* destination, std::size_t capacity, std::uint16_t& frame_length) override;
    bool build_query(byte* destination, std::size_t capacity, std::uint16_t& frame_length) override;
    bool build_open(const char* path, std::int32_t flags, std::int32_t mode, byte* destination,
                    std::size_t capacity, std::uint16_t& frame_length) override;
    bool build_close(std::int32_t fd, byte* destination, std::size_t capacity,
                     std::uint16_t& frame_length) override;
    bool build_write(std::int32_t fd, const byte* data, std::uint16_t data_length, std::uint32_t offset,
                     byte* destination, std::size_t capacity, std::uint16_t& frame_length) override;
    bool build_read(std::int32_t fd, std::uint32_t byte_count, std::uint32_t offset, byte* destination,
                    std::size_t capacity, std::uint16_t& frame_length) override;
    bool build_mkdir(const char* path, byte* destination, std::size_t capacity,
                     std::uint16_t& frame_length) override;
    bool build_rmdir(const char* path, byte* destination, std::size_t capacity,
                     std::uint16_t& frame_length) override;
    bool build_opendir(const char* path, byte* destination, std::size_t capacity,
                       std::uint16_t& frame_length) override;
    bool build_readdir(std::uint32_t directory, std::uint32_t sequence, byte* destination, std::size_t capacity,
                       std::uint16_t& frame_length) override;
    bool build_closedir(std::uint32_t directory, byte* destination, std::size_t capacity,
                        std::uint16_t& frame_length) override;
    bool build_lstat(const char* path, byte* destination, std::size_t capacity,
                     std::uint16_t& frame_length) override;
    bool build_fstat(std::int32_t fd, byte* destination, std::size_t capacity,
                     std::uint16_t& frame_length) override;
    bool build_stat(const char* path, byte* destination, std::size_t capacity,
                    std::uint16_t& frame_length) override;
    bool build_statfs(const char* path, byte* destination, std::size_t capacity,
                      std::uint16_t& frame_length) override;
    bool build_sync(std::uint16_t sequence, const char* path, byte* destination, std::size_t capacity,
                    std::uint16_t& frame_length) override;
    bool build_unlink(const char* path, byte* destination, std::size_t capacity,
                      std::uint16_t& frame_length) override;
    bool build_rename(const char* old_path, const char* new_path, byte* destination, std::size_t capacity,
                      std::uint16_t& frame_length) override;
    bool build_readlink(const char* path, byte* destination, std::size_t capacity,
                        std::uint16_t& frame_length) override;
    bool build_symlink(const char* target, const char* link_path, byte* destination, std::size_t capacity,
                       std::uint16_t& frame_length) override;
    bool build_chmod(std::uint16_t mode, const char* path, byte* destination, std::size_t capacity,
                     std::uint16_t& frame_length) override;

private:
    bool build_two_paths(efs_subcommand subcommand, const char* first, const char* second, byte* destination,
                         std::size_t capacity, std::uint16_t& frame_length);
    // Assembles one frame in `frame_`: header, the arguments written by `arguments`
    // from offset 8, length field and end marker; then copies it out.
    class writer;
    template <typename Fill>
    bool build(efs_subcommand subcommand, std::size_t argument_bytes, Fill arguments, byte* destination,
               std::size_t capacity, std::uint16_t& frame_length);
    bool build_path_only(efs_subcommand subcommand, const char* path, byte* destination, std::size_t capacity,
                         std::uint16_t& frame_length);
    // A 16-bit value (a mode, a sequence number), then a path.
    bool build_u16_and_path(efs_subcommand subcommand, std::uint16_t value, const char* path, byte* destination,
                            std::size_t capacity, std::uint16_t& frame_length);

    // Each build clears the part of it that the frame takes; the rest is never read.
    byte frame_[efs_frame_buffer_size];
};

}  // namespace lumo
