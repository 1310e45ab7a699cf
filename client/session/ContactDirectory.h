#pragma once

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kro {

// One directory line of the sign-in answer, with the user's presence.
struct TUser {
    QString UserLog;
    QString DisplayName;
    QString FirstName;
    QString LastName;
    QString DeptID;
    QString DeptName;
    std::string Status = "Offline";
    int Online = 0;
    QString Gender;
    QString JobTitle;
    QString EMail;
    QString Address;
    QString PostCode;
    QString HandSet;
    QString Phone;
    QString State;
    QString City;
    QString BirthDay;
    QString Remark;
    bool Disable = false;
    QString Fax;
};

struct TDept {
    QString ID;
    QString Name;
};

// The company directory as the client knows it: UserList and DeptList built from the directory
// text, and every user's presence kept up to date from the online list and status messages.
class ContactDirectory {
public:
    // Replaces the lists with the directory text; every user starts "Offline".
    void build(const std::string& directoryText);
    // Applies an online list: listed users get their status, everybody else is "Offline".
    void applyOnlineList(const std::string& onlineText);
    // The user's status becomes the word; nothing for an id not in the directory.
    // Returns the status before, or nothing when no such user exists.
    std::optional<std::string> SetUserStatus(const QString& userId, const std::string& status);

    // User ids are compared without regard to case.
    TUser* find(const QString& userId);
    const std::vector<std::unique_ptr<TUser>>& UserList() const { return m_users; }
    const std::vector<TDept>& DeptList() const { return m_departments; }
    // The users of a department in tree order: reachable first, then by caption.
    std::vector<const TUser*> usersOf(const QString& deptId) const;

private:
    std::vector<std::unique_ptr<TUser>> m_users;
    std::vector<TDept> m_departments;
    std::map<QString, TUser*> m_byUpperId;
};

}  // namespace kro
