/*
 * Turns integers and raw blocks into bytes and back for the message codec, using shifts instead of
 * casts over memory. The writer appends in call order to one vector and gives it up at the end.
 * The reader walks a borrowed span with an offset that moves only when a whole field fits. Nothing
 * in the bytes marks where a field starts, so an encoder and its decoder must name the same widths
 * in the same order.
 */
#pragma once

// Little-endian field access for the codec, independent of the host's
// byte order and alignment.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace lt::protocol {

class CByteWriter {
public:
    explicit CByteWriter(size_t reserve = 0) { m_bytes.reserve(reserve); }
    void U8(uint8_t value) { m_bytes.push_back(value); }
    void U16(uint16_t value) { Unsigned(value, 2); }
    void U32(uint32_t value) { Unsigned(value, 4); }
    void U64(uint64_t value) { Unsigned(value, 8); }
    void Bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    void Zeros(size_t size) { m_bytes.insert(m_bytes.end(), size, 0); }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    // Lowest byte first: Unsigned(0x0601, 2) appends 01, then 06.
    void Unsigned(uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    std::vector<uint8_t> m_bytes;
};

// Reads fields in order; every read past the end sets the failure flag and
// yields zeros, so a decoder checks Ok() once at the end.
class CByteReader {
public:
    explicit CByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    uint8_t U8() { return static_cast<uint8_t>(Unsigned(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Unsigned(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Unsigned(4)); }
    uint64_t U64() { return Unsigned(8); }
    void Bytes(void* out, size_t size) {
        if (!Have(size)) {
            std::memset(out, 0, size);
            return;
        }
        std::memcpy(out, m_bytes.data() + m_offset, size);
        m_offset += size;
    }
    void Skip(size_t size) {
        if (Have(size)) {
            m_offset += size;
        }
    }
    // The result is a view of the caller's bytes, not a copy, and must not outlive them.
    std::span<const uint8_t> Rest() {
        auto rest = m_bytes.subspan(m_offset);
        m_offset = m_bytes.size();
        return rest;
    }
    bool Ok() const { return !m_failed; }
    bool AtEnd() const { return !m_failed && m_offset == m_bytes.size(); }

private:
    // The offset never passes the end, so this subtraction cannot wrap, while offset + size could
    // for a huge size. The failure sticks: a later, smaller field is refused even if it would fit.
    bool Have(size_t size) {
        if (m_failed || m_bytes.size() - m_offset < size) {
            m_failed = true;
            return false;
        }
        return true;
    }
    uint64_t Unsigned(int width) {
        if (!Have(static_cast<size_t>(width))) {
            return 0;
        }
        uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            value |= static_cast<uint64_t>(m_bytes[m_offset + i]) << (8 * i);
        }
        m_offset += static_cast<size_t>(width);
        return value;
    }
    std::span<const uint8_t> m_bytes;
    size_t m_offset = 0;
    bool m_failed = false;
};

}  // namespace lt::protocol
