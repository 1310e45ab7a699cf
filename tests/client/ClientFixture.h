#pragma once

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <cstdint>
#include <memory>

#include "client/windows/SelectUsersDialog.h"
#include "client/platform/SoundPlayer.h"
#include "client/core/LocalStore.h"
#include "client/core/ClientSession.h"
#include "client/windows/ClientMainWindow.h"
#include "ui/Prompter.h"

namespace kro::test {

using namespace kro::client;

class ScriptedPrompter : public Prompter {
public:
    void error(QWidget*, const QString& text) override { errors << text; }
    void information(QWidget*, const QString& text) override { informations << text; }
    bool question(QWidget*, const QString&) override { return true; }
    Answer choice(QWidget*, const QString& text) override {
        choices << text;
        return nextChoice;
    }
    QStringList errors, informations, choices;
    Answer nextChoice = Answer::Yes;
};

// Presses Cancel on the next modal dialog, as a user would.
inline void cancelNextDialog() {
    QTimer::singleShot(50, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
}

// The format of the shown text that holds the words.
inline QTextCharFormat formatOf(const QTextEdit* box, const QString& words) {
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            if (piece.fragment().text().contains(words)) return piece.fragment().charFormat();
        }
    }
    return {};
}

// Ticks the given users in the next select-users dialog and presses OK.
inline void chooseInNextDialog(const QStringList& ids) {
    QTimer::singleShot(50, [ids] {
        auto* dialog = qobject_cast<SelectUsersDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        for (const QString& id : ids) {
            const auto offered = dialog->tree()->findItems(id, Qt::MatchRecursive);
            QCOMPARE(offered.size(), 1);
            offered.first()->setCheckState(0, Qt::Checked);
        }
        dialog->accept();
    });
}

// A session that the windows take for signed in, without a server: for windows tried on their own.
class OfflineSession : public ClientSession {
public:
    using ClientSession::ClientSession;
    void signInAs(const QString& userId, const std::string& rights = "11111111") {
        adoptSignedInState(userId, userId, rights);
    }
    void setRights(const std::string& rights) { takeRights(rights); }
    using ClientSession::setChangeAnswerLimit;
};

struct Fixture {
    Fixture() {
        store.open(QDir(dir.path()).filePath("KROClient.db"), nullptr);
        session.start();
    }
    QTemporaryDir dir;
    LocalStore store;
    OfflineSession session{store};
    ScriptedPrompter prompter;
    SilentSoundPlayer sounds;
};

// Remembers a user who signs in at start, as a previous sign-in would have left it.
inline void rememberAutoSignIn(Fixture& f, std::uint16_t port, const QString& user, const QString& password = "pw") {
    f.store.writeSetting("", "SERVER", "127.0.0.1");
    f.store.writeSetting("", "PORT", QString::number(port));
    f.store.writeSetting("", "USERID", user);
    f.store.writeSetting(user, "AUTOLOG", "1");
    f.store.rememberPassword(user, password, true);
}

// A main window created as the program does it, for a user who signs in at start.
inline std::unique_ptr<ClientMainWindow> startedWindow(Fixture& f, std::uint16_t port, const QString& user,
                                                const QString& password = "pw") {
    rememberAutoSignIn(f, port, user, password);
    auto window = std::make_unique<ClientMainWindow>(f.session, f.prompter, f.sounds);
    window->startUp();
    return window;
}

}  // namespace kro::test
