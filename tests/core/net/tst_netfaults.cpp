// Answers and addresses that would lead the engine somewhere else or fill the memory: endless
// header and trailer lines, names before "@", redirects from the internet to this machine or
// the local network. Each ends as a failure with its own Chinese reason, nothing fetched there.
#include "net/FailureTexts.h"
#include "net/HttpEngine.h"
#include "net/WebAddress.h"
#include "reader/UtReadItemThr.h"
#include "support/RawTestServer.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace vantero;
using namespace vantero::test;

namespace {

qint64 PeakMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

QString Failure(const THttpRequest& request) {
    try {
        HttpGet(request);
    } catch (const THttpFailure& failure) {
        return failure.text;
    }
    return {};
}

THttpRequest Request(const QString& address) {
    THttpRequest request;
    request.url = QUrl(address);
    request.limits.connectMs = 5000;
    request.limits.readMs = 60000; // the cap must end it, not the clock
    return request;
}

// Serves one answer head, then lines without end until the client goes.
TRawTestServer::TScript Endless(const QByteArray& head, const QByteArray& line) {
    return [head, line](TRawConnection& c) {
        if (c.readRequest().isEmpty() || !c.send(head))
            return;
        QByteArray block;
        while (block.size() < 64 * 1024)
            block += line;
        while (c.send(block)) {
        }
    };
}

} // namespace

class TestNetFaults : public QObject {
    Q_OBJECT
private slots:
    void endlessHeaderOrTrailerLinesEndAtTheCap_data();
    void endlessHeaderOrTrailerLinesEndAtTheCap();
    void enteredAddressesSayWhatIsWrong_data();
    void enteredAddressesSayWhatIsWrong();
    void anAddressWithANameBeforeTheAtSignIsNeitherFetchedNorStored();
    void aRedirectFromTheInternetToThisMachineIsRefused_data();
    void aRedirectFromTheInternetToThisMachineIsRefused();
    void aRedirectWithinThisMachineIsStillFollowed();
    void localNetworkHostsAreKnown_data();
    void localNetworkHostsAreKnown();
};

void TestNetFaults::endlessHeaderOrTrailerLinesEndAtTheCap_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("trailers after the last chunk")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Pad\r\n\r\n5\r\nhello\r\n0\r\n")
        << QByteArray("X-Pad: " + QByteArray(200, 'p') + "\r\n");
    QTest::newRow("header lines") << QByteArray("HTTP/1.1 200 OK\r\n")
                                  << QByteArray("X-Pad: " + QByteArray(200, 'p') + "\r\n");
}

void TestNetFaults::endlessHeaderOrTrailerLinesEndAtTheCap() {
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, line);
    TRawTestServer server(Endless(head, line));
    const qint64 before = PeakMemory();
    QElapsedTimer clock;
    clock.start();
    const QString text = Failure(Request(server.url(QStringLiteral("/item"))));
    QVERIFY2(text.startsWith(NetTexts::BadResponse.left(4)) || text.contains(NetTexts::BadResponse), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("KiB")), qPrintable(text));
    // Ended by the cap, not by the read limit of a minute.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    if (before > 0)
        QVERIFY2(PeakMemory() - before < (64LL << 20), qPrintable(QString::number(PeakMemory() - before)));
}

void TestNetFaults::enteredAddressesSayWhatIsWrong_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("says");
    QTest::newRow("marketplace name before @")
        << QStringLiteral("http://tmall.com@127.0.0.1/item/9112") << QStringLiteral("用户名或密码");
    QTest::newRow("user and password") << QStringLiteral("https://user:secret@item.example.com/item.htm?id=1")
                                       << QStringLiteral("用户名或密码");
    QTest::newRow("host of 70 KB") << QStringLiteral("http://") + QString(70000, QLatin1Char('a')) + QStringLiteral("/")
                                   << QStringLiteral("网站名过长");
    QTest::newRow("port 65536") << QStringLiteral("http://item.example.com:65536/x") << QStringLiteral("端口号“65536”");
    QTest::newRow("port not a number") << QStringLiteral("http://item.example.com:80a/x") << QStringLiteral("端口号");
    QTest::newRow("backslashes") << QStringLiteral("http:\\\\item.example.com\\x") << QStringLiteral("反斜杠");
    QTest::newRow("space inside") << QStringLiteral("http://item.example.com/item htm?id=1") << QStringLiteral("空格");
    QTest::newRow("another scheme") << QStringLiteral("ftp://item.example.com/") << NetTexts::BadAddress;
    QTest::newRow("no host") << QStringLiteral("http:///item") << QStringLiteral("缺少网站名");
    QTest::newRow("fine") << QStringLiteral("  https://item.example.com:8443/item.htm?id=1  ") << QString();
    QTest::newRow("fine with a literal address") << QStringLiteral("http://[::1]:8080/x") << QString();
}

