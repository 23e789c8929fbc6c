// The store on both engines: the database file and a team database on a real PostgreSQL server
// of the tests' own. Every case runs on both and must give the same answers.
#include "common/StoreTexts.h"
#include "history/AlertStore.h"
#include "reader/BrowserEngine.h"
#include "reader/ReadingLog.h"
#include "store/DatabaseError.h"
#include "store/PageOutcomes.h"
#include "store/ReadingListener.h"
#include "store/RecordSet.h"
#include "store/ServerDialect.h"
#include "store/ServerSession.h"
#include "store/Statement.h"
#include "support/PgServer.h"
#include "support/SilentServer.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vantero;
using namespace vantero::test;

namespace {

void AddItem(TRecordSet& rs, const QString& id, const QString& name = {}) {
    rs.Append();
    rs.FieldByName(QStringLiteral("ItemID")).SetAsString(id);
    if (!name.isNull())
        rs.FieldByName(QStringLiteral("ItemName")).SetAsString(name);
    rs.Post();
}

TReadingOutcome Outcome(const QString& item, const QString& rival, int code, double price, int sales,
                        const QString& text = {}) {
    TReadingOutcome outcome;
    outcome.LocalItemID = item;
    outcome.RivalWW = rival;
    outcome.RivalItemID = QStringLiteral("r-") + item;
    outcome.URL = QStringLiteral("http://127.0.0.1/") + item;
    outcome.Code = code;
    outcome.Price = price;
    outcome.SellCount = sales;
    outcome.Text = text;
    return outcome;
}

void Log(const TConnection& con, const TReadingOutcome& outcome, const QString& at) {
    TWriteTransaction transaction(con);
    LogReading(con, outcome, at);
    transaction.Commit();
}

} // namespace

class TstEngines final : public QObject {
    Q_OBJECT

    static void Engines() {
        QTest::addColumn<bool>("server");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }
    static TTestEngine Engine(bool server) { return server ? TTestEngine::Server : TTestEngine::File; }

private slots:
    void cleanup() { TConnection::closeAll(); }

