/*
 * Checks the camera layer with GoogleTest. The synthetic camera's pictures depend only on size and
 * number, and from one picture to the next they change only in a block band and a bottom-left
 * number strip. A running synthetic camera delivers its numbered pictures in order, on the thread
 * that started it, and delivers nothing after stop. For the Qt camera the tests check that a
 * missing device fails with its path in the reason, which offered format is picked, and how a
 * picture is cut around its middle and converted. Thread tests create, start, stop and destroy the
 * camera on one worker thread, and a mutex-guarded recorder collects the deliveries.
 */
#include "client/platform/SyntheticCamera.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <mutex>

#include "client/platform/QtCamera.h"

namespace kro::client {
namespace {

using namespace std::chrono_literals;

TEST(SyntheticCameraTest, EachPictureIsAFunctionOfSizeAndNumber) {
    for (const QSize size : {QSize(160, 120), QSize(352, 288), QSize(32, 24)}) {
        const QImage picture = SyntheticCamera::testPicture(size, 5);
        EXPECT_EQ(picture.size(), size);
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        // Two calls with the same size and number give equal images, while the next number gives a
        // different one.
        EXPECT_EQ(picture, SyntheticCamera::testPicture(size, 5));
        EXPECT_NE(picture, SyntheticCamera::testPicture(size, 6));
    }
}

// From one picture to the next only the block and the number change.
TEST(SyntheticCameraTest, OnlyTheBlockAndTheNumberMove) {
    const QSize size(160, 120);
    const QImage first = SyntheticCamera::testPicture(size, 10);
    const QImage next = SyntheticCamera::testPicture(size, 11);
    int blockRows = 0;
    int numberRows = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (first.pixel(x, y) == next.pixel(x, y)) continue;
            // For 160x120 the block rows are 30 to 59, and the number strip is rows 99 to 119 in
            // the left 51 columns; a differing pixel anywhere else fails.
            const bool inBlockRows = y >= size.height() / 4 && y < size.height() / 2;
            const bool inNumberStrip = y >= size.height() - 7 * 3 && x < 4 * 4 * 3 + 3;
            EXPECT_TRUE(inBlockRows || inNumberStrip) << x << "," << y;
            // Both counters count differing pixels, not rows, and each must end above zero so that
            // both areas really change.
            blockRows += inBlockRows;
            numberRows += inNumberStrip;
        }
    }
    EXPECT_GT(blockRows, 0);
    EXPECT_GT(numberRows, 0);
}

// What a camera delivered, from whichever thread it delivers on.
class Delivered {
public:
    // Runs on the camera's thread; the lock keeps the three vectors the same length, and the
    // notify wakes waitFor.
    void add(const QImage& picture, Camera::Clock::time_point takenAt) {
        const std::lock_guard lock(m_mutex);
        pictures.push_back(picture);
        times.push_back(takenAt);
        threads.push_back(QThread::currentThread());
        m_changed.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // Returns false if fewer than count pictures arrive within ten seconds; the predicate also
        // absorbs spurious wakeups.
        return m_changed.wait_for(lock, 10s, [&] { return pictures.size() >= count; });
    }
    std::size_t count() {
        const std::lock_guard lock(m_mutex);
        return pictures.size();
    }

