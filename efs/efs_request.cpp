#include "efs/efs_request.h"

#include <cstring>

namespace lumo {

// Little-endian writer over the argument area of the frame buffer.
class efs_nonhdlc_request::writer {
public:
    // `at` must point into a buffer with room for everything written later; no end is kept to
    // check against.
    explicit writer(byte* at) : at_(at) {}
    void u16(std::uint16_t value) {
        *at_++ = static_cast<byte>(value);
        *at_++ = static_cast<byte>(value >> 8);
    }
    void u32(std::uint32_t value) {
        // Lowest byte first: 0x12345678 goes out as 78 56 34 12.
        for (int shift = 0; shift < 32; shift += 8) *at_++ = static_cast<byte>(value >> shift);
    }
    void bytes(const byte* data, std::size_t length) {
        // The test keeps a null `data` with length 0 away from memcpy, which requires valid
        // pointers even for zero bytes.
        if (length) std::memcpy(at_, data, length);
        at_ += length;
    }
    // The terminating zero is already there: the frame is cleared before each build.
    void path(const char* text, std::size_t length) { bytes(reinterpret_cast<const byte*>(text), length + 1); }

private:
    // The next byte to write; each call moves it on, so the order of calls is the order of the
    // fields in the frame.
    byte* at_;
};

namespace {
// A null path counts as an empty one and still takes up its terminating zero in the frame.
std::size_t path_length(const char* path) { return path ? std::strlen(path) : 0; }
// The writer copies length + 1 bytes, so even a null path needs a real string to take the zero
// from.
const char* path_text(const char* path) { return path ? path : ""; }
}  // namespace

// `argument_bytes` must be exactly what `arguments` writes. Too small a value would let the end
// marker overwrite the last argument, and too large a one would leave zero bytes before it.
template <typename Fill>
bool efs_nonhdlc_request::build(efs_subcommand subcommand, std::size_t argument_bytes, Fill arguments,
                                byte* destination, std::size_t capacity, std::uint16_t& frame_length) {
    // The 4 stands for the command, the subsystem and the 16-bit sub-command. A path-only request
    // for "/a" has 3 argument bytes, so its payload is 7 and the whole frame 12 bytes.
    const std::size_t payload_length = 4 + argument_bytes;
    // Two start bytes, two length bytes and the end marker, which the length field does not count.
    // reply_frame_size adds the same 5.
    const std::size_t total = payload_length + 5;
    // The payload has to fit the 16-bit length field, and the frame both buffers. All of this is
    // settled before anything is written.
    if (payload_length > 0xFFFF || total > sizeof frame_ || total > capacity || destination == nullptr)
        return false;

    // Bytes of the previous request are still in the buffer, and an argument that writes nothing
    // relies on finding zeros here.
    std::memset(frame_, 0, total);  // only as far as this frame reaches
    frame_[0] = 0x7E;
    frame_[1] = 0x01;
    frame_[2] = static_cast<byte>(payload_length);
    frame_[3] = static_cast<byte>(payload_length >> 8);
    frame_[4] = diag_subsys_cmd;
    frame_[5] = diag_subsys_efs2;
    frame_[6] = static_cast<byte>(subcommand);
    frame_[7] = static_cast<byte>(subcommand >> 8);
    // The arguments start after the eight header bytes, which is why reply_key_of looks for the
    // first one at offset 8.
    writer out(frame_ + 8);
    arguments(out);
    // This is the last byte of the frame, at index total - 1: 11 for the 12-byte example.
    frame_[4 + payload_length] = 0x7E;

    frame_length = static_cast<std::uint16_t>(total);
    // The destination is written in one go at the end, so it holds either its old contents or a
    // complete frame.
    std::memcpy(destination, frame_, total);
    return true;
}

bool efs_nonhdlc_request::build_path_only(efs_subcommand subcommand, const char* path, byte* destination,
                                          std::size_t capacity, std::uint16_t& frame_length) {
    const std::size_t n = path_length(path);
    // The path is captured by reference, which is sound because build calls the function before it
    // returns.
    return build(subcommand, n + 1, [&](writer& out) { out.path(path_text(path), n); }, destination, capacity,
                 frame_length);
}

bool efs_nonhdlc_request::build_u16_and_path(efs_subcommand subcommand, std::uint16_t value, const char* path,
                                             byte* destination, std::size_t capacity, std::uint16_t& frame_length) {
    const std::size_t n = path_length(path);
    return build(
        subcommand, 2 + n + 1,
        [&](writer& out) {
            out.u16(value);
            out.path(path_text(path), n);
        },
        destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_hello(byte* destination, std::size_t capacity, std::uint16_t& frame_length) {
    // A single argument byte, FF, makes this a 10-byte frame.
    return build(efs_hello, 1, [](writer& out) { out.bytes(reinterpret_cast<const byte*>("\xFF"), 1); },
                 destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_query(byte* destination, std::size_t capacity, std::uint16_t& frame_length) {
    // Without arguments the frame is at its smallest: a payload of 4 and 9 bytes in all.
    return build(efs_query, 0, [](writer&) {}, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_open(const char* path, std::int32_t flags, std::int32_t mode, byte* destination,
                                     std::size_t capacity, std::uint16_t& frame_length) {
    const std::size_t n = path_length(path);
    // The two fixed-size fields come first, so the path starts at offset 16 of the frame. For "/a"
    // that makes 8 + 3 argument bytes and a frame of 20.
    return build(
        efs_open, 8 + n + 1,
        [&](writer& out) {
            out.u32(static_cast<std::uint32_t>(flags));
            out.u32(static_cast<std::uint32_t>(mode));
            out.path(path_text(path), n);
        },
        destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_close(std::int32_t fd, byte* destination, std::size_t capacity,
                                      std::uint16_t& frame_length) {
    // The cast keeps the bit pattern, so a negative descriptor goes out in two's complement.
    return build(efs_close, 4, [&](writer& out) { out.u32(static_cast<std::uint32_t>(fd)); }, destination,
                 capacity, frame_length);
}

bool efs_nonhdlc_request::build_write(std::int32_t fd, const byte* data, std::uint16_t data_length,
                                      std::uint32_t offset, byte* destination, std::size_t capacity,
                                      std::uint16_t& frame_length) {
    // Descriptor and offset land at 8 and 12, where reply_key_of picks them up to recognise the
    // reply. The data has no length field of its own; its size follows from the payload length.
    // 512 bytes of data make a frame of 529.
    return build(
        efs_write, 8 + std::size_t(data_length),
        [&](writer& out) {
            out.u32(static_cast<std::uint32_t>(fd));
            out.u32(offset);
            // With null `data` nothing is copied, but the space is already counted, so data_length
            // zero bytes are sent.
            out.bytes(data, data ? data_length : 0);
        },
        destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_read(std::int32_t fd, std::uint32_t byte_count, std::uint32_t offset,
                                     byte* destination, std::size_t capacity, std::uint16_t& frame_length) {
    // The count stands between descriptor and offset, which puts the offset at 16 and not at 12 as
    // in a write. reply_key_of depends on this order. The frame has a fixed size of 21 bytes.
    return build(
        efs_read, 12,
        [&](writer& out) {
            out.u32(static_cast<std::uint32_t>(fd));
            out.u32(byte_count);
            out.u32(offset);
        },
        destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_mkdir(const char* path, byte* destination, std::size_t capacity,
                                      std::uint16_t& frame_length) {
    // The mode is always 0: the phone picks its own default.
    return build_u16_and_path(efs_mkdir, 0, path, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_rmdir(const char* path, byte* destination, std::size_t capacity,
                                      std::uint16_t& frame_length) {
    return build_path_only(efs_rmdir, path, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_opendir(const char* path, byte* destination, std::size_t capacity,
                                        std::uint16_t& frame_length) {
    return build_path_only(efs_opendir, path, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_readdir(std::uint32_t directory, std::uint32_t sequence, byte* destination,
                                        std::size_t capacity, std::uint16_t& frame_length) {
    // The reply must repeat both values to be accepted by match_reply, so a changed sequence
    // number tells one directory read from the next on the same handle.
    return build(
        efs_readdir, 8,
        [&](writer& out) {
            out.u32(directory);
            out.u32(sequence);
        },
        destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_closedir(std::uint32_t directory, byte* destination, std::size_t capacity,
                                         std::uint16_t& frame_length) {
    return build(efs_closedir, 4, [&](writer& out) { out.u32(directory); }, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_lstat(const char* path, byte* destination, std::size_t capacity,
                                      std::uint16_t& frame_length) {
    return build_path_only(efs_lstat, path, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_fstat(std::int32_t fd, byte* destination, std::size_t capacity,
                                      std::uint16_t& frame_length) {
    return build(efs_fstat, 4, [&](writer& out) { out.u32(static_cast<std::uint32_t>(fd)); }, destination,
                 capacity, frame_length);
}

bool efs_nonhdlc_request::build_stat(const char* path, byte* destination, std::size_t capacity,
                                     std::uint16_t& frame_length) {
    return build_path_only(efs_stat, path, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_statfs(const char* path, byte* destination, std::size_t capacity,
                                       std::uint16_t& frame_length) {
    return build_path_only(efs_statfs, path, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_sync(std::uint16_t sequence, const char* path, byte* destination,
                                     std::size_t capacity, std::uint16_t& frame_length) {
    return build_u16_and_path(efs_sync, sequence, path, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_unlink(const char* path, byte* destination, std::size_t capacity,
                                       std::uint16_t& frame_length) {
    return build_path_only(efs_unlink, path, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_two_paths(efs_subcommand subcommand, const char* first, const char* second,
                                          byte* destination, std::size_t capacity, std::uint16_t& frame_length) {
    const std::size_t n_first = path_length(first);
    const std::size_t n_second = path_length(second);
    // Both terminating zeros are counted, and the first is all that separates the two paths. "/a"
    // and "/bc" take 3 + 4 = 7 argument bytes, a frame of 16.
    return build(
        subcommand, n_first + 1 + n_second + 1,
        [&](writer& out) {
            out.path(path_text(first), n_first);
            out.path(path_text(second), n_second);
        },
        destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_rename(const char* old_path, const char* new_path, byte* destination,
                                       std::size_t capacity, std::uint16_t& frame_length) {
    // The existing name goes first; swapping the two would ask for the opposite rename.
    return build_two_paths(efs_rename, old_path, new_path, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_readlink(const char* path, byte* destination, std::size_t capacity,
                                         std::uint16_t& frame_length) {
    return build_path_only(efs_readlink, path, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_symlink(const char* target, const char* link_path, byte* destination,
                                        std::size_t capacity, std::uint16_t& frame_length) {
    // The text the link holds goes first and the place where the link is made second.
    return build_two_paths(efs_symlink, target, link_path, destination, capacity, frame_length);
}

bool efs_nonhdlc_request::build_chmod(std::uint16_t mode, const char* path, byte* destination,
                                      std::size_t capacity, std::uint16_t& frame_length) {
    return build_u16_and_path(efs_chmod, mode, path, destination, capacity, frame_length);
}

}  // namespace lumo
