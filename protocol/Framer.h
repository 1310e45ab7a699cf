#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "protocol/Bytes.h"
#include "protocol/MsgHead.h"

namespace kro {

// Which commands a reader knows and which record sizes it reads whatever the header says.
enum class FramerSide { Client, Server };

// One whole message inside the framer's buffer. The views stay valid until the next call of
// prepare() or feed().
struct Frame {
    Command command = Command::Alive;
    ByteView message;   // header, record and payloads: what a relay forwards
    ByteView record;
    ByteView payload1;  // "chat": the text; "multchat": the member list; "suclog": the directory
    ByteView payload2;  // "multchat": the text; "suclog": the online list
};

// Cuts a TCP byte stream into whole messages. Bytes go in as they arrive; a partial message waits
// for more. The server's reader skips a command it does not know together with the body its
// header announces; for the client an unknown command is an error. Impossible lengths are
// protocol errors: the reader cannot know where the next message starts, so the caller closes
// the connection. The buffer grows only with
// bytes that really arrived and is reused, so steady reading does not allocate.
class Framer {
public:
    enum class Result { NeedMore, Frame, Error };

    explicit Framer(FramerSide side);

    // Room for at least size more bytes at the end of the buffer, to read into; then commit().
    MutableBytes prepare(std::size_t size);
    void commit(std::size_t size);
    void feed(ByteView bytes);

    // The next whole message, if one has arrived. After Error the framer stays failed.
    Result next(Frame& frame);

    // Frees the buffer when it holds no unread bytes and has grown beyond keepBytes, so that a
    // connection that once took a large message does not keep its memory while idle.
    void releaseIdleBuffer(std::size_t keepBytes);

    const std::string& error() const { return m_error; }
    std::size_t buffered() const { return m_end - m_begin; }
    // Messages of unknown commands skipped so far.
    std::size_t skipped() const { return m_skipped; }

private:
    void consumeReturnedFrame();
    std::optional<Result> readOne(Frame& frame);
    std::optional<Result> skipUnknown(std::size_t length);
    Result fail(std::string reason);

    FramerSide m_side;
    Buffer m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_returned = 0;
    std::size_t m_skipped = 0;
    std::string m_error;
};

// A "suclog" text longer than this is a broken or hostile server, not a directory.
inline constexpr std::int32_t kMaxSucLogText = 64 * 1024 * 1024;

}  // namespace kro
