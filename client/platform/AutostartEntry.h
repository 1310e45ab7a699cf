#pragma once

#include <QByteArray>
#include <QString>

namespace kro::client {

// The desktop's autostart entry of the client, "KROClient.desktop" in the autostart folder of
// the user's configuration ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart): while
// it is there, the desktop starts the program when the user signs in. The file is the option;
// nothing else stores it.
class AutostartEntry {
public:
    // program: the executable's absolute path; name: what the desktop lists; iconSource: an SVG
    // picture (a resource will do), copied to where the desktop looks for the user's icons.
    AutostartEntry(QString program, QString name, QString iconSource);

    static QString filePath();
    static QString iconPath();
    // The entry is there and not switched off by the desktop's own settings.
    static bool isOn();
    // Writes the entry and its picture; false with the reason.
    bool write(QString* error) const;
    // Removes the entry and its picture; false with the reason when the entry stays.
    static bool remove(QString* error);

    QByteArray contents() const;
    // The program as the one argument of an Exec line, quoted and escaped as desktop entries want.
    static QString execArgument(const QString& program);

private:
    bool writeIcon(QString* error) const;

    QString m_program;
    QString m_name;
    QString m_iconSource;
};

}  // namespace kro::client
