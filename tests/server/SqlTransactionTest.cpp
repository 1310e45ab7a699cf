#include "server/core/SqlTransaction.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

namespace kro::test {

using namespace kro::server;
namespace {

// Two connections to one SQLite file in WAL mode, as the server and kroadmin have.
class SqlTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_first = open(10000);
        m_second = open(0);
        ASSERT_TRUE(m_first.isOpen() && m_second.isOpen());
        QSqlQuery setup(m_first);
        ASSERT_TRUE(setup.exec("PRAGMA journal_mode=WAL"));
        ASSERT_TRUE(setup.exec("CREATE TABLE t (x INTEGER)"));
    }

    void TearDown() override {
        for (QSqlDatabase* db : {&m_first, &m_second}) {
            const QString name = db->connectionName();
            db->close();
            *db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    }

    QSqlDatabase open(int busyTimeoutMs) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", QUuid::createUuid().toString());
        db.setDatabaseName(QDir(m_dir.path()).filePath("test.db"));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        db.open();
        return db;
    }

    static int rows(const QSqlDatabase& db) {
        QSqlQuery count(db);
        return count.exec("SELECT COUNT(*) FROM t") && count.next() ? count.value(0).toInt() : -1;
    }

    QTemporaryDir m_dir;
    QSqlDatabase m_first;
    QSqlDatabase m_second;
};

// A transaction that reads before it writes: once another connection wrote in between, SQLite
// would refuse its write at once. Holding the write lock from the start keeps the other writer
// out instead.
TEST_F(SqlTransactionTest, ReadThenWriteSucceedsWhileAnotherConnectionWrites) {
    SqlTransaction transaction(m_first);
    ASSERT_TRUE(transaction.started());
    EXPECT_EQ(rows(m_first), 0);
    EXPECT_FALSE(QSqlQuery(m_second).exec("INSERT INTO t VALUES (2)")) << "the other writer waits";
    EXPECT_TRUE(QSqlQuery(m_first).exec("INSERT INTO t VALUES (1)"));
    EXPECT_TRUE(transaction.commit());
    EXPECT_EQ(rows(m_second), 1);
}

TEST_F(SqlTransactionTest, RollsBackUnlessCommitted) {
    {
        SqlTransaction transaction(m_first);
        EXPECT_TRUE(QSqlQuery(m_first).exec("INSERT INTO t VALUES (1)"));
    }
    EXPECT_EQ(rows(m_second), 0);
    EXPECT_TRUE(QSqlQuery(m_second).exec("INSERT INTO t VALUES (2)")) << "the lock is gone with it";
}

}  // namespace
}  // namespace kro::test
