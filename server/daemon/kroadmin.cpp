// kroadmin: the directory of a KRO server from a shell. Safe while the server runs: every
// change is one transaction, and the server sees it at the next sign-in.
#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include "protocol/WireCodePage.h"
#include "server/core/CsvReader.h"
#include "server/core/PasswordBatch.h"
#include "server/core/ServerConfig.h"
#include "server/core/ServerStore.h"
#include "server/core/UserExport.h"
#include "server/core/UserImport.h"

namespace {

// Exit status for a command line that matches no command, the value sysexits.h names EX_USAGE; any
// command that fails returns kExitFailed instead.
constexpr int kExitUsage = 64;
constexpr int kExitFailed = 1;

// Goes to standard error with kExitUsage whenever main or run cannot match the words to a command,
// and to standard output for --help.
const char* const kUsage =
    "usage: kroadmin --data-dir DIR COMMAND\n"
    "       kroadmin --help | --version\n"
    "commands:\n"
    "  add-dept NAME [--rights RIGHTS]\n"
    "  set-dept-rights NAME RIGHTS        (copies the rights to every user of the department)\n"
    "  add-user USERID --password PW [--dept NAME] [--first-name NAME] [--last-name NAME]\n"
    "           [--rights RIGHTS] [--disabled]\n"
    "  list-users\n"
    "  list-depts\n"
    "  set-password USERID PW\n"
    "  disable USERID\n"
    "  enable USERID\n"
    "  delete-user USERID\n"
    "  delete-dept NAME [--move-to NAME]  (without --move-to its users are deleted too)\n"
    "  import-users FILE.csv [--create-depts]\n"
    "                                     (all rows or none; --create-depts makes missing departments)\n"
    "  export-users [FILE.csv]            (to standard output without FILE; no passwords)\n"
    "  backup FILE                        (a copy of the SQLite database, also while the server runs)\n"
    "RIGHTS: one 0 or 1 per right, in order: voice, send file, video, screen shot, invite,\n"
    "invisible, own details, broadcast (e.g. 11111111).\n"
    "CSV files: a header row names the columns, in any order: userid, password, department,\n"
    "firstname, lastname, email, phone, rights, disabled (0/1 or no/yes); userid and department\n"
    "are required. An empty department means none, empty rights the department's, an empty\n"
    "password an account that nobody can sign in to until set-password gives it one.\n";

// The words after the command as parse sorts them: positional words in order, valued options by
// name (a repeated option keeps its last value) and bare flags; ok turns false when a valued
// option ends the list without its value.
struct Arguments {
    QStringList positional;
    std::map<QString, QString> options;
    std::vector<QString> flags;
    bool ok = true;
};

// Options that take a value; everything else that starts with "--" is a flag.
Arguments parse(const QStringList& words) {
    // A word that is not listed here but starts with "--", such as "--foo", becomes a flag, and
    // commands that never look for it ignore it rather than refuse it.
    static const QStringList valued = {"--rights",     "--password",  "--dept",
                                       "--first-name", "--last-name", "--move-to"};
    Arguments args;
    for (int i = 0; i < words.size(); ++i) {
        if (valued.contains(words[i])) {
            // For example "add-user bob --password" ends here, and main then prints the usage.
            if (i + 1 >= words.size()) {
                args.ok = false;
            } else {
                // The next word is taken even when it starts with "--", so "--password --x" sets
                // the password to "--x".
                args.options[words[i]] = words[i + 1];
                ++i;
            }
        } else if (words[i].startsWith(QLatin1String("--"))) {
            args.flags.push_back(words[i]);
        } else {
            args.positional << words[i];
        }
    }
    return args;
}

// Looks an option up by its full name with the dashes; an absent option gives nullopt, while one
// given an empty value gives an empty string.
std::optional<QString> option(const Arguments& args, const char* name) {
    const auto found = args.options.find(QString::fromLatin1(name));
    if (found == args.options.end()) return std::nullopt;
    return found->second;
}

// True when the flag appears at least once among the words.
bool hasFlag(const Arguments& args, const char* name) {
    return std::find(args.flags.begin(), args.flags.end(), QString::fromLatin1(name)) != args.flags.end();
}

// Every error goes to standard error with the program's prefix and ends the program with status 1.
int failed(const QString& error) {
    std::cerr << "kroadmin: " << error.toStdString() << "\n";
    return kExitFailed;
}

// Qt turns bytes that are not UTF-8 into U+FFFD, which would be stored as if typed, so the raw
// arguments are checked first. Stateless: a sequence cut off at the end counts as an error too.
std::optional<QString> argumentNotUtf8(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // A new decoder for each argument, so its error flag speaks for that argument alone.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = utf8(QByteArrayView(argv[i]));
        // The message quotes the decoded text, in which the bad bytes already show as replacement
        // characters.
        if (utf8.hasError()) return QStringLiteral("argument '%1' is not valid UTF-8").arg(text);
    }
    return std::nullopt;
}

