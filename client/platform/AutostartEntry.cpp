/*
 * Writes, checks and removes the desktop autostart entry and the icon copy it names. write copies
 * the icon first and then saves the entry, which is built by contents with each value escaped for
 * the desktop-entry format. The Exec value goes through two layers: quoting for the argument, then
 * string escaping. isOn reads the file back and looks only at keys that switch it off. Paths come
 * from QStandardPaths on every call, and the object keeps no state beyond its three strings.
 */
#include "client/platform/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kro::client {
namespace {

const QString kFileName = QStringLiteral("KROClient.desktop");
const QString kIconName = QStringLiteral("KROClient.svg");

// A value of type string: backslashes and control characters are escaped.
QString escapedValue(const QString& text) {
    // For example, a name holding a newline becomes the two characters backslash and n, so the
    // value stays on its one line.
    QString escaped;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\':
                escaped += QLatin1String("\\\\");
                break;
            case '\n':
                escaped += QLatin1String("\\n");
                break;
            case '\t':
                escaped += QLatin1String("\\t");
                break;
            case '\r':
                escaped += QLatin1String("\\r");
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Switched off by the desktop's settings: the entry stays but is not started.
bool switchedOff(const QString& key, const QString& value) {
    return (key == QLatin1String("Hidden") && value == QLatin1String("true")) ||
           (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"));
}

}  // namespace

AutostartEntry::AutostartEntry(QString program, QString name, QString iconSource)
    : m_program(std::move(program)), m_name(std::move(name)), m_iconSource(std::move(iconSource)) {}

QString AutostartEntry::filePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/") + kFileName);
}

QString AutostartEntry::iconPath() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(QStringLiteral("icons/hicolor/scalable/apps/") + kIconName);
}

bool AutostartEntry::isOn() {
    QFile file(filePath());
    // A missing or unreadable file counts as off.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        // Lines without "=", or starting with it, such as the group header, are skipped. A
        // switch-off key counts in any group.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && switchedOff(line.left(equals).trimmed(), line.mid(equals + 1).trimmed()))
            return false;
    }
    return true;
}

QString AutostartEntry::execArgument(const QString& program) {
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            // For example, /opt/a"b becomes "/opt/a\"b" here, and escapedValue then doubles the
            // backslash, giving "/opt/a\\"b" in the file.
            quoted += QLatin1Char('\\');
        } else if (c == QLatin1Char('%')) {
            // A single "%" would start a field code.
            quoted += QLatin1Char('%');
        }
        quoted += c;
    }
    // Quoting is undone after the string escapes, so a backslash ends up doubled twice.
    return escapedValue(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

QByteArray AutostartEntry::contents() const {
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=%1\n"
                             "Exec=%2\n"
                             "Icon=%3\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(escapedValue(m_name), execArgument(m_program), escapedValue(iconPath()));
    return text.toUtf8();
}

bool AutostartEntry::write(QString* error) const {
    // The icon is written first, so a failed copy leaves no entry that names a missing picture.
    if (!writeIcon(error)) return false;
    const QString path = filePath();
    if (!QDir().mkpath(QFileInfo(path).path())) {
        *error = QFileInfo(path).path() + QStringLiteral(": the folder cannot be made");
        return false;
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file that commit puts in place, so a failed write leaves any
    // old entry whole.
    if (file.open(QIODevice::WriteOnly) && file.write(contents()) >= 0 && file.commit()) return true;
    *error = path + QStringLiteral(": ") + file.errorString();
    return false;
}

bool AutostartEntry::writeIcon(QString* error) const {
    const QString path = iconPath();
    // QFile::copy does not overwrite an existing file, so an older icon is removed first.
    QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).path())) {
        *error = QFileInfo(path).path() + QStringLiteral(": the folder cannot be made");
        return false;
    }
    QFile source(m_iconSource);
    if (!source.copy(path)) {
        *error = path + QStringLiteral(": ") + source.errorString();
        return false;
    }
    // A copy takes the source's permissions, and a resource is read-only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

bool AutostartEntry::remove(QString* error) {
    // Whether the icon went away is not checked. Only an entry that exists and cannot be removed
    // gives false.
    QFile::remove(iconPath());
    QFile file(filePath());
    if (!file.exists() || file.remove()) return true;
    *error = file.fileName() + QStringLiteral(": ") + file.errorString();
    return false;
}

}  // namespace kro::client
