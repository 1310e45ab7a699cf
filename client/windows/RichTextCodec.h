#pragma once

#include <QString>
#include <QTextCharFormat>

#include <optional>

class QTextCursor;
class QTextDocument;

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
    // other pictures disappear.
    static QString encodeOutgoing(const QTextDocument& sendBox);

    // Appends a line of wire text to a received box: codes from 00 to 59 become pictures, and 60 too
    // where notice lines are shown (conversation windows, not the history); anything else stays text
    // (nothing in a message is ever read as markup).
    static void showText(QTextDocument& receivedBox, const QString& text, const QTextCharFormat& font,
                         bool noticeIcon = true);
};
}  // namespace kro::client
