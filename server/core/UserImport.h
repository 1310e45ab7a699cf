#pragma once

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "protocol/qt/WireCodec.h"
#include "server/core/CsvReader.h"
#include "server/core/StoreTypes.h"
#include "server/core/UserColumns.h"

namespace kro::server {

struct ImportedUser {
    int line = 0;
    UserAccount account;              // rights empty: the department's, as add-user gives them
    std::optional<QString> password;  // none: nobody signs in until set-password gives one
};

struct ImportPlan {
    std::vector<QString> newDepartments;  // in the order the file first names them
    std::vector<ImportedUser> users;
    std::vector<LineProblem> problems;  // by line; a single one means nothing may be written
};

// Checks the records of a user file by the rules of add-user and against the directory as it
// is, and turns them into what to store. One file per object.
class UserImport {
public:
    // What the directory holds before the import.
    struct Directory {
        std::vector<QString> userIds;
        std::vector<QString> departments;
    };

    UserImport(const WireCodec& codec, const Directory& existing, bool createDepartments);

    ImportPlan plan(const CsvTable& table);

private:
    bool readHeader(const CsvRecord& header);
    void readRow(const CsvRecord& row);
    QString cell(const CsvRecord& row, UserColumn column) const;
    void refuse(int line, const QString& reason);
    void checkUserId(int line, const QString& id);
    void checkDepartment(int line, const QString& name);
    void checkText(int line, UserColumn column, const QString& text);
    void checkPassword(int line, const QString& password);
    void checkRights(int line, const QString& rights);
    std::optional<bool> disabled(int line, const QString& text);

    const WireCodec& m_codec;
    bool m_createDepartments;
    std::set<QString> m_existingIds;   // as ids are compared
    std::set<QString> m_departments;   // existing and to be created
    std::map<QString, int> m_idLines;  // the line where the file first names each id
    std::map<UserColumn, qsizetype> m_columns;
    qsizetype m_columnCount = 0;
    ImportPlan m_plan;
};

}  // namespace kro::server
