// Little-endian fields of the simulated phone's EFS payloads: bounds-checked reads
// from a request's argument block, and a reply built field by field after the echoed
// request header 4B 3E SUB16.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/frame_parser.h"

namespace lumo::sim {

// Reads from an untrusted argument block: a field that does not fit is refused, never
// read past the end.
class field_reader {
public:
    explicit field_reader(std::span<const std::uint8_t> data) : data_(data) {}

    bool u16(std::size_t offset, std::uint16_t& value) const {
        if (offset > data_.size() || data_.size() - offset < 2) return false;
        value = static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
        return true;
    }
    bool u32(std::size_t offset, std::uint32_t& value) const {
        if (offset > data_.size() || data_.size() - offset < 4) return false;
        value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | data_[offset + static_cast<std::size_t>(i)];
        return true;
    }
    bool i32(std::size_t offset, std::int32_t& value) const {
        std::uint32_t v;
        if (!u32(offset, v)) return false;
        value = static_cast<std::int32_t>(v);
        return true;
    }
    // Zero-terminated text from `offset`; nothing when the terminator is missing.
    std::optional<std::string> text(std::size_t offset) const {
        if (offset >= data_.size()) return std::nullopt;
        const auto begin = data_.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto zero = std::find(begin, data_.end(), std::uint8_t{0});
        if (zero == data_.end()) return std::nullopt;
        return std::string(begin, zero);
    }
    std::span<const std::uint8_t> tail(std::size_t offset) const {
        if (offset >= data_.size()) return {};
        return data_.subspan(offset);
    }

private:
    std::span<const std::uint8_t> data_;
};

// A reply payload to the sub-command `sub`: the header, then the fields as written.
class reply_writer {
public:
    explicit reply_writer(std::uint16_t sub) {
        out.push_back(0x4B);
        out.push_back(0x3E);
        u16(sub);
    }
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void zeros(std::size_t count) { out.insert(out.end(), count, 0); }
    void text(const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    void data(std::span<const std::uint8_t> d) { out.insert(out.end(), d.begin(), d.end()); }

    bytes out;
};

}  // namespace lumo::sim
