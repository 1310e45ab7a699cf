/*
 * Table tests for ReceivedFileName, which reduces a name offered by a peer to a plain file name,
 * and for TransferProgress's speed, time-left and clock texts. The name rows show that path parts
 * are dropped for either slash. Dot-only and trailing-slash names become empty, line breaks, tabs
 * and the U+202E override are removed, outer spaces are trimmed, and non-Latin names are kept.
 */
#include <gtest/gtest.h>

#include "client/core/ReceivedFileName.h"
#include "client/core/TransferProgress.h"

namespace kro::client {
namespace {

// Each row pairs a name as offered with the name safeName must return.
struct NameCase {
    const char* offered;
    const char* safe;
};

class ReceivedFileNameTest : public testing::TestWithParam<NameCase> {};

// Both strings are read as UTF-8, so the non-Latin row compares real characters.
TEST_P(ReceivedFileNameTest, KeepsOnlyAPlainName) {
    EXPECT_EQ(ReceivedFileName::safeName(QString::fromUtf8(GetParam().offered)), QString::fromUtf8(GetParam().safe));
}

INSTANTIATE_TEST_SUITE_P(
    HostileNames, ReceivedFileNameTest,
    testing::Values(NameCase{"report.pdf", "report.pdf"}, NameCase{"../../.bashrc", ".bashrc"},
                    NameCase{"/etc/passwd", "passwd"}, NameCase{"C:\\Windows\\win.ini", "win.ini"},
                    NameCase{"..\\..\\autorun.inf", "autorun.inf"}, NameCase{"..", ""}, NameCase{".", ""},
                    NameCase{"...", ""}, NameCase{"dir/", ""}, NameCase{"", ""},
                    NameCase{"line\nbreak\r.txt", "linebreak.txt"}, NameCase{"tab\there.txt", "tabhere.txt"},
                    NameCase{"  spaced.txt  ", "spaced.txt"}, NameCase{"报告.docx", "报告.docx"},
                    NameCase{"right\u202Etxt.exe", "righttxt.exe"}));

TEST(ReceivedFileNameTarget, StaysInTheFolderAndFallsBack) {
    // targetIn puts the safe name inside the folder; when nothing remains, the fallback name given
    // is used.
    EXPECT_EQ(ReceivedFileName::targetIn("/home/a/Incoming Files", "../../x.txt", "file"), "/home/a/Incoming Files/x.txt");
    EXPECT_EQ(ReceivedFileName::targetIn("/home/a/in", "../..", "received file"), "/home/a/in/received file");
    const QString longName = QString(300, QLatin1Char('a')) + ".txt";
    // Checks the UTF-8 length after cutting, because partialOf below adds .im to the name.
    EXPECT_LE(ReceivedFileName::safeName(longName).toUtf8().size(), 247) << "room for the partial file's suffix";
    EXPECT_EQ(ReceivedFileName::partialOf("/in/x.txt"), "/in/x.txt.im");
}

TEST(TransferProgressTest, SpeedTimeLeftAndClock) {
    EXPECT_FALSE(TransferProgress::speedKbPerSecond(1000, 0)) << "no division by zero";
    // 2048 bytes over 2000 ms is 1 KB per second, so time is in milliseconds and 1 KB is 1024
    // bytes.
    EXPECT_DOUBLE_EQ(*TransferProgress::speedKbPerSecond(2048, 2000), 1.0);
    // A speed of zero gives no time left.
    EXPECT_FALSE(TransferProgress::secondsLeft(1024, 0.0));
    // 10 KB left at 2 KB/s is 5 seconds.
    EXPECT_EQ(TransferProgress::secondsLeft(10 * 1024, 2.0), 5);
    // Longer than 18 hours: no 16-bit wrap.
    const auto days = TransferProgress::secondsLeft(std::int64_t(1) << 40, 1.0);
    ASSERT_TRUE(days);
    // 2^40 bytes at 1 KB/s is 2^30 seconds.
    EXPECT_EQ(*days, (std::int64_t(1) << 40) / 1024);
    EXPECT_EQ(TransferProgress::clockText(5), "00:00:05");
    EXPECT_EQ(TransferProgress::clockText(3 * 3600 + 7 * 60 + 9), "03:07:09");
    // 70000 s is 19 h 26 min 40 s. Hours never wrap at 24 and may take more than two digits.
    EXPECT_EQ(TransferProgress::clockText(70000), "19:26:40");
    EXPECT_EQ(TransferProgress::clockText(123 * 3600), "123:00:00");
}

}  // namespace
}  // namespace kro::client
