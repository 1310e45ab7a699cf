/*
 * Checks RichTextCodec in both directions: showText turns wire text into a document in which
 * two-digit /p codes become pictures, and encodeOutgoing turns a send box back into wire text. The
 * describe helper flattens a received document into one string, with pictures as [NN] and blocks
 * joined by |, so each data row compares a single string. The picker tests connect
 * EmoticonPicker's picked signal to insertPicture. They also render each button with and without
 * its icon under the skin, to check that the picture fills its area.
 */
#include "client/windows/RichTextCodec.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QToolButton>
#include <QtTest>

#include "client/windows/EmoticonPicker.h"
#include "client/windows/ClientResources.h"
#include "ui/Skin.h"

using namespace kro;
using namespace kro::client;

namespace {

// What a received box holds, written back as text: pictures as [NN], paragraphs joined by |.
QString describe(const QTextDocument& document) {
    QStringList blocks;
    // Every block adds one entry, even an empty one, so the empty last block that follows
    // showText's line end shows as a trailing |.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment piece = it.fragment();
            if (piece.charFormat().isImageFormat()) {
                // The picture's number is the two characters starting six from the end of the
                // image name.
                const QString name = piece.charFormat().toImageFormat().name();
                // Adjacent pictures with equal formats can share one fragment, so the number is
                // repeated once per character of the fragment's length.
                for (qsizetype i = 0; i < piece.length(); ++i) line += '[' + name.mid(name.size() - 6, 2) + ']';
            } else {
                line += piece.text();
            }
        }
        // Plain text fragments are appended as they are, so literal codes and markup come back
        // unchanged.
        blocks << line;
    }
    return blocks.join('|');
}

// The image has scale times the widget's size in pixels, and its device pixel ratio lets the
// widget paint at logical size. The transparent fill makes pixels the widget leaves alone equal in
// both renders.
QImage renderAt(QWidget& widget, double scale) {
    QImage image(widget.size() * scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// The share of an area's pixels that the picture changed.
double changedShare(const QImage& face, const QImage& bare, const QRect& area) {
    // QRect's bottom() and right() are inclusive, so the loops visit exactly width times height
    // pixels. The area must lie inside both images.
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) changed += face.pixel(x, y) != bare.pixel(x, y);
    }
    // The result is a fraction from 0 to 1. For example, 30 changed pixels in a 10 by 10 area give
    // 0.3.
    return double(changed) / (area.width() * area.height());
}

}  // namespace

class RichTextCodecTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before any test slot.
    void initTestCase() { loadClientResources(); }

    // Codes /p00 to /p60 become pictures. Higher or negative numbers, a single digit, a bare /p
    // and words such as /path stay literal, and \r\n starts a new block.
    void showText_data() {
        QTest::addColumn<QString>("wire");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter emoticon letter") << "a/p05b" << "a[05]b|";
        QTest::newRow("emoticon at start") << "/p00 hello" << "[00] hello|";
        QTest::newRow("emoticon at end") << "bye /p59" << "bye [59]|";
        QTest::newRow("two side by side") << "/p12/p34" << "[12][34]|";
        QTest::newRow("notice icon") << "/p60 signed out" << "[60] signed out|";
        QTest::newRow("codes outside the table") << "/p61 /p75 /p-1 /path" << "/p61 /p75 /p-1 /path|";
        QTest::newRow("one digit") << "/p5" << "/p5|";
        QTest::newRow("ends with /p") << "see /p" << "see /p|";
        QTest::newRow("crlf lines") << "one\r\ntwo /p01" << "one|two [01]|";
        // Markup is never interpreted: angle brackets and entities arrive as plain characters.
        QTest::newRow("markup stays text") << "<b>bold</b> <img src=x> &amp;" << "<b>bold</b> <img src=x> &amp;|";
    }

    void showText() {
        QFETCH(QString, wire);
        QFETCH(QString, shown);
        QTextDocument box;
        // An empty character format is passed as the base format of the inserted text.
        RichTextCodec::showText(box, wire, QTextCharFormat());
        QCOMPARE(describe(box), shown);
    }

    // Each row must survive a round trip: showText, copy into a send box, then encodeOutgoing
    // gives the same wire text back.
    void encodeOutgoing_data() {
        QTest::addColumn<QString>("wire");
        QTest::newRow("letter emoticon letter") << "a/p05b";
        QTest::newRow("only an emoticon") << "/p07";
        QTest::newRow("two side by side") << "/p12/p34";
        QTest::newRow("lines") << "first /p00\r\nsecond";
        // /p75 stays text on the way in, so it must leave as the same characters and not as a
        // picture.
        QTest::newRow("text that looks like a code") << "/path to /p75";
    }

    // The send box as a user fills it (text and pictures) gives back the wire text.
    void encodeOutgoing() {
        QFETCH(QString, wire);
        QTextDocument received;
        RichTextCodec::showText(received, wire, QTextCharFormat());
        QTextDocument sendBox;
        QTextCursor cursor(&sendBox);
        // Inserting a fragment copies the image formats along with the text, as pasting received
        // text would.
        cursor.insertFragment(QTextDocumentFragment(&received));
        QTextCursor last(&sendBox);
        last.movePosition(QTextCursor::End);
        last.deletePreviousChar();  // the line end showText adds
        QCOMPARE(RichTextCodec::encodeOutgoing(sendBox), wire);
    }

    // The button named face5 must be encoded as /p05, in the two-digit form, between the letters
    // typed before and after it.
    void thePickerPutsTheChosenEmoticonIntoTheBox() {
        auto* picker = new EmoticonPicker;
        QTextDocument sendBox;
        QTextCursor cursor(&sendBox);
        cursor.insertText("a");
        // The lambda holds the cursor by reference, which is valid because the picker only emits
        // while this test runs.
        connect(picker, &EmoticonPicker::picked, this, [&cursor](int index) { RichTextCodec::insertPicture(cursor, index); });
        // The picker must offer exactly 60 buttons.
        QCOMPARE(picker->findChildren<QToolButton*>().size(), 60);
        picker->findChild<QToolButton*>("face5")->click();
        cursor.insertText("b");
        QCOMPARE(RichTextCodec::encodeOutgoing(sendBox), QStringLiteral("a/p05b"));
    }

    // The skin's button padding once squeezed every picture to nothing.
    void thePickerShowsEveryPictureWithTheSkin_data() {
        // Each row renders at a different device pixel ratio, so the check covers high-density
        // screens too.
        QTest::addColumn<double>("scale");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }

    void thePickerShowsEveryPictureWithTheSkin() {
        QFETCH(double, scale);
        // The skin is applied to the whole application, so its style sheet is cleared again at the
        // end.
        applySkin(*qApp);
        EmoticonPicker picker;
        picker.show();
        for (QToolButton* button : picker.findChildren<QToolButton*>()) {
            // Each button is rendered with its icon, then without it, and the icon is then put
            // back.
            const QImage face = renderAt(*button, scale);
            const QIcon picture = button->icon();
            button->setIcon(QIcon());
            const QImage bare = renderAt(*button, scale);
            button->setIcon(picture);
            const QSize size = button->iconSize() * scale;
            // The icon is taken to be centred: its size in device pixels, placed in the middle of
            // the render.
            const QRect pictureArea(QPoint((face.width() - size.width()) / 2, (face.height() - size.height()) / 2),
                                    size);
            // More than 30% of that area must differ, so a squeezed or missing picture fails and
            // names its button.
            QVERIFY2(changedShare(face, bare, pictureArea) > 0.3, qPrintable(button->objectName()));
        }
        // Clearing the style sheet keeps the skin from leaking into the other row or later tests.
        qApp->setStyleSheet(QString());
    }

    // A picture with a foreign image name and the notice icon both vanish from the wire text,
    // leaving only x and y.
    void otherPicturesAndTheNoticeIconAreNotSent() {
        QTextDocument sendBox;
        QTextCursor cursor(&sendBox);
        cursor.insertText("x");
        QTextImageFormat foreign;
        foreign.setName(":/images/client.svg");
        cursor.insertImage(foreign);
        RichTextCodec::insertPicture(cursor, RichTextCodec::kNoticeIcon);
        cursor.insertText("y");
        QCOMPARE(RichTextCodec::encodeOutgoing(sendBox), QStringLiteral("xy"));
    }
};

// Creates the application object the widgets need and runs every slot. The moc include supplies
// the Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(RichTextCodecTest)
#include "RichTextCodecTest.moc"
