#pragma once

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/SessionValues.h"

namespace kro::client {

// One directory line of the sign-in answer, with the user's presence.
struct DirectoryUser {
    QString userLog;
    QString displayName;
    QString deptId;
    QString deptName;
    std::string status = "Offline";
    int online = 0;
    bool disabled = false;
    Details details;
};

struct DirectoryDepartment {
    QString id;
    QString name;
};

// The company directory as the client knows it: users and departments built from the directory
// text, and every user's presence kept up to date from the online list and status messages.
class ContactDirectory {
public:
    // Replaces the lists with the directory text; every user starts "Offline".
    void build(const std::string& directoryText);
    // Applies an online list: listed users get their status, everybody else is "Offline".
    void applyOnlineList(const std::string& onlineText);
    // The user's status becomes the word; nothing for an id not in the directory.
    // Returns the status before, or nothing when no such user exists.
    std::optional<std::string> setUserStatus(const QString& userId, const std::string& status);

    // User ids are compared without regard to case.
    DirectoryUser* find(const QString& userId);
    const std::vector<std::unique_ptr<DirectoryUser>>& users() const { return m_users; }
    const std::vector<DirectoryDepartment>& departments() const { return m_departments; }
    // The users of a department in tree order: reachable first, then by caption.
    std::vector<const DirectoryUser*> usersOf(const QString& deptId) const;

private:
    std::vector<std::unique_ptr<DirectoryUser>> m_users;
    std::vector<DirectoryDepartment> m_departments;
    std::map<QString, DirectoryUser*> m_byUpperId;
};

}  // namespace kro::client
