/*
 * Keeps the directory as owned TUser records, a department list and an index of upper-cased user
 * ids. build fills all three from the parsed directory text. Presence changes arrive through
 * applyOnlineList and SetUserStatus, which find users through the index and set Status and the
 * Online flag. usersOf reads the result back per department.
 */
#include "client/session/ContactDirectory.h"

#include <algorithm>

#include "client/session/Presence.h"
#include "protocol/DirectoryText.h"
#include "protocol/SessionRecords.h"

namespace kro {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

// All three containers are cleared together, so the index never points at a record from an earlier
// build. Index pointers stay valid while m_users grows because each record lives behind its own
// unique_ptr.
void ContactDirectory::build(const std::string& directoryText) {
    m_users.clear();
    m_departments.clear();
    m_byUpperId.clear();
    for (const DirectoryEntry& entry : parseDirectoryText(directoryText)) {
        auto user = std::make_unique<TUser>();
        user->UserLog = text(entry.userId);
        user->DisplayName = text(entry.displayName);
        user->FirstName = text(entry.firstName);
        user->LastName = text(entry.lastName);
        user->DeptID = text(entry.deptId);
        user->DeptName = text(entry.deptName);
        user->Gender = text(entry.gender);
        user->JobTitle = text(entry.jobTitle);
        user->EMail = text(entry.email);
        user->Address = text(entry.address);
        user->PostCode = text(entry.postCode);
        user->HandSet = text(entry.handSet);
        user->Phone = text(entry.phone);
        user->State = text(entry.state);
        user->City = text(entry.city);
        user->BirthDay = text(entry.birthday);
        user->Remark = text(entry.remark);
        // Only the text "true", in any case, disables a user.
        user->Disable = text(entry.disabled).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        user->Fax = text(entry.fax);
        // Departments keep first-seen order, and each takes its name from its first user; the
        // check is a linear scan.
        const bool known = std::any_of(m_departments.begin(), m_departments.end(),
                                       [&](const TDept& d) { return d.ID == user->DeptID; });
        if (!known) m_departments.push_back({user->DeptID, user->DeptName});
        // For a duplicate id in any case, the index points at the later record, while both stay in
        // UserList.
        m_byUpperId[user->UserLog.toUpper()] = user.get();
        m_users.push_back(std::move(user));
    }
}

// Everyone is reset first, so users missing from the list end offline. Listed ids not in the
// directory are skipped by SetUserStatus.
void ContactDirectory::applyOnlineList(const std::string& onlineText) {
    for (auto& user : m_users) {
        user->Status = std::string(kStatusOffline);
        user->Online = 0;
    }
    for (const OnlineEntry& entry : parseOnlineText(onlineText)) SetUserStatus(text(entry.userId), entry.status);
}

std::optional<std::string> ContactDirectory::SetUserStatus(const QString& userId, const std::string& status) {
    TUser* user = find(userId);
    if (!user) return std::nullopt;
    std::string before = user->Status;
    user->Status = status;
    // Online is 1 exactly when isOnlineStatus accepts the new word.
    user->Online = isOnlineStatus(status) ? 1 : 0;
    return before;
}

TUser* ContactDirectory::find(const QString& userId) {
    const auto found = m_byUpperId.find(userId.toUpper());
    return found == m_byUpperId.end() ? nullptr : found->second;
}

std::vector<const TUser*> ContactDirectory::usersOf(const QString& deptId) const {
    std::vector<const TUser*> users;
    for (const auto& user : m_users) {
        if (user->DeptID == deptId) users.push_back(user.get());
    }
    // The order comes from CompareUsers on the online flag and the caption; std::sort is not
    // stable, so ties may come out in any order.
    std::sort(users.begin(), users.end(), [](const TUser* a, const TUser* b) {
        return CompareUsers(a->Online == 1, userCaption(a->DisplayName, a->Status), b->Online == 1,
                            userCaption(b->DisplayName, b->Status)) < 0;
    });
    return users;
}

}  // namespace kro
