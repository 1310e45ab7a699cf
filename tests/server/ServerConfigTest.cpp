/*
 * Tests how ServerConfig reads, checks and saves config.ini, and how IniFile edits sections. The
 * fixture writes and reads the file in a new temporary directory for each test. The tests cover
 * the defaults when the file is missing, parsing of every key and both boolean forms, and refusal
 * of bad values with a message that names the line. They also cover boolean parsing, and saving
 * that keeps existing text while leaving out EncryptMsg and the pass phrase.
 */
#include "server/core/ServerConfig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "server/core/IniFile.h"

namespace kro::test {

using namespace kro::server;
namespace {

class ServerConfigTest : public ::testing::Test {
protected:
    // ASSERT_TRUE inside this helper leaves only the helper, not the calling test.
    void writeConfig(const QString& text) {
        QFile file(QDir(m_dir.path()).filePath("config.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    // Uses EXPECT_TRUE because ASSERT macros cannot return from a function that returns a value.
    QString readConfig() {
        QFile file(QDir(m_dir.path()).filePath("config.ini"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }

    // New empty directory for each test, removed when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(ServerConfigTest, MissingFileGivesTheDefaults) {
    QString error;
    const auto config = ServerConfig::read(m_dir.path(), &error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->tcpPort, 7412);
    EXPECT_EQ(config->ftpPort, 7416);
    EXPECT_EQ(config->udpPort, 7418);
    EXPECT_TRUE(config->limitUploads);
    EXPECT_EQ(config->uploadLimitMb, 3);
    EXPECT_TRUE(config->encryptMsg);
    EXPECT_EQ(config->cipherPassPhrase, "QUBRASTIL507");
    EXPECT_EQ(config->wireCodePage, "UTF-8");
    EXPECT_EQ(config->database, DatabaseKind::Sqlite);
    // Without tempDic, the files folder is Files beside the configuration.
    EXPECT_EQ(config->filesFolder(), QDir(m_dir.path()).filePath("Files"));
}

TEST_F(ServerConfigTest, ReadsEveryKeyAndBothBooleanForms) {
    // Only [Server Info] keys count, so tcpServer=1 under [Other] is ignored. Spaces around "="
    // are accepted and EncryptMsg uses the word form.
    writeConfig(
        "; a comment\n[Other]\ntcpServer=1\n[Server Info]\ntcpServer=9000\nftpServer = 9001\n"
        "udpServer=9002\nLimitFileTrans=0\nLimitFileSize=20\nKeepUploadDays=0\nEncryptMsg=False\nCipherPassPhrase=other\n"
        "WireCodePage=GBK\ntempDic=" +
        m_dir.path() + "\n");
    QString error;
    const auto config = ServerConfig::read(m_dir.path(), &error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->tcpPort, 9000);
    EXPECT_EQ(config->ftpPort, 9001);
    EXPECT_EQ(config->udpPort, 9002);
    EXPECT_FALSE(config->limitUploads);
    // LimitFileSize=20 is read, but with LimitFileTrans=0 the announced limit is 0.
    EXPECT_EQ(config->announcedFileLimit(), 0) << "no limit announced when the limit is off";
    EXPECT_EQ(config->uploadKeepDays, 0);
    EXPECT_FALSE(config->encryptMsg);
    EXPECT_EQ(config->cipherPassPhrase, "other");
    EXPECT_EQ(config->wireCodePage, "GBK");
    EXPECT_EQ(config->filesFolder(), QDir(m_dir.path()).absolutePath());
}

// One refused setting: a label, the line written under [Server Info], and text the error must
// contain.
struct BadSetting {
    const char* name;
    const char* line;
    const char* message;
    friend void PrintTo(const BadSetting& c, std::ostream* os) { *os << c.name; }
};

class BadSettingTest : public ServerConfigTest, public ::testing::WithParamInterface<BadSetting> {};

// Writes only the bad line; read must fail and report it.
TEST_P(BadSettingTest, IsRefusedWithAMessageNamingIt) {
    writeConfig(QStringLiteral("[Server Info]\n") + GetParam().line + "\n");
    QString error;
    EXPECT_FALSE(ServerConfig::read(m_dir.path(), &error));
    EXPECT_TRUE(error.contains(GetParam().message)) << error.toStdString();
}

// Ports above 65535, a LimitFileSize of 1001, negative days, unknown words, an empty pass phrase
// and an unknown database are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettingTest,
    ::testing::Values(
        BadSetting{"port_not_a_number", "tcpServer=abc", "tcpServer=abc is not a port number"},
        BadSetting{"port_out_of_range", "udpServer=70000", "udpServer=70000 is not a port number"},
        BadSetting{"limit_too_big", "LimitFileSize=1001", "LimitFileSize=1001 is not a whole number"},
        BadSetting{"negative_days", "KeepUploadDays=-1", "KeepUploadDays=-1 is not a whole number"},
        BadSetting{"boolean_word", "EncryptMsg=maybe", "EncryptMsg=maybe is not a yes/no value"},
        BadSetting{"unknown_code_page", "WireCodePage=klingon", "WireCodePage=klingon is not a code page"},
        BadSetting{"empty_pass_phrase", "CipherPassPhrase=", "CipherPassPhrase= must not be empty"},
        BadSetting{"unknown_database", "Database=oracle", "Database=oracle is neither"}),
    [](const auto& info) { return std::string(info.param.name); });

// Any nonzero number, including -1 and 5, reads as true, and the words true and false read in any
// case. Other words give nullopt, and writing gives -1 or 0.
TEST(IniBool, ReadsNumbersAndWords) {
    EXPECT_EQ(parseIniBool("-1"), true);
    EXPECT_EQ(parseIniBool("0"), false);
    EXPECT_EQ(parseIniBool("5"), true);
    EXPECT_EQ(parseIniBool("TRUE"), true);
    EXPECT_EQ(parseIniBool("false"), false);
    EXPECT_EQ(parseIniBool("yes"), std::nullopt);
    EXPECT_EQ(iniBoolText(true), "-1");
    EXPECT_EQ(iniBoolText(false), "0");
}

// Saving keeps the existing text and appends [Server Info] after it with every key, booleans
// written as -1. EncryptMsg is left out until writeEncryptMsg writes it on its own.
TEST_F(ServerConfigTest, SaveWritesEveryKeyButEncryptMsgAndKeepsTheRest) {
    writeConfig("; kept comment\n[Other]\nx=1\n");
    auto config = ServerConfig::read(m_dir.path(), nullptr);
    ASSERT_TRUE(config);
    QString error;
    ASSERT_TRUE(config->save(&error)) << error.toStdString();
    const QString text = readConfig();
    EXPECT_TRUE(text.startsWith("; kept comment\n[Other]\nx=1\n[Server Info]\n")) << text.toStdString();
    for (const char* key :
         {"tcpServer=7412", "ftpServer=7416", "udpServer=7418", "LimitFileTrans=-1", "LimitFileSize=3"}) {
        EXPECT_TRUE(text.contains(key)) << key;
    }
    EXPECT_TRUE(text.contains("tempDic=" + QDir(m_dir.path()).filePath("Files")));
    EXPECT_FALSE(text.contains("EncryptMsg"));
    EXPECT_FALSE(text.contains("CipherPassPhrase")) << "the pass phrase is never written out";
    ASSERT_TRUE(config->writeEncryptMsg(false, &error));
    EXPECT_TRUE(readConfig().contains("EncryptMsg=0"));
}

// Lookups ignore case. An existing key is replaced in place, a new key goes at the end of its
// section before the blank line, and an unknown section is added at the end of the file.
TEST(IniFile, SetValueReplacesInPlaceAndAddsToTheRightSection) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("t.ini");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[A]\nkey=1\n\n[B]\nother=2\n");
    }
    IniFile ini(path);
    ASSERT_TRUE(ini.load(nullptr));
    EXPECT_EQ(ini.value("a", "KEY"), "1") << "sections and keys ignore case";
    ini.setValue("A", "key", "3");
    ini.setValue("A", "new", "4");
    ini.setValue("B", "more", "5");
    ini.setValue("C", "last", "6");
    ASSERT_TRUE(ini.save(nullptr));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), "[A]\nkey=3\nnew=4\n\n[B]\nother=2\nmore=5\n[C]\nlast=6\n");
}

}  // namespace
}  // namespace kro::test
