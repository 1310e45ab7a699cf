// Writes a starting corpus for each fuzzer: well-formed messages, datagrams and texts, so that
// the fuzzers begin from the protocol's real shapes.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "protocol/ConversationRecords.h"
#include "protocol/DirectoryText.h"
#include "protocol/SessionRecords.h"
#include "protocol/TextCipher.h"
#include "protocol/UdpRecords.h"
#include "protocol/VideoPieces.h"
#include "protocol/WireSettings.h"
#include "protocol/WireTexts.h"

namespace {

namespace fs = std::filesystem;
using namespace kro;

// A fixed braced call id, reused as the multichat id, the stored file name and the call id in the
// seeds.
const char* const kCallId = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

// Creates the directory and writes one seed file. With chunkPrefix, a leading byte 7 is written
// first. runFramer reads that byte as the chunk size, 1 + 7 % 64 = 8 bytes per feed.
void write(const fs::path& dir, const std::string& name, ByteView bytes, bool chunkPrefix) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    if (chunkPrefix) out.put(static_cast<char>(7));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Concatenates messages so one seed holds a whole session of frames back to back.
Buffer join(std::initializer_list<Buffer> parts) {
    Buffer all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

ChatMsg chat() {
    return {
        "alice", "Alice", "bob", "Bob", {"clRed", "Arial", 10, true, false, false}, currentDateTimeText()};
}

}  // namespace

// Takes the corpus root as its only argument and returns 2 when the argument count is wrong.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds CORPUS_ROOT\n";
        return 2;
    }
    const fs::path root = argv[1];
    // Uses the same pass phrase as the cipher fuzzer, so the encrypted password and the cipher
    // seed are what the fuzzers decrypt.
    const TextCipher cipher{kDefaultCipherPassPhrase};

    // Messages a client sends, for the server-side framer fuzzer. The chat text, the member list
    // "bob\r\ncarol\r\n" and the multichat text travel as payloads after their records.
    const Buffer fromClient =
        join({buildLogin({"alice", cipher.EncryptText("secret"), 0}), buildAlive(),
              buildStatus({"alice", "Online"}), buildChat(chat(), "hello /p01"),
              buildMultChat({kCallId, "alice", "Alice"}, "bob\r\ncarol\r\n", "hi"),
              buildFileSend({"alice", "Alice", "bob", "Bob", "note", "", "a.txt", kCallId}),
              buildChgPass({"alice", "new"}), buildChgInfo({"alice", "Alice"})});
    write(root / "fuzz_framer_server", "session", fromClient, true);

    const DirectoryEntry entry{"alice", "alice", "1", "Sales", "False", {"Alice", "Smith"}};
    // Messages a server sends, for the client-side framer. Several records are built from
    // defaults, so empty fields appear in the corpus too.
    const Buffer fromServer =
        join({buildSucLog({"Alice", "127.0.0.1", "", 7412, 7416, 7418, "11111111"},
                          buildDirectoryText(std::span(&entry, 1)), "alice\tOffline\r\n"),
              buildStatus({"bob", "Away"}), buildChat(chat(), "hi"),
              buildMultChat({kCallId, "bob", "Bob"}, "alice\r\n", "x"), buildFileSend({}),
              buildFailLog({"invalid password"}), buildKikOut({"faillog"}), buildChgPass({}),
              buildChgInfo({}), buildAvInvite({kCallId, "bob"})});
    write(root / "fuzz_framer_client", "session", fromServer, true);

    VideoCutter cutter;
    Buffer datagrams;
    // Each datagram gets the length byte fuzz_udp_datagrams reads, in four-byte units rounded up.
    // It is then zero-padded to a multiple of four, so the next length byte sits where the fuzzer
    // looks for it. For example, a 30-byte datagram gets length byte 8 and 2 padding bytes, 32
    // bytes in all.
    const auto addDatagram = [&datagrams](const Buffer& d) {
        datagrams.push_back(static_cast<std::byte>((d.size() + 3) / 4));
        datagrams.insert(datagrams.end(), d.begin(), d.end());
        datagrams.resize(datagrams.size() + (4 - d.size() % 4) % 4);
    };
    addDatagram(buildProbe({"127.0.0.1"}));
    addDatagram(buildAvInvite({kCallId, "alice", "Alice", "127.0.0.1:1974;"}));
    addDatagram(buildAudio(kCallId, Buffer(60)));
    // A 1000-byte picture cut into video pieces, so the joiner meets a complete sequence of pieces
    // for one picture.
    for (const auto& piece : cutter.cut(kCallId, 176, 144, Buffer(1000, std::byte{3}))) addDatagram(piece);
    write(root / "fuzz_udp_datagrams", "call", datagrams, false);

    const std::string cipherText = cipher.EncryptText("a message to decipher");
    write(root / "fuzz_text_cipher", "cipher", asBytes(cipherText), false);

    // Directory text followed by an online-list line, so one seed exercises both parsers.
    const std::string texts = buildDirectoryText(std::span(&entry, 1)) + "bob\tBusy\r\n";
    write(root / "fuzz_wire_texts", "directory", asBytes(texts), false);
    write(root / "fuzz_wire_texts", "addresses", asBytes("192.168.1.20:1974;10.0.0.5:1974;"), false);
    write(root / "fuzz_wire_texts", "color", asBytes("$00FF8000"), false);
    write(root / "fuzz_wire_texts", "time", asBytes("2006-12-31 23:59:59"), false);
    return 0;
}