// The common ending of the one-call commands: the store's error and status 1, or the success
// message and status 0.
int report(bool ok, const QString& error, const QString& done) {
    if (!ok) return failed(error);
    std::cout << done.toStdString() << "\n";
    return 0;
}

// Each problem as path:line: reason, in the order the plan holds them.
void printProblems(const QString& path, const std::vector<kro::server::LineProblem>& problems) {
    for (const auto& problem : problems) {
        std::cerr << "kroadmin: " << path.toStdString() << ':' << problem.line << ": "
                  << problem.reason.toStdString() << '\n';
    }
}

// Every row is checked before anything is hashed or written, and the passwords are hashed
// before the transaction, so the database is locked only for the inserts.
int importUsers(kro::server::ServerStore& store, const QString& path, bool createDepartments) {
    using namespace kro::server;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failed(QStringLiteral("cannot read '%1': %2").arg(path, file.errorString()));
    }
    // The current ids and department names let the plan check the file against the directory as it
    // stands before anything is written.
    UserImport::Directory existing;
    for (const auto& user : store.listUsers()) existing.userIds.push_back(user.userId);
    for (const auto& department : store.listDepartments()) existing.departments.push_back(department.name);
    const ImportPlan plan =
        UserImport(store.codec(), existing, createDepartments).plan(CsvReader::read(file.readAll()));
    // One problem is enough to stop the import: all of them are printed, then nothing is hashed or
    // stored.
    if (!plan.problems.empty()) {
        printProblems(path, plan.problems);
        return failed(
            QStringLiteral("nothing imported: %1 problem(s) in '%2'").arg(plan.problems.size()).arg(path));
    }
    // One entry per planned user in plan order, so hashes[i] below belongs to plan.users[i];
    // nullopt marks a user with no password.
    std::vector<std::optional<std::string>> passwords;
    for (const auto& user : plan.users) {
        passwords.push_back(user.password ? std::optional(user.password->toStdString()) : std::nullopt);
    }
    std::vector<std::string> hashes;
    try {
        // hardware_concurrency may return 0 when it cannot tell, so at least one thread is asked
        // for.
        hashes = hashPasswords(passwords, std::max(1u, std::thread::hardware_concurrency()));
    } catch (const std::exception& e) {
        return failed(
            QStringLiteral("the passwords could not be hashed: %1; nothing imported").arg(e.what()));
    }
    // hashes[i] is read for every user, so hashPasswords must return exactly one hash per entry of
    // passwords.
    std::vector<NewAccount> accounts;
    for (std::size_t i = 0; i < plan.users.size(); ++i) {
        accounts.push_back({plan.users[i].account, hashes[i]});
    }
    QString error;
    // The new departments and all accounts go to the store in one call; on failure its message
    // gains the note that nothing was imported.
    if (!store.addUsers(plan.newDepartments, accounts, &error)) {
        return failed(error + QStringLiteral("; nothing imported"));
    }
    // Counted from the password list: three rows, one of them without a password, print "3 user(s)
    // imported" and then "1 user(s) without a password".
    const auto withoutPassword = std::count(passwords.begin(), passwords.end(), std::nullopt);
    std::cout << accounts.size() << " user(s) imported, " << plan.newDepartments.size()
              << " department(s) created\n";
    if (withoutPassword > 0) {
        std::cout << withoutPassword << " user(s) without a password: set-password gives them one\n";
    }
    return 0;
}

