/*
 * Benchmarks the client's heavier paths on large made-up data: building and updating contact trees
 * for a 10,000-user directory, querying a 100,000-message history, and delivering a chat into a
 * conversation window. The directory and the history are each built once, on first use, through
 * function-local statics, so their setup stays outside the timed loops. main selects Qt's
 * offscreen platform before constructing QApplication, because the benchmarks create widgets. It
 * also loads the client resources before any benchmark runs.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "client/windows/Conversations.h"
#include "client/core/MessageHistory.h"
#include "client/platform/SoundPlayer.h"
#include "client/core/ClientSession.h"
#include "ui/Prompter.h"
#include "client/windows/ClientResources.h"
#include "client/core/LocalStore.h"
#include "client/core/ContactDirectory.h"
#include "client/windows/ContactTrees.h"
#include "protocol/DirectoryText.h"

namespace {

using namespace kro;
using namespace kro::client;

// Shows nothing and answers every question with no, so code under measurement never waits on a
// dialog.
class SilentPrompter : public Prompter {
public:
    void error(QWidget*, const QString&) override {}
    void information(QWidget*, const QString&) override {}
    bool question(QWidget*, const QString&) override { return false; }
};

// 10,000 users in 50 departments, a third of them online.
struct LargeDirectory {
    LargeDirectory() {
        std::vector<DirectoryEntry> entries;
        std::string online;
        for (int i = 0; i < 10000; ++i) {
            DirectoryEntry e;
            e.userId = "user" + std::to_string(i);
            e.displayName = "User " + std::to_string(i);
            // Departments cycle through 1..50: user49 is in department 50 and user50 is back in
            // department 1.
            e.deptId = std::to_string(i % 50 + 1);
            e.deptName = "Department " + std::to_string(i % 50 + 1);
            e.disabled = "False";
            entries.push_back(e);
            // Every third user is on the online list, and those with an index divisible by 6 are
            // Online while the others are Busy. For example, user0 is Online, user3 is Busy and
            // user6 is Online.
            if (i % 3 == 0) online += e.userId + (i % 6 == 0 ? "\tOnline\r\n" : "\tBusy\r\n");
        }
        directoryText = buildDirectoryText(entries);
        onlineText = online;
    }
    std::string directoryText;
    std::string onlineText;
};

const LargeDirectory& largeDirectory() {
    // Built on the first call and then shared by every benchmark that uses it.
    static const LargeDirectory directory;
    return directory;
}

void BM_BuildContactTrees10k(benchmark::State& state) {
    // Each iteration starts from an empty directory and fresh trees, so the measured time includes
    // parsing the directory text and applying the online list as well as building the trees.
    for (auto _ : state) {
        ContactDirectory directory;
        QTreeWidget all, active, myGroup;
        ContactTrees trees(directory, &all, &active, &myGroup);
        directory.build(largeDirectory().directoryText);
        directory.applyOnlineList(largeDirectory().onlineText);
        trees.buildTrees("user0", {"user1", "user2"}, {"user3"});
        benchmark::DoNotOptimize(all.topLevelItemCount());
    }
}
BENCHMARK(BM_BuildContactTrees10k)->Unit(benchmark::kMillisecond);

void BM_SetUserStatus10k(benchmark::State& state) {
    ContactDirectory directory;
    QTreeWidget all, active, myGroup;
    ContactTrees trees(directory, &all, &active, &myGroup);
    directory.build(largeDirectory().directoryText);
    directory.applyOnlineList(largeDirectory().onlineText);
    // Everything above runs once; only the status updates in the loop are timed.
    trees.buildTrees("user0", {"user7"}, {});
    const char* const statuses[] = {"Online", "Busy", "Offline", "Away", "Invisible"};
    int i = 0;
    for (auto _ : state) {
        // Stepping by 7919 modulo 10000 spreads consecutive updates across the directory: i=1
        // gives user7919 and i=2 gives user5838.
        const QString id = QStringLiteral("user%1").arg((i * 7919) % 10000);
        // Statuses cycle with i % 5, so every fifth update repeats a status.
        directory.setUserStatus(id, statuses[i % 5]);
        // The lookup is dereferenced unchecked; every id produced lies in user0..user9999, and all
        // of them were put in the directory by build.
        trees.setUserStatus(*directory.find(id));
        ++i;
    }
}
BENCHMARK(BM_SetUserStatus10k)->Unit(benchmark::kMicrosecond);

// A history of 100,000 messages with 50 parties.
struct LargeHistory {
    LargeHistory() {
        store.open(QDir(dir.path()).filePath("history.db"), nullptr);
        QSqlDatabase db = store.database();
        // All 100,000 inserts run inside one transaction, which is committed once at the end.
        db.transaction();
        for (int i = 0; i < 100000; ++i) {
            const QString party = QStringLiteral("user%1").arg(i % 50);
            // Even-numbered messages are sent by "me" to the party and odd-numbered ones come from
            // it. Parties cycle through user0..user49, so each party has 2,000 messages.
            const bool sent = i % 2 == 0;
            history.recordMessage({0, sent ? "me" : party, "Name", sent ? party : "me", "Name",
                                   QStringLiteral("message number %1 about things /p01").arg(i), "2026-12-13 10:00:00"},
                                  "me");
        }
        db.commit();
    }
    QTemporaryDir dir;
    LocalStore store;
    // Members are initialised in declaration order, so store exists before history takes it, and
    // dir outlives both when they are destroyed.
    MessageHistory history{store};
};

LargeHistory& largeHistory() {
    static LargeHistory history;
    return history;
}

void BM_HistoryAllRows100k(benchmark::State& state) {
    // Builds the history before timing starts, so the first iteration does not pay for it.
    largeHistory();
    for (auto _ : state) benchmark::DoNotOptimize(largeHistory().history.rows("me").size());
}
BENCHMARK(BM_HistoryAllRows100k)->Unit(benchmark::kMillisecond);

void BM_HistoryOneParty100k(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(largeHistory().history.rows("me", QStringLiteral("user7")).size());
}
BENCHMARK(BM_HistoryOneParty100k)->Unit(benchmark::kMillisecond);

void BM_HistoryFindNear100k(benchmark::State& state) {
    // Only the last message, number 99999, contains this text, so the search has to reach the far
    // end of the history.
    for (auto _ : state) benchmark::DoNotOptimize(largeHistory().history.findNext("me", std::nullopt, "number 99999", 0));
}
BENCHMARK(BM_HistoryFindNear100k)->Unit(benchmark::kMillisecond);

// A received message shown in its open window and recorded in the history.
void BM_DeliverChatIntoOpenWindow(benchmark::State& state) {
    QTemporaryDir dir;
    LocalStore store;
    store.open(QDir(dir.path()).filePath("client.db"), nullptr);
    ClientSession session(store);
    session.adoptOwnIdentity("user0", "User 0");
    ContactDirectory directory;
    directory.build(largeDirectory().directoryText);
    SilentPrompter prompter;
    SilentSoundPlayer sounds;
    QWidget owner;
    Conversations chats(session, directory, prompter, sounds, &owner);
    const ReceivedChat chat{"user1", "User 1", "user0", "User 0", {"clNavy", "Arial", 10, true}, "2026-12-13 10:00:00",
                            false, QStringLiteral("A message of ordinary length /p01 with a smile")};
    // Each iteration delivers the same chat from user1 to the signed-in user0.
    for (auto _ : state) chats.deliverChat(chat);
    benchmark::DoNotOptimize(chats.windows().size());
}
BENCHMARK(BM_DeliverChatIntoOpenWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, so that no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Resources are loaded before any benchmark creates windows.
    kro::client::loadClientResources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
