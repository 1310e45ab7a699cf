#pragma once

#include <QString>
#include <QTextCharFormat>

#include <optional>

class QTextCursor;
class QTextDocument;

namespace kro {
class TextCipher;
}  // namespace kro

namespace kro::client {

// Rich text and emoticons. On the wire a message is plain text with the code "/p00" to "/p59"
// where an emoticon picture stood ("/p60" marks the client's own notice lines); in the boxes the
// codes are pictures and the font applies to the whole message.
class RichTextCodec {
public:
    static constexpr int kEmoticons = 60;
    static constexpr int kNoticeIcon = 60;

    static QString emoticonResource(int index);
    // The emoticon a picture stands for, or nothing for any other picture.
    static std::optional<int> emoticonOf(const QTextCharFormat& format);

    // Puts the picture of an emoticon (or the notice icon) at the cursor, the cursor behind it.
    static void insertPicture(QTextCursor& cursor, int index);

    // The send box as wire text: every emoticon becomes its code at its place, lines end with CR LF,
    // other pictures disappear; enciphered when a cipher is given.
    static QString encodeOutgoing(const QTextDocument& sendBox, const TextCipher* cipher = nullptr);

    // Appends a line of wire text to a received box: codes from 00 to 59 become pictures, and 60 too
    // where notice lines are shown (conversation windows, not the history); anything else stays text
    // (nothing in a message is ever read as markup). A message body is deciphered first when a cipher
    // is given; a text that does not decipher is shown as it came.
    static void showText(QTextDocument& receivedBox, const QString& text, const QTextCharFormat& font,
                         bool body = false, const TextCipher* cipher = nullptr, bool noticeIcon = true);
};
}  // namespace kro::client
