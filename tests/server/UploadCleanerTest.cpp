/*
 * Tests the removal of old stored uploads in three ways: the static UploadCleaner::removeOld pass
 * over a folder, the pass that a constructed UploadCleaner runs on its own at start, and the store
 * query that names files still offered. UploadFolder builds fixtures in a temporary directory and
 * back-dates each file's write time. The thread tests wait for the first pass by polling the
 * folder, so their timings rest on sleeps.
 */
#include "server/core/UploadCleaner.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <set>
#include <thread>

#include "ServerFixture.h"

namespace kro::test {
namespace {

using server::UploadCleaner;
using namespace std::chrono_literals;

// An upload folder whose files were last written the given number of days ago.
class UploadFolder {
public:
    void add(const std::string& name, int daysOld) {
        const auto path = folder() / name;
        std::ofstream(path) << "bytes";
        // The write time is set to now minus whole days, so 40 days falls before a 30-day cutoff
        // and 1 day after it.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - 24h * daysOld);
    }
    void addFolder(const std::string& name) { std::filesystem::create_directory(folder() / name); }
    std::filesystem::path folder() const { return m_dir.path().toStdString(); }
    std::set<std::string> names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder())) names.insert(entry.path().filename().string());
        return names;
    }

private:
    QTemporaryDir m_dir;
};

const std::string kOld = "{6F9619FF-8B86-D011-B42D-00C04FC96401}";
const std::string kOldOffered = "{6F9619FF-8B86-D011-B42D-00C04FC96402}";
const std::string kNew = "{6F9619FF-8B86-D011-B42D-00C04FC96403}";

TEST(UploadCleanerTest, OldStoredFilesGoUnlessANoticeStillOffersThem) {
    UploadFolder uploads;
    uploads.add(kOld, 40);
    uploads.add(kOldOffered, 40);
    uploads.add(kNew, 1);
    uploads.add("config.ini", 400);  // not a stored file: the folder may be shared
    uploads.addFolder("kept-folder");
    const auto cutoff = std::filesystem::file_time_type::clock::now() - 24h * 30;
    // Of the five entries only kOld goes, so removeOld reports 1. kOldOffered is still offered,
    // kNew is newer than the cutoff, config.ini is not a stored file's name despite its age, and
    // the folder is not a file.
    EXPECT_EQ(UploadCleaner::removeOld(uploads.folder(), cutoff, {kOldOffered}), 1u);
    EXPECT_EQ(uploads.names(), (std::set<std::string>{kOldOffered, kNew, "config.ini", "kept-folder"}));
}

struct KeepCase {
    const char* name;
    int keepDays;
    bool namesReadable;
    bool oldFileGoes;
};

class UploadCleanerThreadTest : public testing::TestWithParam<KeepCase> {};

TEST_P(UploadCleanerThreadTest, TheFirstPassRunsAtTheStart) {
    UploadFolder uploads;
    uploads.add(kOld, 400);
    const KeepCase c = GetParam();
    std::vector<std::string> logged;
    std::mutex loggedMutex;
    {
        UploadCleaner cleaner(
            uploads.folder(), c.keepDays,
            [&c]() -> std::optional<std::vector<std::string>> {
                if (!c.namesReadable) return std::nullopt;
                return std::vector<std::string>{};
            },
            [&](const std::string& line) {
                const std::lock_guard lock(loggedMutex);
                logged.push_back(line);
            });
        // Polls for up to about one second (100 times 10 ms) for the first pass to remove the
        // file; where the file must stay, 200 ms more give a pass time to run wrongly.
        for (int i = 0; i < 100 && uploads.names().count(kOld) == 1; ++i) std::this_thread::sleep_for(10ms);
        if (!c.oldFileGoes) std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(uploads.names().count(kOld) == 0, c.oldFileGoes);
    // One log line is expected for a pass that removed the file and none when nothing went.
    EXPECT_EQ(logged.size(), c.oldFileGoes ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Settings, UploadCleanerThreadTest,
                         testing::Values(KeepCase{"Kept30Days", 30, true, true}, KeepCase{"ZeroKeepsAll", 0, true, false},
                                         KeepCase{"UnreadableNamesKeepAll", 30, false, false}),
                         [](const testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.name); });

class OfferedFileNamesTest : public ServerFixture {};

TEST_F(OfferedFileNamesTest, OnlyWaitingFileNoticesNameStoredFiles) {
    // Two file notices offer the same stored name to different receivers and a plain message names
    // none, so the name must be listed once.
    ASSERT_TRUE(store().storeMessage({0, server::kTypeFile, "a", "A", "b", "B", "note", "t", "", "", "x.pdf", "{ONE}"}));
    ASSERT_TRUE(store().storeMessage({0, server::kTypeFile, "a", "A", "c", "C", "note", "t", "", "", "x.pdf", "{ONE}"}));
    ASSERT_TRUE(store().storeMessage({0, server::kTypeMsg, "a", "A", "b", "B", "hello", "t"}));
    const auto names = store().offeredFileNames();
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{"{ONE}"});
}

}  // namespace
}  // namespace kro::test