    void startUpMakesTheTablesOnceWithOneSettingRow_data() { Engines(); }
    void startUpMakesTheTablesOnceWithOneSettingRow() {
        QFETCH(bool, server);
        TTestDatabase db(Engine(server));
        QCOMPARE(PrepareDatabaseFile(db.path()), QString());
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Setting")).toLongLong(), 1);
        for (const char* table : {"Items", "Rival", "RivalItems", "ReadingStatus", "PriceHistory", "Alerts",
                                  "AlertSends", "Options", "ReadModes"})
            QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toLongLong(), 0);
        TRecordSet setting(db.connection());
        setting.Reopen(QStringLiteral("select * from Setting"));
        QCOMPARE(setting.RecordCount(), 1);
        QVERIFY(setting.FieldByName(QStringLiteral("UpdateTimeOut")).IsNull());
        QVERIFY(setting.ColumnIndex(QStringLiteral("rowid")) < 0); // the row id is no column of the set
    }

    void recordSetsLocateEditAppendDeleteAndPost_data() { Engines(); }
    void recordSetsLocateEditAppendDeleteAndPost() {
        QFETCH(bool, server);
        TTestDatabase db(Engine(server));
        TRecordSet rs(db.connection());
        rs.Reopen(QStringLiteral("select * from Items"));
        AddItem(rs, QStringLiteral("Abc-1"), QStringLiteral("第一"));
        AddItem(rs, QStringLiteral("ÉTÉ"), QStringLiteral("第二"));
        AddItem(rs, QStringLiteral("abc-1"), QStringLiteral("第三"));
        QCOMPARE(rs.RecordCount(), 3);
        QVERIFY(rs.RowId() > 0);

        rs.Reopen(QStringLiteral("select * from Items"));
        QCOMPARE(rs.RecordCount(), 3);
        // ASCII letters only: É and é are different keys, as in the file's NOCASE.
        QVERIFY(rs.Locate(QStringLiteral("ItemID"), {QStringLiteral("ABC-1")}));
        QCOMPARE(rs.FieldByName(QStringLiteral("ItemName")).AsString(), QStringLiteral("第一"));
        QVERIFY(!rs.Locate(QStringLiteral("ItemID"), {QStringLiteral("été")}));
        QVERIFY(rs.Locate(QStringLiteral("ItemID"), {QStringLiteral("ÉTÉ")}));

        rs.Edit();
        rs.FieldByName(QStringLiteral("Price")).SetAsFloat(12.345678901234567);
        rs.FieldByName(QStringLiteral("SellCount")).SetAsInteger(9'007'199'254'740'993LL);
        rs.FieldByName(QStringLiteral("LastUpdated")).SetAsDateTime(QDateTime(QDate(2026, 1, 31), QTime(8, 5)));
        rs.Post();
        rs.Reopen(QStringLiteral("select * from Items where ItemID=?"), {QStringLiteral("ÉTÉ")});
        QCOMPARE(rs.RecordCount(), 1);
        QCOMPARE(rs.FieldByName(QStringLiteral("Price")).AsFloat(), 12.345678901234567);
        QCOMPARE(rs.FieldByName(QStringLiteral("SellCount")).AsInteger(), 9'007'199'254'740'993LL);
        QCOMPARE(rs.FieldByName(QStringLiteral("LastUpdated")).AsDateTime(),
                 QDateTime(QDate(2026, 1, 31), QTime(8, 5)));
        QCOMPARE(rs.FieldByName(QStringLiteral("CustomItemName")).AsString(), QString());
        QVERIFY(rs.FieldByName(QStringLiteral("CustomItemName")).IsNull());

        // The statement's own comparison ignores ASCII case too, and only that.
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Items WHERE ItemID=?"), {QStringLiteral("ABC-1")})
                     .toLongLong(),
                 2);
        QCOMPARE(
            db.value(QStringLiteral("SELECT count(*) FROM Items WHERE ItemID=?"), {QStringLiteral("été")}).toLongLong(),
            0);

        rs.Reopen(QStringLiteral("select * from Items where ItemID=? order by rowid"), {QStringLiteral("abc-1")});
        QCOMPARE(rs.RecordCount(), 2);
        rs.Delete();
        QCOMPARE(rs.RecordCount(), 1);
        QCOMPARE(rs.FieldByName(QStringLiteral("ItemName")).AsString(), QStringLiteral("第三"));
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Items")).toLongLong(), 2);

        // Refreshed by key: a row written elsewhere joins the open set.
        TRecordSet all(db.connection());
        all.Reopen(QStringLiteral("select * from Items"));
        db.exec(QStringLiteral("INSERT INTO Items (ItemID, ItemName) VALUES (?, ?)"),
                {QStringLiteral("ABC-1"), QStringLiteral("第四")});
        all.RefreshByKey(QStringLiteral("ItemID"), QStringLiteral("abc-1"));
        QCOMPARE(all.RecordCount(), 3);
        QCOMPARE(all.RowsWithKey(QStringLiteral("ItemID"), QStringLiteral("Abc-1")).size(), size_t(2));
    }

    void aWriteTransactionKeepsItsWritesOnlyWhenCommitted_data() { Engines(); }
    void aWriteTransactionKeepsItsWritesOnlyWhenCommitted() {
        QFETCH(bool, server);
        TTestDatabase db(Engine(server));
        const TConnection con = db.connection();
        {
            TWriteTransaction transaction(con);
            con.exec(QStringLiteral("INSERT INTO Rival (RivalWW) VALUES (?)"), {QStringLiteral("gone")});
        }
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Rival")).toLongLong(), 0);
        {
            TWriteTransaction transaction(con);
            con.exec(QStringLiteral("INSERT INTO Rival (RivalWW) VALUES (?)"), {QStringLiteral("kept")});
            transaction.Commit();
        }
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM Rival")).toLongLong(), 1);

        // A reading snapshot does not see what another thread commits meanwhile.
        {
            const TReadTransaction snapshot(con);
            QCOMPARE(con.value(QStringLiteral("SELECT count(*) FROM Rival")).toLongLong(), 1);
            QThread* writer = QThread::create([con] {
                {
                    TWriteTransaction transaction(con);
                    con.exec(QStringLiteral("INSERT INTO Rival (RivalWW) VALUES (?)"), {QStringLiteral("other")});
                    transaction.Commit();
                }
                TConnection::closeThreadConnections();
            });
            writer->start();
            QVERIFY(writer->wait(60'000));
            delete writer;
            QCOMPARE(con.value(QStringLiteral("SELECT count(*) FROM Rival")).toLongLong(), 1);
        }
        QCOMPARE(con.value(QStringLiteral("SELECT count(*) FROM Rival")).toLongLong(), 2);
    }

    void pageOutcomesAndHistoryAreKeptPerPageIgnoringCase_data() { Engines(); }
    void pageOutcomesAndHistoryAreKeptPerPageIgnoringCase() {
        QFETCH(bool, server);
        TTestDatabase db(Engine(server));
        const TConnection con = db.connection();
        db.exec(QStringLiteral("INSERT INTO Items (ItemID, ItemName, URL) VALUES (?, ?, ?)"),
                {QStringLiteral("item1"), QStringLiteral("宝贝"), QStringLiteral("http://127.0.0.1/own")});
        db.exec(QStringLiteral("INSERT INTO Rival (RivalWW) VALUES (?)"), {QStringLiteral("RivalA")});
        db.exec(QStringLiteral("INSERT INTO RivalItems (RivalWW, LocalItemID, URL) VALUES (?, ?, ?)"),
                {QStringLiteral("RivalA"), QStringLiteral("item1"), QStringLiteral("http://127.0.0.1/r")});
        Log(con, Outcome(QStringLiteral("item1"), QStringLiteral("rivala"), 0, 10.5, 3),
            QStringLiteral("2026-01-01 10:00:00"));
        Log(con, Outcome(QStringLiteral("ITEM1"), QStringLiteral("RIVALA"), 0, 10.5, 3),
            QStringLiteral("2026-01-01 11:00:00"));
        Log(con, Outcome(QStringLiteral("Item1"), QStringLiteral("RivalA"), 4, 0, 0, QStringLiteral("下载页面失败")),
            QStringLiteral("2026-01-01 12:00:00"));
        Log(con, Outcome(QStringLiteral("item1"), QStringLiteral("rivalA"), 4, 0, 0, QStringLiteral("下载页面失败")),
            QStringLiteral("2026-01-01 13:00:00"));
        Log(con, Outcome(QStringLiteral("item1"), QString(), 0, 0, 5), QStringLiteral("2026-01-01 13:30:00"));

        const QList<TPageStatus> statuses = ItemPageStatuses(con, QStringLiteral("ITEM1"));
        QCOMPARE(statuses.size(), 2);             // one row per page, whatever the spelling of its key
        QCOMPARE(statuses[0].RivalWW, QString()); // the own page first
        QCOMPARE(statuses[1].FailedInRow, 2);
        QCOMPARE(statuses[1].LastCode, 4);
        QCOMPARE(statuses[1].Reason(), QStringLiteral("下载页面失败"));
        QCOMPARE(statuses[1].LastSuccess, QDateTime(QDate(2026, 1, 1), QTime(11, 0)));
        QCOMPARE(statuses[1].RivalItemID, QStringLiteral("r-item1")); // the last reading that knew one

        const QList<THistoryRow> history = ItemHistory(con, QStringLiteral("item1"));
        QCOMPARE(history.size(), 2); // the unchanged second reading adds none; the own page's no price
        QCOMPARE(history[0].price, std::optional<double>(10.5));
        QCOMPARE(history[1].price, std::optional<double>());
        QCOMPARE(history[1].sellCount, 5);
        QVERIFY(history[0].rowId < history[1].rowId);
        QCOMPARE(LastHistoryRowId(con), history[1].rowId);
        QCOMPARE(HistoryRowsAfter(con, history[0].rowId).size(), 1);

        const QList<TFailedPage> failed = LoadFailedPages(con);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0].Shop, QStringLiteral("rivala")); // as the page's outcome first spelt it
        QCOMPARE(failed[0].ItemName, QStringLiteral("宝贝"));

        DeleteShopOutcomes(con, QStringLiteral("RIVALA"));
        QCOMPARE(ItemPageStatuses(con, QStringLiteral("item1")).size(), 1);
    }

    void alertsGetTheIdTheirInsertMade_data() { Engines(); }
    void alertsGetTheIdTheirInsertMade() {
        QFETCH(bool, server);
        TTestDatabase db(Engine(server));
        const TConnection con = db.connection();
        const QString sql = QStringLiteral("INSERT INTO Alerts (CreatedAt, Kind, LocalItemID) VALUES (?, 1, ?)");
        const qint64 first = con.insert(sql, {QStringLiteral("2026-01-01 10:00:00"), QStringLiteral("a")});
        const qint64 second = con.insert(sql, {QStringLiteral("2026-01-01 10:00:01"), QStringLiteral("b")});
        QVERIFY(first > 0);
        QCOMPARE(second, first + 1);
        QCOMPARE(con.value(QStringLiteral("SELECT LocalItemID FROM Alerts WHERE rowid=?"), {second}).toString(),
                 QStringLiteral("b"));
    }

    void aLostServerConnectionIsMadeAgainOnceOrNamedInChinese() {
        TTestDatabase db(TTestEngine::Server);
        const TConnection con = db.connection();
        QCOMPARE(con.value(QStringLiteral("SELECT count(*) FROM Items")).toLongLong(), 0);
        const QString name = db.path().section(QStringLiteral("dbname="), 1);
        TPgServer::Shared().DropConnections(name);
        // Outside a transaction the statement simply runs on a new connection.
        QCOMPARE(con.value(QStringLiteral("SELECT count(*) FROM Items")).toLongLong(), 0);
        // Inside one, what it did is gone: the user reads why, and the next step works again.
        try {
            TWriteTransaction transaction(con);
            con.exec(QStringLiteral("INSERT INTO Rival (RivalWW) VALUES (?)"), {QStringLiteral("x")});
            TPgServer::Shared().DropConnections(name);
            con.exec(QStringLiteral("INSERT INTO Rival (RivalWW) VALUES (?)"), {QStringLiteral("y")});
            transaction.Commit();
            QFAIL("a lost transaction must not look stored");
        } catch (const TDatabaseError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("连接已断开")), qPrintable(e.text()));
            QVERIFY2(e.text().contains(name), qPrintable(e.text()));
        }
        QCOMPARE(con.value(QStringLiteral("SELECT count(*) FROM Rival")).toLongLong(), 0);
    }

    void aSessionWaitingOnAServerThatDoesNotAnswerIsCutOffAtOnce() {
        TTestDatabase db(TTestEngine::Server);
        // Another program holds the table: the statement below waits as long as that program likes.
        TServerSession holder(db.path());
        holder.Run("BEGIN; LOCK TABLE Items IN ACCESS EXCLUSIVE MODE");
        std::promise<std::shared_ptr<TServerBreak>> waiting;
        std::future<std::shared_ptr<TServerBreak>> breaker = waiting.get_future();
        QString failure;
        bool stillCut = false;
        std::thread reader([&] {
            TServerSession session(db.path());
            waiting.set_value(session.Breaker());
            try {
                session.Run("SELECT count(*) FROM Items");
            } catch (const TDatabaseError& e) {
                failure = e.text();
            }
            // Cut off for good: the next statement fails at once instead of connecting anew.
            try {
                session.Run("SELECT 1");
            } catch (const TDatabaseError&) {
                stillCut = true;
            }
        });
        const std::shared_ptr<TServerBreak> cut = breaker.get();
        QTRY_COMPARE_WITH_TIMEOUT(
            TPgServer::Shared()
                .Psql(db.path().section(QStringLiteral("dbname="), 1),
                      QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type='Lock'"))
                .trimmed(),
            QStringLiteral("1"), 30000);
        cut->Break();
        reader.join(); // without the cut this waits until the holder lets go
        holder.Rollback();
        QVERIFY2(failure.contains(QStringLiteral("连接已断开")), qPrintable(failure));
        QVERIFY2(failure.contains(StoreTexts::ServerCutOff), qPrintable(failure));
        QVERIFY(stillCut);
        QVERIFY(cut->Broken());
    }

    void writersOfOtherRowsGoOnWhileOneOfTheSameRowsOrOfEverythingWaits() {
        TTestDatabase db(TTestEngine::Server);
        const TConnection con = db.connection();
        std::atomic<bool> holding{false}, release{false}, released{false};
        // One reading's rows held; it lets go when told, or after a minute so that a fault here
        // ends the test instead of hanging it.
        std::thread holder([&] {
            {
                TWriteTransaction transaction(con, {QStringLiteral("Items\x1f"
                                                                   "AB1"),
                                                    PageKey(QStringLiteral("AB1"), {})});
                con.exec(QStringLiteral("INSERT INTO Items (ItemID) VALUES (?)"), {QStringLiteral("AB1")});
                holding = true;
                for (int i = 0; i < 600 && !release; ++i)
                    QThread::msleep(100);
                released = true;
                transaction.Commit();
            }
            TConnection::closeThreadConnections();
        });
        QTRY_VERIFY_WITH_TIMEOUT(holding, 30000);
        // Another page's reading stores while the first is held.
        {
            TWriteTransaction other(con, {QStringLiteral("Items\x1f"
                                                         "CD2"),
                                          PageKey(QStringLiteral("CD2"), {})});
            con.exec(QStringLiteral("INSERT INTO Items (ItemID) VALUES (?)"), {QStringLiteral("CD2")});
            other.Commit();
        }
        QVERIFY(!released);
        // The same rows (their key in other letter case) and a writer without keys both wait.
        std::atomic<int> waitedForRelease{0};
        auto waiter = [&](const QStringList& keys) {
            return std::thread([&, keys] {
                {
                    TWriteTransaction transaction(con, keys);
                    if (released)
                        ++waitedForRelease;
                    transaction.Commit();
                }
                TConnection::closeThreadConnections();
            });
        };
        std::thread sameRows = waiter({PageKey(QStringLiteral("ab1"), {})});
        std::thread everything = waiter({});
        QTRY_COMPARE_WITH_TIMEOUT(
            con.value(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype='advisory' AND NOT granted AND "
                                     "database=(SELECT oid FROM pg_database WHERE datname=current_database())"))
                .toLongLong(),
            2, 30000);
        release = true;
        holder.join();
        sameRows.join();
        everything.join();
        QCOMPARE(waitedForRelease.load(), 2);
        QCOMPARE(con.value(QStringLiteral("SELECT count(*) FROM Items")).toLongLong(), 2);
    }

    void anUnreachableServerOrAPasswordInTheTargetIsRefusedInChinese() {
        QTemporaryDir nowhere;
        const QString unreachable = PrepareDatabaseFile(
            QStringLiteral("host=%1 port=5432 user=vantero dbname=shop connect_timeout=5").arg(nowhere.path()));
        QVERIFY2(unreachable.startsWith(QStringLiteral("无法连接服务器 ")), qPrintable(unreachable));
        QVERIFY(unreachable.contains(QStringLiteral("上的数据库 shop")));
        const QString password = PrepareDatabaseFile(QStringLiteral("postgresql://vantero:secret@localhost/shop"));
        QCOMPARE(password, StoreTexts::ServerPassword);
        QVERIFY(!password.contains(QStringLiteral("secret")));
    }

    void aListenerThatIsStillConnectingDoesNotHoldUpItsWindowsClose() {
        TSilentServer server;
        QVERIFY(server.Port() != 0);
        auto listener = std::make_unique<TReadingListener>(server.Target());
        const int peer = server.Accept();
        QVERIFY(peer >= 0);
        listener.reset();
        // The attempt is still open after the listener is gone: its close did not wait for it.
        char bytes[64];
        pollfd answer{peer, POLLIN, 0};
        while (::poll(&answer, 1, 0) == 1) {
            const ssize_t got = ::recv(peer, bytes, sizeof bytes, MSG_DONTWAIT);
            QVERIFY2(got != 0, "the connection attempt was waited for");
            if (got < 0)
                break;
        }
    }

    void aConnectionBeingMadeToAServerThatDoesNotAnswerIsGivenUpAtTheBreak() {
        TSilentServer server;
        QVERIFY(server.Port() != 0);
        const auto cut = std::make_shared<TServerBreak>();
        QString failure;
        std::thread connecting([&] {
            // As a worker's thread does: the session does not exist yet when the break comes.
            const TServerBreak::TOnThisThread cutTogether(cut);
            try {
                TServerSession session(server.Target());
            } catch (const TDatabaseError& e) {
                failure = e.text();
            }
        });
        const int peer = server.Accept();
        cut->Break();
        connecting.join(); // without the break this waits for the connection's time-out
        QVERIFY(peer >= 0);
        QVERIFY2(failure.startsWith(QStringLiteral("无法连接服务器 127.0.0.1:")), qPrintable(failure));
        QVERIFY2(failure.contains(StoreTexts::ServerCutOff), qPrintable(failure));
        // The attempt was closed, not left behind: the server sees the end of it.
        QVERIFY(server.AttemptClosed());
        // A break that came first: nothing is tried at all.
        const TServerBreak::TOnThisThread cutTogether(cut);
        QVERIFY_THROWS_EXCEPTION(TDatabaseError, TServerSession(server.Target()));
    }

    void aServerDatabasesBrowserProfileIsTheUsersOwnPerDatabase() {
        const QString a =
            TBrowserEngine::ProfileFolder(QStringLiteral("host=db.example port=5433 dbname=shop user=bob"));
        const QString b = TBrowserEngine::ProfileFolder(QStringLiteral("postgresql://bob@db.example:5433/shop"));
        const QString other = TBrowserEngine::ProfileFolder(QStringLiteral("postgresql://ann@db.example:5433/shop"));
        QCOMPARE(a, b);
        QVERIFY(a != other);
        QVERIFY2(a.endsWith(QStringLiteral("/servers/db.example_5433_shop_bob/vanteroData.browser")), qPrintable(a));
        QVERIFY(!a.startsWith(QDir::currentPath() + u'/'));
    }

    void statementsAreRewrittenForTheServerWhereTheEnginesDiffer_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("server");
        QTest::newRow("key compared without ASCII case, rows in the order written")
            << "SELECT ItemName FROM Items WHERE ItemID=? AND Price>? LIMIT 1"
            << "SELECT ItemName FROM Items WHERE lower(ItemID COLLATE \"C\")=lower($1::text COLLATE \"C\") AND "
               "Price>$2 ORDER BY rowid LIMIT 1";
        QTest::newRow("join with an explicit NOCASE")
            << "SELECT 1 FROM Items i LEFT JOIN RivalItems r ON r.LocalItemID = i.ItemID COLLATE NOCASE"
            << "SELECT 1 FROM Items i LEFT JOIN RivalItems r ON lower(r.LocalItemID COLLATE \"C\") = "
               "lower(i.ItemID COLLATE \"C\")";
        QTest::newRow("an update's assignments stay")
            << "UPDATE ReadingStatus SET LastTiming=? WHERE LocalItemID=?"
            << "UPDATE ReadingStatus SET LastTiming=$1 WHERE lower(LocalItemID COLLATE \"C\")=lower($2::text COLLATE "
               "\"C\")";
        QTest::newRow("upsert on the folded key, returning the row id")
            << "INSERT INTO Options (Name, Value) VALUES (?, ?) ON CONFLICT(Name) DO UPDATE SET Value=excluded.Value"
            << "INSERT INTO Options (Name, Value) VALUES ($1, $2) ON CONFLICT(lower(Name COLLATE \"C\")) DO UPDATE SET "
               "Value=excluded.Value RETURNING rowid";
        QTest::newRow("ordered by a key")
            << "SELECT RivalWW FROM Rival ORDER BY RivalWW DESC, rowid"
            << "SELECT RivalWW FROM Rival ORDER BY lower(RivalWW COLLATE \"C\") DESC, rowid";
        QTest::newRow("alerts' row id") << "SELECT max(rowid) FROM Alerts"
                                        << "SELECT max(AlertID) FROM Alerts";
        QTest::newRow("a text column that is no key") << "SELECT count(*) FROM ReadingStatus WHERE LastText=?"
                                                      << "SELECT count(*) FROM ReadingStatus WHERE LastText=$1";
        QTest::newRow("text in quotes is left alone") << "SELECT '?' , ? FROM Setting"
                                                      << "SELECT '?' , $1 FROM Setting ORDER BY rowid";
    }
    void statementsAreRewrittenForTheServerWhereTheEnginesDiffer() {
        QFETCH(QString, sql);
        QFETCH(QString, server);
        QCOMPARE(TranslateForServer(sql, [](const QString&) { return QStringList(); }).text, server);
    }
};

QTEST_GUILESS_MAIN(TstEngines)
#include "tst_engines.moc"
