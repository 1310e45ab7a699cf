#pragma once

#include <QCommandLineParser>
#include <QString>

#include <optional>

namespace kro {

// The command line of a windowed program. --help and --version are answered before the window
// system is started, so that they work without a display too.
class CommandLine {
public:
    static constexpr int kExitUsage = 64;

    CommandLine(QString program, QString version, const QString& description);
    void addOption(const QCommandLineOption& option) { m_parser.addOption(option); }

    // Before QApplication: the exit code when --help or --version was asked for and answered.
    std::optional<int> answerHelpOrVersion(int argc, char** argv);
    // After QApplication, which has taken its own options (-platform, -style) away: false, with
    // the reason and the help on standard error, for an unknown option or a stray argument.
    bool parse(const QStringList& arguments);
    QString value(const QCommandLineOption& option) const { return m_parser.value(option); }

private:
    QString m_program;
    QString m_version;
    QCommandLineParser m_parser;
    QCommandLineOption m_helpOption;
    QCommandLineOption m_versionOption;
};

}  // namespace kro
