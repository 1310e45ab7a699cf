#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>

namespace kro::test {

inline std::uint16_t freeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// kroserverd on loopback with a data folder of its own.
class ServerProcess {
public:
    // settings: more "key=value" lines of config.ini.
    explicit ServerProcess(const QStringList& settings = {}) : m_settings(settings) {}
    ~ServerProcess() { stop(); }

    void addUser(const QString& user, const QString& password, const QStringList& more = {}) {
        QProcess admin;
        admin.start(QStringLiteral(KROADMIN_PATH),
                    QStringList{"--data-dir", m_dir.path(), "add-user", user, "--password", password} + more);
        admin.waitForFinished(30000);
        QCOMPARE(admin.exitCode(), 0);
    }
    // Ports are picked free just before; another test may take one meanwhile, so a start that
    // fails is tried again with other ports. A restart keeps the ports it had.
    bool start() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (m_port == 0 || attempt > 0) writeConfig();
            if (startOnce()) return true;
        }
        return false;
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        m_process.waitForFinished(20000);
    }
    std::uint16_t port() const { return m_port; }

private:
    void writeConfig() {
        m_port = freeTcpPort();
        QFile config(QDir(m_dir.path()).filePath("config.ini"));
        config.open(QIODevice::WriteOnly | QIODevice::Truncate);
        config.write(QStringLiteral("[Server Info]\ntcpServer=%1\nftpServer=%2\nudpServer=%3\n%4\n")
                         .arg(m_port)
                         .arg(freeTcpPort())
                         .arg(freeTcpPort())
                         .arg(m_settings.join('\n'))
                         .toUtf8());
    }
    bool startOnce() {
        m_output.clear();
        m_process.start(QStringLiteral(KROSERVERD_PATH), {"--data-dir", m_dir.path()});
        while (m_process.waitForReadyRead(20000)) {
            m_output += m_process.readAllStandardOutput();
            if (m_output.contains("serving")) return true;
        }
        stop();
        return false;
    }

    QStringList m_settings;
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
    std::uint16_t m_port = 0;
};

}  // namespace kro::test