void TestNetFaults::enteredAddressesSayWhatIsWrong() {
    QFETCH(QString, address);
    QFETCH(QString, says);
    const QString problem = WebAddressProblem(address);
    if (says.isEmpty()) {
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        return;
    }
    QVERIFY2(problem.contains(says), qPrintable(problem));
    // Short enough for a message box, whatever was typed.
    QVERIFY(problem.size() < 300);
    QVERIFY(!problem.contains(QLatin1String("只能读取 http")) || says == NetTexts::BadAddress);
}

void TestNetFaults::anAddressWithANameBeforeTheAtSignIsNeitherFetchedNorStored() {
    TTestDatabase db;
    db.exec(QStringLiteral("INSERT INTO Items (ItemID, ItemName, URL) VALUES ('1', 'own', 'http://x/1')"));
    db.exec(QStringLiteral("INSERT INTO Rival (RivalWW) VALUES ('shopa')"));
    TRawTestServer server([](TRawConnection& c) { c.readRequest(); });
    for (const QString& address : {QStringLiteral("http://tmall.com@127.0.0.1:%1/item/9112").arg(server.port()),
                                   QStringLiteral("http://user:secret@127.0.0.1:%1/item/9112").arg(server.port())}) {
        // As the engine takes it, and as a reading of a rival item to map.
        QVERIFY(Failure(Request(address)).contains(QStringLiteral("用户名或密码")));
        TReadItem reader(db.connection());
        reader.URL = address;
        reader.LocalItemID = QStringLiteral("1");
        reader.ExpectedSeller = QStringLiteral("shopa");
        reader.FreeWhenDone = false;
        reader.start();
        reader.wait();
        QCOMPARE(reader.ResultCode, int(TReadItem::rcFailed));
        QVERIFY2(reader.ErrorText.contains(QStringLiteral("用户名或密码")), qPrintable(reader.ErrorText));
    }
    QCOMPARE(server.connections(), 0);
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM ReadingStatus")).toInt(), 0);
    QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM RivalItems")).toInt(), 0);
}

void TestNetFaults::aRedirectFromTheInternetToThisMachineIsRefused_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("another port here") << QStringLiteral("http://127.0.0.1:%1/secret");
    QTest::newRow("unspecified address") << QStringLiteral("http://0.0.0.0:%1/secret");
    QTest::newRow("this machine by name") << QStringLiteral("http://localhost:%1/secret");
    QTest::newRow("private network") << QStringLiteral("http://192.168.1.1:%1/router");
    QTest::newRow("link-local") << QStringLiteral("http://169.254.169.254:%1/latest/meta-data");
    QTest::newRow("IPv6 loopback") << QStringLiteral("http://[::1]:%1/secret");
}

void TestNetFaults::aRedirectFromTheInternetToThisMachineIsRefused() {
    QFETCH(QString, target);
    // The service on this machine that a page must never reach.
    TRawTestServer service([](TRawConnection& c) {
        if (!c.readRequest().isEmpty())
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret");
    });
    const QByteArray location = target.arg(service.port()).toUtf8();
    // The marketplace's page, reached through a proxy on this machine (no traffic leaves it).
    TRawTestServer proxy([location](TRawConnection& c) {
        if (!c.readRequest().isEmpty())
            c.send("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
    });
    SetHttpProxy(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(proxy.port())));
    const QString text = Failure(Request(QStringLiteral("http://item.example.com/item.htm?id=9112")));
    SetHttpProxy(QUrl());
    QVERIFY2(proxy.connections() >= 1, "the page was never asked for");
    QVERIFY2(text.contains(QStringLiteral("本机或局域网")), qPrintable(text));
    QCOMPARE(service.connections(), 0);
}

void TestNetFaults::aRedirectWithinThisMachineIsStillFollowed() {
    TRawTestServer target([](TRawConnection& c) {
        if (!c.readRequest().isEmpty())
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage");
    });
    const QByteArray location = target.url(QStringLiteral("/page")).toUtf8();
    TRawTestServer first([location](TRawConnection& c) {
        if (!c.readRequest().isEmpty())
            c.send("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
    });
    const THttpResponse response = HttpGet(Request(first.url(QStringLiteral("/item"))));
    QCOMPARE(response.body, QByteArray("page"));
}

void TestNetFaults::localNetworkHostsAreKnown_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("local");
    for (const char* host : {"127.0.0.1", "127.8.9.10", "0.0.0.0", "10.1.2.3", "172.16.0.1", "172.31.255.255",
                             "192.168.0.10", "169.254.169.254", "100.64.0.1", "::1", "[::1]", "::", "fe80::1",
                             "fd00::5", "::ffff:127.0.0.1", "localhost", "a.localhost"})
        QTest::newRow(host) << QString::fromLatin1(host) << true;
    for (const char* host : {"8.8.8.8", "172.32.0.1", "item.taobao.com", "2001:db8::1", "11.0.0.1"})
        QTest::newRow(host) << QString::fromLatin1(host) << false;
}

void TestNetFaults::localNetworkHostsAreKnown() {
    QFETCH(QString, host);
    QFETCH(bool, local);
    QCOMPARE(IsLocalNetworkHost(host), local);
}

QTEST_GUILESS_MAIN(TestNetFaults)
#include "tst_netfaults.moc"
