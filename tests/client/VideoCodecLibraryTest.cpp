/*
 * Checks that the default video codec loads, and that each way it can fail leaves the library
 * unavailable with an error text naming the cause. The cases are a file that is not there, a file
 * with no xvid_global entry point, and a codec whose start fails. Encoders and decoders built on
 * such a library copy its error text and produce nothing. It also checks how the file name is read
 * from the environment, and that the program-wide copy reports a hidden codec by name.
 */
#include "client/calls/VideoCodecLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "client/calls/I420Picture.h"
#include "client/calls/VideoDecoder.h"
#include "client/calls/VideoEncoder.h"
#include "protocol/Bytes.h"

namespace kro::client {
namespace {

TEST(VideoCodecLibraryTest, TheInstalledCodecLoads) {
    const VideoCodecLibrary library;
    EXPECT_TRUE(library.isAvailable()) << library.errorText();
    EXPECT_EQ(library.errorText(), "");
}

// reasonHolds lists pieces of text that must each appear somewhere in errorText(), in any order.
struct UnavailableCase {
    const char* name;
    std::string fileName;
    std::vector<std::string> reasonHolds;
    // Prints only the case name, so gtest shows the name rather than the raw bytes of the struct.
    friend void PrintTo(const UnavailableCase& c, std::ostream* os) { *os << c.name; }
};

class UnavailableCodecTest : public ::testing::TestWithParam<UnavailableCase> {};

// Whatever goes wrong, video says why, and an encoder or decoder made from it does nothing.
TEST_P(UnavailableCodecTest, SaysWhyAndCodesNothing) {
    const auto& c = GetParam();
    const VideoCodecLibrary library(c.fileName);
    EXPECT_FALSE(library.isAvailable());
    for (const auto& part : c.reasonHolds)
        EXPECT_NE(library.errorText().find(part), std::string::npos) << library.errorText();

    VideoEncoder encoder(library, 160, 120);
    EXPECT_FALSE(encoder.isReady());
    EXPECT_EQ(encoder.errorText(), library.errorText());
    // The picture has the size the encoder was made for, so the Failed outcome comes from the
    // missing codec alone.
    EXPECT_EQ(encoder.encode(I420Picture(160, 120)).outcome, VideoEncoder::Outcome::Failed);

    VideoDecoder decoder(library);
    EXPECT_FALSE(decoder.isReady());
    EXPECT_EQ(decoder.errorText(), library.errorText());
    // Any bytes will do here: with no codec, even a nonempty buffer decodes to nullptr.
    const Buffer bytes(100, std::byte{0});
    EXPECT_EQ(decoder.decode(bytes), nullptr);
}

// The third case loads the path given by the FAILING_VIDEO_CODEC_PATH macro. The lambda turns each
// case name into the test name, so names must be unique and made of identifier characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnavailableCodecTest,
    ::testing::Values(
        UnavailableCase{"library_missing",
                        "libkro-no-such-codec.so.4",
                        {"libkro-no-such-codec.so.4", "could not be loaded"}},
        UnavailableCase{"entry_point_missing", "libm.so.6", {"libm.so.6", "no entry point xvid_global"}},
        UnavailableCase{"start_fails", FAILING_VIDEO_CODEC_PATH, {"failed to start", "error -1"}}),
    [](const auto& info) { return std::string(info.param.name); });

class CodecFileNameTest : public ::testing::Test {
protected:
    // Unsetting after every test, pass or fail, means later tests see the default file name.
    void TearDown() override { unsetenv(VideoCodecLibrary::kFileNameVariable); }
};

TEST_F(CodecFileNameTest, TheEnvironmentNamesAnotherFile) {
    unsetenv(VideoCodecLibrary::kFileNameVariable);
    EXPECT_EQ(VideoCodecLibrary::fileNameFromEnvironment(), "libxvidcore.so.4");
    // An empty value counts as unset and gives the default name too.
    setenv(VideoCodecLibrary::kFileNameVariable, "", 1);
    EXPECT_EQ(VideoCodecLibrary::fileNameFromEnvironment(), "libxvidcore.so.4");
    setenv(VideoCodecLibrary::kFileNameVariable, "/opt/codec/libother.so", 1);
    EXPECT_EQ(VideoCodecLibrary::fileNameFromEnvironment(), "/opt/codec/libother.so");
}

// The program's one copy follows the environment; it is made once, so this runs in a child.
TEST(SharedVideoCodecTest, AHiddenCodecIsReportedByName) {
    // EXPECT_EXIT runs the block in a child process, so setenv and the one-time creation of
    // shared() never touch the parent's copy. Exit code 3 means unavailable. The last argument is
    // a regular expression matched against the child's stderr, where the error text is printed.
    EXPECT_EXIT(
        {
            setenv(VideoCodecLibrary::kFileNameVariable, "libkro-hidden-codec.so.4", 1);
            const auto& library = VideoCodecLibrary::shared();
            std::fprintf(stderr, "%s\n", library.errorText().c_str());
            std::exit(library.isAvailable() ? 0 : 3);
        },
        ::testing::ExitedWithCode(3),
        "Video is unavailable: the video codec libkro-hidden-codec.so.4 could not be loaded");
}

}  // namespace
}  // namespace kro::client
