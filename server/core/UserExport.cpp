/*
 * Writes accounts as CSV. The column list is kUserColumns without the password, and the header
 * takes their names in that order. field() builds each row in the same order, so header and cells
 * always line up.
 */
#include "server/core/UserExport.h"

#include "server/core/CsvLine.h"
#include "server/core/UserColumns.h"

namespace kro::server {
namespace {

QString field(const UserAccount& user, UserColumn column) {
    switch (column) {
        case UserColumn::UserId:
            return user.userId;
        case UserColumn::Department:
            return user.deptName;
        case UserColumn::FirstName:
            return user.details.firstName;
        case UserColumn::LastName:
            return user.details.lastName;
        case UserColumn::Email:
            return user.details.email;
        case UserColumn::Phone:
            return user.details.phone;
        case UserColumn::Rights:
            return user.rights;
        case UserColumn::Disabled:
            // yes and no are among the values the import reads for the disabled column.
            return user.disabled ? QStringLiteral("yes") : QStringLiteral("no");
        case UserColumn::Password:
            // Only hashes are stored, so there is no password to write; the column is also left
            // out of the header.
            break;
    }
    return {};
}

}  // namespace

QByteArray exportUsers(const std::vector<UserAccount>& users) {
    std::vector<UserColumn> columns;
    QStringList header;
    for (const auto& c : kUserColumns) {
        if (c.column == UserColumn::Password) continue;
        columns.push_back(c.column);
        header << QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size()));
    }
    QByteArray csv = csvLine(header);
    for (const UserAccount& user : users) {
        QStringList row;
        // An empty users list yields only the header line.
        for (const UserColumn column : columns) row << field(user, column);
        csv += csvLine(row);
    }
    return csv;
}

}  // namespace kro::server
