/*
 * Wraps QCommandLineParser with built-in -h and -v options. answerHelpOrVersion parses the raw
 * argv before any application object exists, ignoring errors, and answers only those two options.
 * parse is called later with the arguments that QApplication left, and it reports errors. Callers
 * add their own options between construction and parsing.
 */
#include "ui/CommandLine.h"

#include <QCoreApplication>

#include <iostream>

namespace kro {

CommandLine::CommandLine(QString program, QString version, const QString& description)
    : m_program(std::move(program)),
      m_version(std::move(version)),
      m_helpOption({QStringLiteral("h"), QStringLiteral("help")},
                   QStringLiteral("Shows this help and exits.")),
      m_versionOption({QStringLiteral("v"), QStringLiteral("version")},
                      QStringLiteral("Shows the version and exits.")) {
    m_parser.setApplicationDescription(description);
    m_parser.addOptions({m_helpOption, m_versionOption});
}

// Version is checked before help, so with both only the version is printed. Returns nullopt when
// neither was asked for, and the caller goes on.
std::optional<int> CommandLine::answerHelpOrVersion(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // The window system's own options are unknown here: errors wait for parse().
    m_parser.parse(arguments);
    if (m_parser.isSet(m_versionOption)) {
        std::cout << m_program.toStdString() << ' ' << m_version.toStdString() << '\n';
        return 0;
    }
    if (m_parser.isSet(m_helpOption)) {
        // The usage line names the program as it was started, which Qt takes from an application object.
        int count = argc;
        const QCoreApplication application(count, argv);
        std::cout << m_parser.helpText().toStdString();
        return 0;
    }
    return std::nullopt;
}

// Succeeds only when the parser accepts the arguments and no positional argument is left. The
// reason is the parser's error text or, failing that, the first stray argument, for example
// "unexpected argument 'foo'".
bool CommandLine::parse(const QStringList& arguments) {
    if (m_parser.parse(arguments) && m_parser.positionalArguments().isEmpty()) return true;
    const QString reason =
        m_parser.errorText().isEmpty()
            ? QStringLiteral("unexpected argument '%1'").arg(m_parser.positionalArguments().constFirst())
            : m_parser.errorText();
    std::cerr << m_program.toStdString() << ": " << reason.toStdString() << '\n'
              << m_parser.helpText().toStdString();
    return false;
}

}  // namespace kro
