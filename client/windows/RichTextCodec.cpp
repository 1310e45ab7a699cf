/*
 * Converts between wire text with "/pNN" codes and documents with emoticon pictures.
 * encodeOutgoing walks the send box's blocks and fragments and writes a code for each picture
 * whose name emoticonOf recognises; showText scans received text for codes and puts pictures in
 * their place through insertPicture. A picture counts as an emoticon only by the resource name
 * that emoticonResource gives it, so both directions rest on that naming.
 */
#include "client/windows/RichTextCodec.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>


namespace kro::client {
namespace {

const QString kPrefix = QStringLiteral(":/emoticons/p");
constexpr int kPictureSize = 20;

// codeOf(7) gives "/p07".
QString codeOf(int index) { return QStringLiteral("/p%1").arg(index, 2, 10, QLatin1Char('0')); }

// The code at position at ("/p" and two digits up to the highest one shown), or nothing.
std::optional<int> codeAt(const QString& text, qsizetype at, int highest) {
    // Needs "/p" and two digits: "/p5x" is no code, and "/p123" reads 12 and leaves "3" as text.
    if (at + 4 > text.size() || !text[at + 2].isDigit() || !text[at + 3].isDigit()) return std::nullopt;
    const int value = text.mid(at + 2, 2).toInt();
    // With highest 59, "/p60" gives nothing and stays text.
    return value <= highest ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

// emoticonResource(7) gives ":/emoticons/p07.svg".
QString RichTextCodec::emoticonResource(int index) { return kPrefix + QStringLiteral("%1.svg").arg(index, 2, 10, QLatin1Char('0')); }

std::optional<int> RichTextCodec::emoticonOf(const QTextCharFormat& format) {
    if (!format.isImageFormat()) return std::nullopt;
    const QString name = format.toImageFormat().name();
    if (!name.startsWith(kPrefix)) return std::nullopt;
    bool number = false;
    const int index = name.mid(kPrefix.size(), 2).toInt(&number);
    // The notice picture (60) is no emoticon here, so encodeOutgoing drops it like any other
    // picture.
    return number && index < kEmoticons ? std::optional<int>(index) : std::nullopt;
}

void RichTextCodec::insertPicture(QTextCursor& cursor, int index) {
    QTextImageFormat picture;
    picture.setName(emoticonResource(index));
    picture.setWidth(kPictureSize);
    picture.setHeight(kPictureSize);
    cursor.insertImage(picture);
}

QString RichTextCodec::encodeOutgoing(const QTextDocument& sendBox) {
    QString wire;
    for (QTextBlock block = sendBox.begin(); block.isValid(); block = block.next()) {
        // Blocks are joined with CR LF; the last one gets none.
        if (block != sendBox.begin()) wire += QStringLiteral("\r\n");
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            if (const auto index = emoticonOf(piece.charFormat())) {
                // One fragment may hold several pictures in a row.
                for (qsizetype i = 0; i < piece.length(); ++i) wire += codeOf(*index);
            } else if (!piece.charFormat().isImageFormat()) {
                wire += piece.text();
            }
        }
    }
    return wire;
}

void RichTextCodec::showText(QTextDocument& receivedBox, const QString& text, const QTextCharFormat& font,
                             bool noticeIcon) {
    const int highest = noticeIcon ? kNoticeIcon : kEmoticons - 1;
    QString shown = text;
    // CR LF becomes LF, so no carriage return is left in the shown text.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor(&receivedBox);
    cursor.movePosition(QTextCursor::End);
    qsizetype from = 0;
    for (qsizetype at = shown.indexOf(QStringLiteral("/p")); at >= 0; at = shown.indexOf(QStringLiteral("/p"), at)) {
        const auto index = codeAt(shown, at, highest);
        if (!index) {
            // Only "/p" is skipped, so in "/p/p05" the second code is still found.
            at += 2;
            continue;
        }
        // The text before the code takes the font; the picture does not.
        cursor.insertText(shown.mid(from, at - from), font);
        insertPicture(cursor, *index);
        at += 4;
        from = at;
    }
    cursor.insertText(shown.mid(from), font);
    // Ends the message's block, so the next one starts on a new line.
    cursor.insertBlock();
}

}  // namespace kro::client
