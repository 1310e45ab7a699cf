/*
 * Derives the text cipher's DES key. KeyHash folds each pass phrase byte into a 256-byte digest,
 * which starts from kPiDigest, and into a 16-byte state that is stirred with mix after every 8
 * bytes. finish pads the input so a final stirring always happens. subKeys expands the state into
 * 32 words. deriveCipherKey then runs the digest's first 16 bytes through eight Feistel-style
 * rounds keyed by those words and keeps the last right half as the key. Changing any shift, order
 * or constant changes every derived key.
 */
#include "protocol/CipherKey.h"

#include <cstring>

namespace kro {
namespace {

// The first 256 bytes of the fractional part of pi, in base 2.
constexpr std::array<std::uint8_t, 256> kPiDigest = {
    0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08, 0xD3, 0x13, 0x19, 0x8A, 0x2E, 0x03, 0x70, 0x73, 0x44,
    0xA4, 0x09, 0x38, 0x22, 0x29, 0x9F, 0x31, 0xD0, 0x08, 0x2E, 0xFA, 0x98, 0xEC, 0x4E, 0x6C, 0x89,
    0x45, 0x28, 0x21, 0xE6, 0x38, 0xD0, 0x13, 0x77, 0xBE, 0x54, 0x66, 0xCF, 0x34, 0xE9, 0x0C, 0x6C,
    0xC0, 0xAC, 0x29, 0xB7, 0xC9, 0x7C, 0x50, 0xDD, 0x3F, 0x84, 0xD5, 0xB5, 0xB5, 0x47, 0x09, 0x17,
    0x92, 0x16, 0xD5, 0xD9, 0x89, 0x79, 0xFB, 0x1B, 0xD1, 0x31, 0x0B, 0xA6, 0x98, 0xDF, 0xB5, 0xAC,
    0x2F, 0xFD, 0x72, 0xDB, 0xD0, 0x1A, 0xDF, 0xB7, 0xB8, 0xE1, 0xAF, 0xED, 0x6A, 0x26, 0x7E, 0x96,
    0xBA, 0x7C, 0x90, 0x45, 0xF1, 0x2C, 0x7F, 0x99, 0x24, 0xA1, 0x99, 0x47, 0xB3, 0x91, 0x6C, 0xF7,
    0x08, 0x01, 0xF2, 0xE2, 0x85, 0x8E, 0xFC, 0x16, 0x63, 0x69, 0x20, 0xD8, 0x71, 0x57, 0x4E, 0x69,
    0xA4, 0x58, 0xFE, 0xA3, 0xF4, 0x93, 0x3D, 0x7E, 0x0D, 0x95, 0x74, 0x8F, 0x72, 0x8E, 0xB6, 0x58,
    0x71, 0x8B, 0xCD, 0x58, 0x82, 0x15, 0x4A, 0xEE, 0x7B, 0x54, 0xA4, 0x1D, 0xC2, 0x5A, 0x59, 0xB5,
    0x9C, 0x30, 0xD5, 0x39, 0x2A, 0xF2, 0x60, 0x13, 0xC5, 0xD1, 0xB0, 0x23, 0x28, 0x60, 0x85, 0xF0,
    0xCA, 0x41, 0x79, 0x18, 0xB8, 0xDB, 0x38, 0xEF, 0x8E, 0x79, 0xDC, 0xB0, 0x60, 0x3A, 0x18, 0x0E,
    0x6C, 0x9E, 0x0E, 0x8B, 0xB0, 0x1E, 0x8A, 0x3E, 0xD7, 0x15, 0x77, 0xC1, 0xBD, 0x31, 0x4B, 0x27,
    0x78, 0xAF, 0x2F, 0xDA, 0x55, 0x60, 0x5C, 0x60, 0xE6, 0x55, 0x25, 0xF3, 0xAA, 0x55, 0xAB, 0x94,
    0x57, 0x48, 0x98, 0x62, 0x63, 0xE8, 0x14, 0x40, 0x55, 0xCA, 0x39, 0x6A, 0x2A, 0xAB, 0x10, 0xB6,
    0xB4, 0xCC, 0x5C, 0x34, 0x11, 0x41, 0xE8, 0xCE, 0xA1, 0x54, 0x86, 0xAF, 0x7C, 0x72, 0xE9, 0x93,
};

// The four 32-bit words that mix scrambles in place.
struct Words4 {
    std::uint32_t m0, m1, m2, m3;
};

// clang-format off
void mix(Words4& m) {
    // Each step adds one word into its neighbour and then folds in a shifted copy. All arithmetic
    // wraps modulo 2^32, as unsigned 32-bit arithmetic does.
    m.m0 += m.m3; m.m3 += m.m0; m.m0 ^= m.m0 >> 7;
    m.m1 += m.m0; m.m0 += m.m1; m.m1 ^= m.m1 << 13;
    m.m2 += m.m1; m.m1 += m.m2; m.m2 ^= m.m2 >> 17;
    m.m3 += m.m2; m.m2 += m.m3; m.m3 ^= m.m3 << 9;
    m.m0 += m.m3; m.m3 += m.m0; m.m0 ^= m.m0 >> 3;
    m.m1 += m.m0; m.m0 += m.m1; m.m1 ^= m.m1 << 7;
    m.m2 += m.m1; m.m1 += m.m2; m.m2 ^= m.m3 >> 15;  // shifts m3 on purpose: keys depend on it
    m.m3 += m.m2; m.m2 += m.m3; m.m3 ^= m.m3 << 11;
}
// clang-format on

std::uint32_t loadWord(const std::uint8_t* bytes) {
    // Little-endian: bytes 01 02 03 04 load as 0x04030201.
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// The inverse of loadWord, lowest byte first.
void storeWord(std::uint8_t* bytes, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// Accumulates the pass phrase into the digest and the key state; call absorb for each byte, then
// finish once, before reading stateWord or digest.
class KeyHash {
public:
    void absorb(std::uint8_t x) {
        // The digest index wraps at 256, so a phrase longer than 256 bytes folds back over the
        // start of the digest.
        m_digest[m_digestIndex] ^= x;
        m_digestIndex = (m_digestIndex + 1) % m_digest.size();
        // Input goes into the first 8 of the 16 state bytes; stir spreads it across all 16.
        m_state[m_keyIndex++] ^= x;
        if (m_keyIndex == 8) {
            m_keyIndex = 0;
            stir();
        }
    }

    // Always ends with a stirring.
    void finish() {
        // Pads with one 0x01 and then zeros until the 8-byte block is full. With 3 bytes pending,
        // 0x01 and four zeros complete the block and stir. With none pending, a whole block of
        // 0x01 and seven zeros is added. The padding bytes enter the digest as well.
        const std::size_t padding = 8 - m_keyIndex;
        absorb(0x01);
        for (std::size_t i = 1; i < padding; ++i) absorb(0x00);
    }

    // Word n covers state bytes 4n to 4n+3, for n from 0 to 3.
    std::uint32_t stateWord(int n) const { return loadWord(m_state.data() + 4 * n); }
    const std::array<std::uint8_t, 256>& digest() const { return m_digest; }

private:
    void stir() {
        // Words are loaded in reverse order and stored back in forward order, so each stirring
        // also permutes the words.
        Words4 m{stateWord(3), stateWord(2), stateWord(1), stateWord(0)};
        for (int i = 0; i < 4; ++i) mix(m);
        storeWord(m_state.data(), m.m0);
        storeWord(m_state.data() + 4, m.m1);
        storeWord(m_state.data() + 8, m.m2);
        storeWord(m_state.data() + 12, m.m3);
    }

    std::array<std::uint8_t, 256> m_digest = kPiDigest;
    std::array<std::uint8_t, 16> m_state = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                                            0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    std::size_t m_digestIndex = 0;
    std::size_t m_keyIndex = 0;
};

// Four runs, one per tweak. Each run starts from the four state words interleaved with that tweak
// and scrambles them for 8 rounds. Run n fills words 8n to 8n+7 of the result.
std::array<std::uint32_t, 32> subKeys(const KeyHash& hash) {
    constexpr std::array<std::uint32_t, 4> kTweaks = {0x55555555, 0xAAAAAAAA, 0x33333333, 0xCCCCCCCC};
    std::array<std::uint32_t, 32> w{};
    for (int n = 0; n < 4; ++n) {
        const std::uint32_t t = kTweaks[n];
        std::uint32_t s0 = hash.stateWord(0), s1 = t, s2 = hash.stateWord(1), s3 = t;
        std::uint32_t s4 = hash.stateWord(2), s5 = t, s6 = hash.stateWord(3), s7 = t;
        // clang-format off
        for (int round = 0; round < 8; ++round) {
            s0 ^= s1 << 11; s3 += s0; s1 += s2;
            s1 ^= s2 >> 2;  s4 += s1; s2 += s3;
            s2 ^= s3 << 8;  s5 += s2; s3 += s4;
            s3 ^= s4 >> 16; s6 += s3; s4 += s5;
            s4 ^= s5 << 10; s7 += s4; s5 += s6;
            s5 ^= s6 >> 4;  s0 += s5; s6 += s7;
            s6 ^= s7 << 8;  s1 += s6; s7 += s0;
            s7 ^= s0 >> 9;  s2 += s7; s0 += s1;
        }
        // clang-format on
        const std::array<std::uint32_t, 8> s = {s0, s1, s2, s3, s4, s5, s6, s7};
        std::memcpy(w.data() + 8 * n, s.data(), sizeof s);
    }
    return w;
}

}  // namespace

DesKey deriveCipherKey(std::string_view passPhrase) {
    KeyHash hash;
    for (char c : passPhrase) hash.absorb(static_cast<std::uint8_t>(c));
    hash.finish();
    const auto w = subKeys(hash);

    // This is the digest after hashing; the phrase and padding bytes have already been XORed into
    // it.
    const auto& d = hash.digest();
    std::uint32_t l0 = loadWord(&d[0]), l1 = loadWord(&d[4]), r0 = loadWord(&d[8]), r1 = loadWord(&d[12]);
    // Round r is keyed by w[2r] and w[2r+1]. Each round XORs the round function of the left half
    // into the right half and then swaps the halves.
    for (int r = 0; r < 8; ++r) {
        Words4 m{l0, w[2 * r], l1, w[2 * r + 1]};
        mix(m);
        m = {m.m2, m.m3, m.m0, m.m1};
        mix(m);
        const std::uint32_t t0 = m.m1 ^ m.m0 ^ r0;
        const std::uint32_t t1 = m.m3 ^ m.m2 ^ r1;
        r0 = l0;
        r1 = l1;
        l0 = t0;
        l1 = t1;
    }
    // After the last swap, r0 and r1 hold the left half that entered the final round; these 8
    // bytes form the key.
    DesKey key{};
    storeWord(key.data(), r0);
    storeWord(key.data() + 4, r1);
    return key;
}

}  // namespace kro
