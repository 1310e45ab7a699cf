/*
 * Benchmarks the protocol layer: cutting a chat stream into frames, building chat records, a round
 * trip through the text cipher, key derivation, and writing and parsing directory text for 10,000
 * entries. Every input is built outside the timed loop. Items and bytes are reported as counters,
 * so results read as frames, messages or entries per second.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "protocol/ConversationRecords.h"
#include "protocol/DirectoryText.h"
#include "protocol/Framer.h"
#include "protocol/TextCipher.h"
#include "protocol/WireSettings.h"
#include "protocol/WireTexts.h"

namespace {

using namespace kro;

// Concatenates count copies of one built chat record, giving a stream of identical whole messages.
Buffer chatStream(std::size_t count) {
    const ChatMsg msg{"alice", "Alice", "bob", "Bob", {"clBlack", "Arial", 10}, "2006-12-31 23:59:59"};
    const Buffer one = buildChat(msg, "a typical short message /p01 with an emoticon");
    Buffer stream;
    for (std::size_t i = 0; i < count; ++i) stream.insert(stream.end(), one.begin(), one.end());
    return stream;
}

// Reads a stream of chat messages as a server connection would: socket-sized chunks into the
// framer's own buffer, every whole message taken out.
void BM_FramerChatStream(benchmark::State& state) {
    constexpr std::size_t kMessages = 10000;
    constexpr std::size_t kChunk = 16 * 1024;
    const Buffer stream = chatStream(kMessages);
    Framer framer(FramerSide::Server);
    std::size_t frames = 0;
    for (auto _ : state) {
        // Feeds the stream in 16 KiB slices; the last slice is shortened by min to the bytes that
        // remain.
        for (std::size_t at = 0; at < stream.size(); at += kChunk) {
            const std::size_t size = std::min(kChunk, stream.size() - at);
            // Each slice is copied into the room that prepare returns and handed over with commit;
            // next is then called until it stops returning a frame.
            auto room = framer.prepare(size);
            std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), size, room.begin());
            framer.commit(size);
            Frame frame;
            while (framer.next(frame) == Framer::Result::Frame) {
                benchmark::DoNotOptimize(frame.payload1.data());
                ++frames;
            }
        }
    }
    // frames adds up over all iterations, so the items counter is the total number of frames taken
    // out.
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    state.SetBytesProcessed(static_cast<std::int64_t>(stream.size() * state.iterations()));
}
BENCHMARK(BM_FramerChatStream);

void BM_BuildChat(benchmark::State& state) {
    const ChatMsg msg{"alice", "Alice", "bob", "Bob", {"clBlack", "Arial", 10}, "2006-12-31 23:59:59"};
    // A 200-character body, the same on every iteration.
    const std::string text(200, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(buildChat(msg, text));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildChat);

void BM_EncryptDecrypt200(benchmark::State& state) {
    const TextCipher cipher{kDefaultCipherPassPhrase};
    const std::string text(200, 'm');
    for (auto _ : state) {
        // The same cipher object both encrypts and decrypts, so each iteration measures one full
        // round trip.
        const std::string cipherText = cipher.EncryptText(text);
        benchmark::DoNotOptimize(cipher.DecryptText(cipherText));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncryptDecrypt200);

void BM_DeriveCipherKey(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(deriveCipherKey(kDefaultCipherPassPhrase));
}
BENCHMARK(BM_DeriveCipherKey);

void BM_BuildDirectoryText10k(benchmark::State& state) {
    std::vector<DirectoryEntry> entries(10000);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Every entry is the same except for the two user-id fields.
        entries[i] = {"user" + std::to_string(i),
                      "user" + std::to_string(i),
                      "First",
                      "Last",
                      "3",
                      "Sales",
                      "Male",
                      "Engineer",
                      "user@example.com",
                      "Road 1",
                      "12345",
                      "555",
                      "555",
                      "State",
                      "City",
                      "",
                      "",
                      "False",
                      ""};
    }
    for (auto _ : state) benchmark::DoNotOptimize(buildDirectoryText(entries));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(BM_BuildDirectoryText10k);

void BM_ParseDirectoryText10k(benchmark::State& state) {
    std::vector<DirectoryEntry> entries(
        10000, DirectoryEntry{"user", "user", "3", "Sales", "False", {"First", "Last"}});
    // The text is built once, so only parsing is timed.
    const std::string text = buildDirectoryText(entries);
    for (auto _ : state) benchmark::DoNotOptimize(parseDirectoryText(text));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(BM_ParseDirectoryText10k);

}  // namespace
