/*
 * Builds the company directory from the directory text and keeps each user's presence. build turns
 * every parsed entry into an owned DirectoryUser, collects departments in first-seen order and
 * indexes users by upper-cased id. applyOnlineList and setUserStatus update status through that
 * index, and usersOf reads users back sorted. The index holds raw pointers into m_users, so it
 * stays valid only until the next build.
 */
#include "client/core/ContactDirectory.h"

#include <algorithm>

#include "client/core/Presence.h"
#include "protocol/DirectoryText.h"
#include "protocol/SessionRecords.h"

namespace kro::client {
namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace

void ContactDirectory::build(const std::string& directoryText) {
    m_users.clear();
    m_departments.clear();
    m_byUpperId.clear();
    for (const DirectoryEntry& entry : parseDirectoryText(directoryText)) {
        auto user = std::make_unique<DirectoryUser>();
        user->userLog = text(entry.userId);
        user->displayName = text(entry.displayName);
        user->deptId = text(entry.deptId);
        user->deptName = text(entry.deptName);
        // Any case of "true" marks the user disabled; every other text, the empty one included,
        // leaves the user enabled.
        user->disabled = text(entry.disabled).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        user->details = convertDetails<QString>(entry.details, text);
        // A linear scan keeps departments unique by id, so a department keeps the name of the
        // first user seen with that id.
        const bool known = std::any_of(m_departments.begin(), m_departments.end(),
                                       [&](const DirectoryDepartment& d) { return d.id == user->deptId; });
        if (!known) m_departments.push_back({user->deptId, user->deptName});
        // A later entry whose id matches in any case takes over the index slot, while both users
        // stay in m_users.
        m_byUpperId[user->userLog.toUpper()] = user.get();
        m_users.push_back(std::move(user));
    }
}

void ContactDirectory::applyOnlineList(const std::string& onlineText) {
    // Everyone is reset first so users missing from the list end up Offline; listed ids not in the
    // directory are dropped by setUserStatus.
    for (auto& user : m_users) {
        user->status = std::string(kStatusOffline);
        user->online = 0;
    }
    for (const OnlineEntry& entry : parseOnlineText(onlineText))
        setUserStatus(text(entry.userId), entry.status);
}

std::optional<std::string> ContactDirectory::setUserStatus(const QString& userId, const std::string& status) {
    DirectoryUser* user = find(userId);
    if (!user) return std::nullopt;
    std::string before = user->status;
    user->status = status;
    user->online = isOnlineStatus(status) ? 1 : 0;
    return before;
}

DirectoryUser* ContactDirectory::find(const QString& userId) {
    // Both sides are upper-cased, so "Ab" and "aB" both look up the key "AB".
    const auto found = m_byUpperId.find(userId.toUpper());
    return found == m_byUpperId.end() ? nullptr : found->second;
}

std::vector<const DirectoryUser*> ContactDirectory::usersOf(const QString& deptId) const {
    std::vector<const DirectoryUser*> users;
    for (const auto& user : m_users) {
        if (user->deptId == deptId) users.push_back(user.get());
    }
    // The online flag goes to compareUsers as a bool, next to the caption built from name and
    // status.
    std::sort(users.begin(), users.end(), [](const DirectoryUser* a, const DirectoryUser* b) {
        return compareUsers(a->online == 1, userCaption(a->displayName, a->status), b->online == 1,
                            userCaption(b->displayName, b->status)) < 0;
    });
    return users;
}

}  // namespace kro::client
