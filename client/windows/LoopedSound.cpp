#include "client/windows/LoopedSound.h"

#include <QtEndian>

#include <algorithm>
#include <optional>

namespace kro::client {
namespace {

// A moment of quiet between the repeats, so they are heard as repeats.
constexpr std::size_t kPauseSamples = kSpeechRate / 10;
// Beyond these the header is broken rather than a sound.
constexpr std::uint32_t kMaxRate = 192000;
constexpr std::uint16_t kMaxChannels = 8;

struct WaveData {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    QByteArray samples;  // interleaved 16-bit little-endian
};

std::uint32_t read32(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<std::uint32_t>(bytes.constData() + at);
}
std::uint16_t read16(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<std::uint16_t>(bytes.constData() + at);
}

// The "fmt " and "data" chunks of a RIFF WAVE file; every length is checked before it is read.
std::optional<WaveData> parseWave(const QByteArray& wave) {
    constexpr qsizetype kRiffHeader = 12;
    constexpr qsizetype kChunkHeader = 8;
    constexpr qsizetype kPcmFormatSize = 16;
    if (wave.size() < kRiffHeader || !wave.startsWith("RIFF") || wave.mid(8, 4) != "WAVE")
        return std::nullopt;
    WaveData data;
    bool haveFormat = false;
    qsizetype at = kRiffHeader;
    while (wave.size() - at >= kChunkHeader) {
        const QByteArray name = wave.mid(at, 4);
        const qsizetype size = read32(wave, at + 4);
        const qsizetype body = at + kChunkHeader;
        if (size > wave.size() - body) return std::nullopt;
        if (name == "fmt ") {
            constexpr std::uint16_t kPcm = 1;
            constexpr std::uint16_t kSampleBits = 16;
            if (size < kPcmFormatSize || read16(wave, body) != kPcm ||
                read16(wave, body + 14) != kSampleBits) {
                return std::nullopt;
            }
            data.channels = read16(wave, body + 2);
            data.rate = read32(wave, body + 4);
            haveFormat = true;
        } else if (name == "data") {
            if (!haveFormat) return std::nullopt;
            data.samples = wave.mid(body, size);
            break;
        }
        at = body + size + (size & 1);  // chunks are padded to even lengths
    }
    if (!haveFormat || data.channels == 0 || data.channels > kMaxChannels || data.rate == 0 ||
        data.rate > kMaxRate) {
        return std::nullopt;
    }
    return data;
}

// One channel at the speech rate: each output sample is the mean of the input samples of all
// channels over its span of time, which keeps what lies above half the speech rate from folding
// back into the sound.
std::vector<std::int16_t> toSpeechRate(const WaveData& data) {
    const qsizetype frameBytes = qsizetype(data.channels) * qsizetype(sizeof(std::int16_t));
    const std::uint64_t frames = std::uint64_t(data.samples.size() / frameBytes);
    const std::uint64_t outputs = frames * kSpeechRate / data.rate;
    std::vector<std::int16_t> speech;
    speech.reserve(outputs + kPauseSamples);
    for (std::uint64_t i = 0; i < outputs; ++i) {
        const std::uint64_t first = i * data.rate / kSpeechRate;
        const std::uint64_t end = std::max(first + 1, std::min(frames, (i + 1) * data.rate / kSpeechRate));
        std::int64_t sum = 0;
        for (std::uint64_t frame = first; frame < end; ++frame) {
            for (std::uint16_t channel = 0; channel < data.channels; ++channel) {
                const qsizetype at =
                    qsizetype(frame) * frameBytes + channel * qsizetype(sizeof(std::int16_t));
                sum += qFromLittleEndian<std::int16_t>(data.samples.constData() + at);
            }
        }
        speech.push_back(std::int16_t(sum / std::int64_t((end - first) * data.channels)));
    }
    return speech;
}

}  // namespace

LoopedSound LoopedSound::fromWave(const QByteArray& wave) {
    LoopedSound sound;
    const auto data = parseWave(wave);
    if (!data) return sound;
    sound.m_samples = toSpeechRate(*data);
    if (!sound.m_samples.empty()) sound.m_samples.resize(sound.m_samples.size() + kPauseSamples, 0);
    return sound;
}

void LoopedSound::fill(SpeechRoom room) {
    if (m_samples.empty()) {
        std::fill(room.begin(), room.end(), std::int16_t(0));
        return;
    }
    for (std::int16_t& sample : room) {
        sample = m_samples[m_next];
        m_next = (m_next + 1) % m_samples.size();
    }
}

}  // namespace kro::client
