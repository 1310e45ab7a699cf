/*
 * Turns a parsed CSV table into an import plan. The header row maps known column names to field
 * positions; each later row is then checked and added as an ImportedUser only if it raised no
 * problem. The table's own parse problems are merged with the ones found here and sorted by line
 * at the end. Ids are compared, ignoring ASCII case, against existing users and against earlier
 * rows. An unknown department is either refused or recorded as new the first time it appears.
 */
#include "server/core/UserImport.h"

#include <algorithm>

#include "protocol/PasswordRule.h"
#include "protocol/Vocabulary.h"
#include "server/core/UserIdRule.h"

namespace kro::server {
namespace {

// The wire records carry at most 20 bytes of a user id.
constexpr std::size_t kMaxUserIdBytes = 20;
// The width of the directory's text columns (FirstName, LastName, EMail, Phone, GroupName).
constexpr qsizetype kMaxTextCharacters = 50;

QString columnName(UserColumn column) {
    const auto found = std::find_if(kUserColumns.begin(), kUserColumns.end(),
                                    [column](const UserColumnName& c) { return c.column == column; });
    // Every UserColumn value has an entry in kUserColumns, so found is never the end iterator.
    return QString::fromLatin1(found->name.data(), static_cast<qsizetype>(found->name.size()));
}

QString allColumnNames() {
    QStringList names;
    for (const auto& c : kUserColumns) names << columnName(c.column);
    return names.join(QStringLiteral(", "));
}

// Ids are compared as the router compares them: ASCII letters without regard to case.
QString idKey(const QString& id) {
    QString key = id;
    // Only a to z are raised; "ab1" becomes "AB1", while other letters keep their case.
    for (QChar& c : key) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    }
    return key;
}

qsizetype characters(const QString& text) {
    // Counts code points: a character written as a surrogate pair counts once.
    return text.size() - std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); });
}

