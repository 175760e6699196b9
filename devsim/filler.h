#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lt::devsim {

// A small deterministic generator (splitmix64) for the bytes of a device that
// nothing interprets: the same seed always gives the same bytes.
class Filler {
public:
    explicit Filler(uint64_t seed) : m_state(seed) {}

    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    void Fill(uint8_t* out, size_t size) {
        for (size_t i = 0; i < size; i += 8) {
            uint64_t bits = Next();
            for (size_t j = i; j < i + 8 && j < size; ++j) {
                out[j] = static_cast<uint8_t>(bits);
                bits >>= 8;
            }
        }
    }

private:
    uint64_t m_state;
};

// A seed from a text (FNV-1a), for devices configured without one.
inline uint64_t SeedFromText(std::string_view text) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : text) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    }
    return hash;
}

}  // namespace lt::devsim