    // The test reads these directly only after the camera is stopped and destroyed, when no more
    // adds can run.
    std::vector<QImage> pictures;
    std::vector<Camera::Clock::time_point> times;
    std::vector<QThread*> threads;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

class CameraThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    void TearDown() override {
        // A QObject can only be moved from the thread it lives on, so the move back runs on the
        // worker before the thread is quit and joined.
        onThread([this] { m_context.moveToThread(QCoreApplication::instance()->thread()); });
        m_thread.quit();
        m_thread.wait();
    }
    void onThread(const std::function<void()>& work) {
        // Blocks the caller until work has finished on the worker; calling it from the worker
        // itself would deadlock.
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;
};

TEST_F(CameraThreadTest, TheSyntheticCameraDeliversItsPicturesInOrderOnItsThread) {
    std::unique_ptr<SyntheticCamera> camera;
    Delivered delivered;
    const Camera::Settings settings{{}, {176, 144}, 15};
    bool started = false;
    onThread([&] {
        // Creating, starting, stopping and destroying all happen on the worker, so every delivery
        // must record that thread.
        camera = std::make_unique<SyntheticCamera>();
        started = camera->start(
            settings, [&](const QImage& p, Camera::Clock::time_point t) { delivered.add(p, t); }, {});
    });
    ASSERT_TRUE(started);
    ASSERT_TRUE(delivered.waitFor(5));
    onThread([&] { camera->stop(); });
    const std::size_t atStop = delivered.count();
    // Waits 300 ms to show that no picture arrives once stop has returned.
    QThread::msleep(300);
    EXPECT_EQ(delivered.count(), atStop) << "nothing after stop";
    onThread([&] { camera.reset(); });

    for (std::size_t i = 0; i < 5; ++i) {
        // Numbering starts at zero: the i-th delivered picture equals the test picture numbered i.
        EXPECT_EQ(delivered.pictures[i], SyntheticCamera::testPicture({176, 144}, int(i))) << i;
        EXPECT_EQ(delivered.threads[i], &m_thread);
        if (i > 0) {
            EXPECT_GT(delivered.times[i], delivered.times[i - 1]);
        }
    }
    // At 15 per second, four intervals take about 4 x 66 ms = 264 ms; half of that, 132 ms, is the
    // lower bound.
    EXPECT_GE(delivered.times[4] - delivered.times[0], 4 * 66ms / 2) << "not faster than asked";
}

TEST(QtCameraTest, AnAbsentCameraIsNamedInTheFailure) {
    QtCamera camera;
    QStringList failures;
    const Camera::Settings settings{"/dev/kro-no-such-camera", {160, 120}, 15};
    // Start must fail and report exactly one reason, and that reason must contain the device path.
    EXPECT_FALSE(camera.start(
        settings, [](const QImage&, Camera::Clock::time_point) {},
        [&](const QString& reason) { failures << reason; }));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains("/dev/kro-no-such-camera")) << failures[0].toStdString();
}

struct FormatCase {
    const char* name;
    QList<QtCamera::FormatOffer> offers;
    // Index into offers of the expected choice, or -1 when nothing can be chosen.
    qsizetype chosen;
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class CameraFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CameraFormatTest, ChoosesTheCheapestThatServes) {
    // Every case asks for 160x120 at 15 per second.
    EXPECT_EQ(QtCamera::preferredFormat(GetParam().offers, {160, 120}, 15), GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraFormatTest,
    ::testing::Values(
        FormatCase{"none", {}, -1},
        FormatCase{"smallest_that_covers",
                   {{{1280, 720}, 30}, {{320, 240}, 30}, {{640, 480}, 30}, {{160, 90}, 30}},
                   1},
        FormatCase{"exact_size", {{{640, 480}, 30}, {{160, 120}, 30}}, 1},
        FormatCase{"largest_when_none_covers", {{{80, 60}, 30}, {{128, 96}, 30}}, 1},
        FormatCase{"fast_enough_before_small", {{{320, 240}, 7.5f}, {{640, 480}, 30}}, 1},
        FormatCase{"uncompressed_at_equal_size", {{{320, 240}, 30, true}, {{320, 240}, 30, false}}, 1},
        FormatCase{"compressed_when_smaller", {{{640, 480}, 30, false}, {{320, 240}, 30, true}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A 4:3 picture asked for at 16:9 loses equal bands at top and bottom.
TEST(QtCameraTest, APictureIsCutToTheWantedShapeAroundItsMiddle) {
    QImage picture(320, 240, QImage::Format_RGB888);
    picture.fill(Qt::green);
    // Cutting 320x240 to 16:9 keeps 180 rows, which removes exactly these 30 red rows at the top
    // and 30 blue rows at the bottom.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 320; ++x) {
            picture.setPixelColor(x, y, Qt::red);
            picture.setPixelColor(x, 239 - y, Qt::blue);
        }
    }
    const QImage fitted = QtCamera::fitted(picture, {160, 90});
    ASSERT_EQ(fitted.size(), QSize(160, 90));
    EXPECT_EQ(fitted.format(), QImage::Format_RGB32);
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 160; ++x) ASSERT_EQ(fitted.pixel(x, y), qRgb(0, 255, 0)) << x << "," << y;
    }
    // At the source's own size only the RGB32 conversion happens, and a null image stays null.
    EXPECT_EQ(QtCamera::fitted(picture, {320, 240}), picture.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(QtCamera::fitted(QImage(), {160, 120}).isNull());
}

}  // namespace
}  // namespace kro::client