int exportUsers(kro::server::ServerStore& store, const std::optional<QString>& path) {
    // The whole CSV is built in memory before any output is opened.
    const QByteArray csv = kro::server::exportUsers(store.listUsers());
    // Without a path the CSV goes to standard output, and a bad stream after the flush is the only
    // failure reported.
    if (!path) {
        std::cout.write(csv.constData(), csv.size()).flush();
        return std::cout.good() ? 0 : failed(QStringLiteral("the users could not be written"));
    }
    // The file holds the same personal details as the database, so it is just as private.
    QFile file(*path);
    // NewOnly makes open fail on an existing file; exists() then tells that case apart from other
    // errors in the message.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
        return failed(file.exists()
                          ? QStringLiteral("'%1' exists already; export never replaces a file").arg(*path)
                          : QStringLiteral("cannot create '%1': %2").arg(*path, file.errorString()));
    }
    // A short write or failed flush removes the partial file, so a later export to the same path
    // is not refused by NewOnly.
    if (file.write(csv) != csv.size() || !file.flush()) {
        file.remove();
        return failed(QStringLiteral("cannot write '%1': %2").arg(*path, file.errorString()));
    }
    std::cout << "users exported to " << path->toStdString() << '\n';
    return 0;
}

// A server on PostgreSQL is backed up with the database's own tool.
int postgresBackupAdvice(const kro::server::ServerConfig& config) {
    // FILE is left in the command for the user to replace; with host h, port 5432, user u and
    // database n this prints "pg_dump --format=custom --file=FILE --host=h --port=5432
    // --username=u n". It still ends with status 1, since no backup was made.
    QStringList command = {QStringLiteral("pg_dump --format=custom --file=FILE")};
    if (!config.dbHost.isEmpty()) command << QStringLiteral("--host=%1").arg(config.dbHost);
    command << QStringLiteral("--port=%1").arg(config.dbPort);
    if (!config.dbUser.isEmpty()) command << QStringLiteral("--username=%1").arg(config.dbUser);
    command << config.dbName;
    return failed(QStringLiteral("the database is PostgreSQL (Database=postgresql in config.ini); back it up "
                                 "with pg_dump:\n  %1")
                      .arg(command.join(QLatin1Char(' '))));
}

