/*
 * Drives ScreenCaptureWindow with synthetic clicks over a desktop picture whose pixels encode
 * their own coordinates, so the chosen part can be checked pixel by pixel. Two left clicks mark
 * opposite corners, and the window then asks the prompter whether to send, accepting or rejecting
 * by the answer. AnsweringPrompter records each question and returns a fixed answer. The last test
 * covers ScreenShotFile's offered name and its JPEG writer.
 */
#include "client/windows/ScreenCaptureWindow.h"

#include <QImageReader>
#include <QtTest>

#include "ClientFixture.h"
#include "client/platform/ScreenShotFile.h"
#include "client/windows/ClientResources.h"

using namespace kro;
using namespace kro::client;
using namespace kro::test;

namespace {

// A desktop picture whose every pixel tells where it is.
QImage knownDesktop(QSize logical, qreal ratio) {
    // The size is in device pixels, logical size times ratio. Red is x mod 256, green is y mod 256
    // and blue is 40 per full 256 columns, so pixel (300, 20) is (44, 20, 40).
    QImage picture(logical * ratio, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 40));
    }
    // With the ratio set, the window can draw the picture at its logical size.
    picture.setDevicePixelRatio(ratio);
    return picture;
}

// Only the yes/no question is overridden; it records the text and returns answer.
class AnsweringPrompter : public ScriptedPrompter {
public:
    bool question(QWidget*, const QString& text) override {
        questions << text;
        return answer;
    }
    QStringList questions;
    bool answer = true;
};

}  // namespace

class ScreenCaptureWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { loadClientResources(); }

    void twoClicksChooseThePartInEitherDirection_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("first");
        QTest::addColumn<QPoint>("second");
        // Clicking the bottom-right corner first must give the same 50 by 50 part. At ratio 2 the
        // points stay logical, but the part has twice the pixels each way.
        QTest::newRow("top left first") << 1.0 << QPoint(10, 20) << QPoint(60, 70);
        QTest::newRow("bottom right first") << 1.0 << QPoint(60, 70) << QPoint(10, 20);
        QTest::newRow("high density screen") << 2.0 << QPoint(10, 20) << QPoint(60, 70);
    }

    void twoClicksChooseThePartInEitherDirection() {
        QFETCH(qreal, ratio);
        QFETCH(QPoint, first);
        QFETCH(QPoint, second);
        const QImage desktop = knownDesktop({200, 150}, ratio);
        AnsweringPrompter prompter;
        ScreenCaptureWindow capture(desktop, prompter);
        capture.show();
        QTest::mouseMove(&capture, first);
        QTest::mouseClick(&capture, Qt::LeftButton, {}, first);
        QTest::mouseClick(&capture, Qt::LeftButton, {}, second);
        // With the prompter answering yes, the second click ends the dialog Accepted after one
        // question.
        QCOMPARE(capture.result(), int(QDialog::Accepted));
        QCOMPARE(prompter.questions, QStringList{"Send this screen shot?"});
        // The expected part is the logical rectangle from (10, 20), 50 by 50, scaled to device
        // pixels. At ratio 2 it starts at (20, 40) and is 100 by 100.
        QImage expected = desktop.copy(QRect(QPoint(10, 20) * ratio, QSize(50, 50) * ratio));
        expected.setDevicePixelRatio(1);  // the part keeps the screen's own pixels
        QCOMPARE(capture.selection().size(), QSize(50, 50) * ratio);
        // Both images are converted to one format, so only pixel values are compared.
        QCOMPARE(capture.selection().convertToFormat(QImage::Format_RGB32),
                 expected.convertToFormat(QImage::Format_RGB32));
    }

    void aRightClickStartsOverThenCancelsAndAnEmptyPartIsRefused() {
        AnsweringPrompter prompter;
        ScreenCaptureWindow capture(knownDesktop({200, 150}, 1), prompter);
        capture.show();
        QTest::mouseClick(&capture, Qt::LeftButton, {}, QPoint(30, 30));
        QTest::mouseClick(&capture, Qt::LeftButton, {}, QPoint(30, 90));  // no width: no picture
        // A part without width never reaches the prompter, and the window stays open.
        QVERIFY(prompter.questions.isEmpty());
        QVERIFY(capture.isVisible());
        // The first right click only clears the pending rectangle.
        QTest::mouseClick(&capture, Qt::RightButton, {}, QPoint(40, 40));
        QVERIFY(capture.isVisible());  // only the rectangle went
        // A second right click, with nothing chosen, rejects the dialog without asking.
        QTest::mouseClick(&capture, Qt::RightButton, {}, QPoint(40, 40));
        QCOMPARE(capture.result(), int(QDialog::Rejected));
        QVERIFY(prompter.questions.isEmpty());

        // The same prompter now answers no, so a finished part that is declined also ends
        // Rejected.
        ScreenCaptureWindow declined(knownDesktop({200, 150}, 1), prompter);
        prompter.answer = false;
        declined.show();
        QTest::mouseClick(&declined, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(&declined, Qt::LeftButton, {}, QPoint(25, 25));
        QCOMPARE(declined.result(), int(QDialog::Rejected));
    }

    void theNameHasItsMinuteAndThePictureIsAJpegOfItsSize() {
        // The name is the user id, then year, month, day, hour and minute as twelve zero-padded
        // digits, then ScreenShot.jpg.
        QCOMPARE(ScreenShotFile::offeredName("u01", QDateTime({2006, 1, 5}, {9, 7})),
                 QStringLiteral("u01200601050907ScreenShot.jpg"));
        // Without padding, month 1 with day 15 and month 11 with day 5 would both write 1115; the
        // names must differ.
        QVERIFY(ScreenShotFile::offeredName("u01", QDateTime({2006, 1, 15}, {9, 7})) !=
                ScreenShotFile::offeredName("u01", QDateTime({2006, 11, 5}, {9, 7})));
        QTemporaryDir dir;
        const QString path = dir.filePath("shot.jpg");
        // Writes a 120 by 80 coordinate picture, so a pixel's colour tells where it came from.
        QVERIFY(ScreenShotFile::writeJpeg(knownDesktop({120, 80}, 1), path));
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage read = reader.read();
        QCOMPARE(read.size(), QSize(120, 80));
        // Pixel (100, 60) had red 100 and green 60 in the source; a margin of 12 allows for JPEG
        // loss.
        const QColor corner = read.pixelColor(100, 60);
        QVERIFY(qAbs(corner.red() - 100) < 12 && qAbs(corner.green() - 60) < 12);
        // A null image is refused and reported as false.
        QVERIFY(!ScreenShotFile::writeJpeg(QImage(), dir.filePath("none.jpg")));
    }
};

QTEST_MAIN(ScreenCaptureWindowTest)
#include "ScreenCaptureWindowTest.moc"