// The directory the clients receive is tab- and line-separated: a control character in any of
// its fields would shift or split a line.
std::optional<QString> controlCharacter(const QString& text) {
    const auto found = std::find_if(text.begin(), text.end(),
                                    [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    if (found == text.end()) return std::nullopt;
    return QStringLiteral("U+%1 at position %2")
        .arg(QString::number(found->unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')))
        .arg(found - text.begin() + 1);
}

}  // namespace

UserImport::UserImport(const WireCodec& codec, const Directory& existing, bool createDepartments)
    : m_codec(codec),
      m_createDepartments(createDepartments),
      m_departments(existing.departments.begin(), existing.departments.end()) {
    // Keys are stored, so importing "alice" clashes with an existing "Alice".
    for (const QString& id : existing.userIds) m_existingIds.insert(idKey(id));
}

ImportPlan UserImport::plan(const CsvTable& table) {
    m_plan.problems = table.problems;
    // A parse problem on a line before the first record means that record is not really the
    // header, so no row is read and only the problems are reported.
    const bool headerUnreadable =
        !table.problems.empty() && (table.records.empty() || table.problems[0].line < table.records[0].line);
    if (table.records.empty() && table.problems.empty()) {
        refuse(
            1,
            QStringLiteral("the file is empty; its first line names the columns: %1").arg(allColumnNames()));
    } else if (!headerUnreadable && readHeader(table.records[0])) {
        std::for_each(table.records.begin() + 1, table.records.end(),
                      [this](const CsvRecord& row) { readRow(row); });
    }
    // stable_sort keeps several problems of one line in the order they were found.
    std::stable_sort(m_plan.problems.begin(), m_plan.problems.end(),
                     [](const LineProblem& a, const LineProblem& b) { return a.line < b.line; });
    return std::move(m_plan);
}

bool UserImport::readHeader(const CsvRecord& header) {
    const std::size_t problemsBefore = m_plan.problems.size();
    m_columnCount = header.fields.size();
    for (qsizetype i = 0; i < header.fields.size(); ++i) {
        // Names are trimmed and compared ignoring case, so " UserID " matches userid.
        const QString name = header.fields[i].trimmed();
        const auto known = std::find_if(kUserColumns.begin(), kUserColumns.end(), [&name](const auto& c) {
            return name.compare(QLatin1String(c.name.data(), static_cast<qsizetype>(c.name.size())),
                                Qt::CaseInsensitive) == 0;
        });
        if (known == kUserColumns.end()) {
            refuse(header.line,
                   QStringLiteral("unknown column '%1'; the columns are %2").arg(name, allColumnNames()));
        } else if (!m_columns.emplace(known->column, i).second) {
            refuse(header.line, QStringLiteral("the column '%1' appears twice").arg(name));
        }
    }
    // Only userid and department are required; a missing optional column reads as empty in every
    // row.
    for (const UserColumn required : {UserColumn::UserId, UserColumn::Department}) {
        if (!m_columns.contains(required)) {
            refuse(header.line, QStringLiteral("the header names no '%1' column").arg(columnName(required)));
        }
    }
    // true only if the header added no problem.
    return m_plan.problems.size() == problemsBefore;
}

QString UserImport::cell(const CsvRecord& row, UserColumn column) const {
    const auto found = m_columns.find(column);
    // The index is in range because readRow() first checks that the row has m_columnCount fields.
    return found == m_columns.end() ? QString() : row.fields[found->second];
}

void UserImport::refuse(int line, const QString& reason) {
    m_plan.problems.push_back({line, reason});
}

void UserImport::readRow(const CsvRecord& row) {
    // Checked first so that cell() can index the row safely.
    if (row.fields.size() != m_columnCount) {
        refuse(row.line,
               QStringLiteral("%1 fields where the header has %2").arg(row.fields.size()).arg(m_columnCount));
        return;
    }
    const std::size_t problemsBefore = m_plan.problems.size();
    ImportedUser user{row.line, {}, std::nullopt};
    user.account.userId = cell(row, UserColumn::UserId);
    user.account.deptName = cell(row, UserColumn::Department);
    user.account.details.firstName = cell(row, UserColumn::FirstName);
    user.account.details.lastName = cell(row, UserColumn::LastName);
    user.account.details.email = cell(row, UserColumn::Email);
    user.account.details.phone = cell(row, UserColumn::Phone);
    user.account.rights = cell(row, UserColumn::Rights);
    const QString password = cell(row, UserColumn::Password);
    // An empty cell means no password is given, not an empty password.
    if (!password.isEmpty()) user.password = password;

    // Every check runs, so one row can report several problems at once.
    checkUserId(row.line, user.account.userId);
    checkDepartment(row.line, user.account.deptName);
    for (const UserColumn column :
         {UserColumn::FirstName, UserColumn::LastName, UserColumn::Email, UserColumn::Phone}) {
        checkText(row.line, column, cell(row, column));
    }
    if (user.password) checkPassword(row.line, *user.password);
    if (!user.account.rights.isEmpty()) checkRights(row.line, user.account.rights);
    const auto isDisabled = disabled(row.line, cell(row, UserColumn::Disabled));
    // Only rows that added no problem and have a readable disabled value become users.
    if (m_plan.problems.size() != problemsBefore || !isDisabled) return;
    user.account.disabled = *isDisabled;
    m_plan.users.push_back(std::move(user));
}

void UserImport::checkUserId(int line, const QString& id) {
    if (const auto problem = userIdProblem(id)) {
        // A refused id skips the later checks. After this point the checks continue, so an id that
        // is too long and also exists gets both reports.
        refuse(line, *problem);
        return;
    }
    const std::string wire = m_codec.toWire(id);
    // A character the code page cannot encode does not survive the round trip.
    if (m_codec.fromWire(wire) != id) {
        refuse(line,
               QStringLiteral("user id '%1' has characters that the wire code page cannot carry").arg(id));
    } else if (wire.size() > kMaxUserIdBytes) {
        refuse(line, QStringLiteral("user id '%1' is longer than %2 bytes").arg(id).arg(kMaxUserIdBytes));
    }
    const QString key = idKey(id);
    if (m_existingIds.contains(key)) refuse(line, QStringLiteral("user '%1' exists already").arg(id));
    const auto [first, isNew] = m_idLines.emplace(key, line);
    if (!isNew)
        refuse(line, QStringLiteral("user id '%1' appears already on line %2").arg(id).arg(first->second));
}

void UserImport::checkDepartment(int line, const QString& name) {
    if (name.isEmpty()) return;  // no department, as add-user without --dept
    const std::size_t problemsBefore = m_plan.problems.size();
    checkText(line, UserColumn::Department, name);
    // A name with text problems is not looked up or created.
    if (m_plan.problems.size() != problemsBefore || m_departments.contains(name)) return;
    if (!m_createDepartments) {
        refuse(line, QStringLiteral("there is no department '%1' (--create-depts creates it)").arg(name));
        return;
    }
    // Remembering the name lets later rows use it, and lists it in newDepartments only once.
    m_departments.insert(name);
    m_plan.newDepartments.push_back(name);
}

void UserImport::checkText(int line, UserColumn column, const QString& text) {
    if (const auto control = controlCharacter(text)) {
        refuse(line, QStringLiteral("%1 holds the control character %2").arg(columnName(column), *control));
    }
    // More than 50 code points is refused, whatever their byte length.
    if (characters(text) > kMaxTextCharacters) {
        refuse(line, QStringLiteral("%1 is longer than %2 characters")
                         .arg(columnName(column))
                         .arg(kMaxTextCharacters));
    }
}

// The limit is in bytes of the wire code page, which is what a client sends.
void UserImport::checkPassword(int line, const QString& password) {
    const std::string wire = m_codec.toWire(password);
    if (m_codec.fromWire(wire) != password) {
        refuse(line, QStringLiteral("the password has characters that the wire code page cannot carry"));
    } else if (const auto problem = passwordProblem(wire)) {
        refuse(line, QString::fromStdString(*problem));
    }
}

void UserImport::checkRights(int line, const QString& rights) {
    if (!isValidRightsText(rights.toStdString())) {
        refuse(line, QStringLiteral("rights '%1' must be up to 9 characters of 0 and 1").arg(rights));
    }
}

std::optional<bool> UserImport::disabled(int line, const QString& text) {
    for (const char* no : {"", "0", "no"}) {
        // Matching ignores case, so "NO" and an empty cell both mean enabled.
        if (text.compare(QLatin1String(no), Qt::CaseInsensitive) == 0) return false;
    }
    for (const char* yes : {"1", "yes"}) {
        if (text.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0) return true;
    }
    // Any other value is refused, and nullopt keeps the row out of the plan.
    refuse(line, QStringLiteral("disabled is '%1'; write 0, 1, no or yes").arg(text));
    return std::nullopt;
}

}  // namespace kro::server