// Each command matches only with its exact count of positional words; another count, an unknown
// command or add-user without --password falls through to the usage text and status 64.
int run(kro::server::ServerStore& store, const QString& command, const Arguments& args) {
    QString error;
    const QStringList& p = args.positional;
    const auto need = [&p](int count) { return p.size() == count; };
    // Without --rights a department gets all eight rights, 11111111.
    if (command == QLatin1String("add-dept") && need(1)) {
        return report(
            store.addDepartment(p[0], option(args, "--rights").value_or(QStringLiteral("11111111")), &error),
            error, QStringLiteral("department '%1' added").arg(p[0]));
    }
    if (command == QLatin1String("set-dept-rights") && need(2)) {
        return report(store.setDepartmentRights(p[0], p[1], &error), error,
                      QStringLiteral("department '%1' and its users have the rights %2").arg(p[0], p[1]));
    }
    // The --password check in this condition is what makes the dereference of the option below
    // valid.
    if (command == QLatin1String("add-user") && need(1) && option(args, "--password")) {
        kro::server::UserAccount user;
        user.userId = p[0];
        user.deptName = option(args, "--dept").value_or(QString());
        user.details.firstName = option(args, "--first-name").value_or(QString());
        user.details.lastName = option(args, "--last-name").value_or(QString());
        // Left empty without --rights, in which case the user has the department's rights.
        user.rights = option(args, "--rights").value_or(QString());
        user.disabled = hasFlag(args, "--disabled");
        return report(store.addUser(user, *option(args, "--password"), &error), error,
                      QStringLiteral("user '%1' added").arg(p[0]));
    }
    if (command == QLatin1String("list-users") && need(0)) {
        // Tab-separated, one user per line, with disabled written as yes or no.
        std::cout << "USERID\tFIRST NAME\tLAST NAME\tDEPARTMENT\tRIGHTS\tDISABLED\n";
        for (const auto& u : store.listUsers()) {
            std::cout << u.userId.toStdString() << '\t' << u.details.firstName.toStdString() << '\t'
                      << u.details.lastName.toStdString() << '\t' << u.deptName.toStdString() << '\t'
                      << u.rights.toStdString() << '\t' << (u.disabled ? "yes" : "no") << '\n';
        }
        return 0;
    }
    if (command == QLatin1String("list-depts") && need(0)) {
        std::cout << "ID\tDEPARTMENT\tRIGHTS\n";
        for (const auto& d : store.listDepartments()) {
            std::cout << d.id << '\t' << d.name.toStdString() << '\t' << d.rights.toStdString() << '\n';
        }
        return 0;
    }
    if (command == QLatin1String("set-password") && need(2)) {
        return report(store.setPassword(p[0], p[1], &error), error,
                      QStringLiteral("password of '%1' set").arg(p[0]));
    }
    // Both commands share one store call, the flag taken from the command name.
    if ((command == QLatin1String("disable") || command == QLatin1String("enable")) && need(1)) {
        const bool disable = command == QLatin1String("disable");
        return report(store.setDisabled(p[0], disable, &error), error,
                      QStringLiteral("user '%1' %2").arg(p[0], disable ? "disabled" : "enabled"));
    }
    if (command == QLatin1String("delete-user") && need(1)) {
        return report(store.deleteUser(p[0], &error), error, QStringLiteral("user '%1' deleted").arg(p[0]));
    }
    if (command == QLatin1String("import-users") && need(1)) {
        return importUsers(store, p[0], hasFlag(args, "--create-depts"));
    }
    // With no path the export is written to standard output.
    if (command == QLatin1String("export-users") && (need(0) || need(1))) {
        return exportUsers(store, p.isEmpty() ? std::nullopt : std::optional(p[0]));
    }
    // Only an SQLite store reaches here, since main answers a PostgreSQL backup before the store
    // is opened.
    if (command == QLatin1String("backup") && need(1)) {
        return report(store.backupTo(p[0], &error), error,
                      QStringLiteral("database copied to '%1'").arg(p[0]));
    }
    // nullopt asks the store to delete the department's users with it; a name moves them there
    // instead.
    if (command == QLatin1String("delete-dept") && need(1)) {
        const auto moveTo = option(args, "--move-to");
        return report(
            store.deleteDepartment(p[0], moveTo, &error), error,
            moveTo ? QStringLiteral("department '%1' deleted, its users moved to '%2'").arg(p[0], *moveTo)
                   : QStringLiteral("department '%1' and its users deleted").arg(p[0]));
    }
    // Reached by every command line that matched none of the commands above.
    std::cerr << kUsage;
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Checked on the raw argv before QCoreApplication exists, so a bad byte stops the program
    // before any command runs.
    if (const auto problem = argumentNotUtf8(argc, argv)) return failed(*problem);
    QCoreApplication app(argc, argv);
    QStringList words = QCoreApplication::arguments().mid(1);
    // --help and --version count only as the single word; next to other words they fall to the
    // usage check below.
    if (words == QStringList{QStringLiteral("--help")}) {
        std::cout << kUsage;
        return 0;
    }
    if (words == QStringList{QStringLiteral("--version")}) {
        std::cout << "kroadmin " << KRO_VERSION << '\n';
        return 0;
    }
    // --data-dir must come first and the command third: "kroadmin --data-dir DIR list-users" gives
    // dataDir DIR and command list-users.
    if (words.size() < 3 || words[0] != QLatin1String("--data-dir")) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    const QString dataDir = words[1];
    const QString command = words[2];
    const Arguments args = parse(words.mid(3));
    if (!args.ok) {
        std::cerr << kUsage;
        return kExitUsage;
    }

    QString error;
    // The config gives the database kind and the code page, both needed before the store is
    // opened.
    const auto config = kro::server::ServerConfig::read(dataDir, &error);
    if (!config) return failed(error);
    // Answered before the store exists, so no connection is opened just to refuse the backup.
    if (command == QLatin1String("backup") && config->database == kro::server::DatabaseKind::PostgreSql) {
        return postgresBackupAdvice(*config);
    }
    // The global wire code page is set from the config before the codec for the same name is
    // built.
    kro::setWireCodePage(*kro::codePageFromName(config->wireCodePage.toStdString()));
    auto codec = kro::WireCodec::forName(config->wireCodePage);
    if (!codec)
        return failed(QStringLiteral("code page %1 cannot be converted here").arg(config->wireCodePage));
    // Store log lines go to standard error with the program prefix, leaving standard output to
    // command results such as export-users.
    kro::server::ServerStore store(
        kro::server::ServerStore::optionsFrom(*config), std::move(*codec),
        [](const std::string& line) { std::cerr << "kroadmin: " << line << "\n"; });
    if (!store.open(&error)) return failed(error);
    return run(store, command, args);
}
