// The extra CA file of the demo: its CA certificates are trusted besides the
// system's, and nothing else changes (a leaf certificate, a missing or
// unreadable file add nothing; a server signed by nobody trusted stays refused).
#include "ExtraTrust.h"
#include "FakeService.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QtTest>

namespace {

// The error of one GET over a fresh manager, so no connection or TLS session is reused.
QNetworkReply::NetworkError fetch(const QString& url)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(20000))
        return QNetworkReply::TimeoutError;
    const QNetworkReply::NetworkError error = reply->error();
    delete reply;
    return error;
}

} // namespace

class TestExtraTrust : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        systemOnly = QSslConfiguration::defaultConfiguration();
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        // The service installs its CA for the other tests; here only the file may bring it.
        QSslConfiguration::setDefaultConfiguration(systemOnly);
        QCOMPARE(fetch(service.baseUrl() + QStringLiteral("/")), QNetworkReply::SslHandshakeFailedError);
    }

    void init() { QSslConfiguration::setDefaultConfiguration(systemOnly); }

    void cleanup()
    {
        qunsetenv("QUORVA_EXTRA_CA_FILE");
        QSslConfiguration::setDefaultConfiguration(systemOnly);
    }

    void trustsTheFilesAuthority()
    {
        qputenv("QUORVA_EXTRA_CA_FILE", service.caCertificatePath().toLocal8Bit());
        bool added = false;
        const QString message = Platform::addExtraCaCertificates(&added);
        QVERIFY(added);
        QVERIFY2(message.startsWith(QStringLiteral("Trusting 1 CA certificate(s)")), qPrintable(message));
        const QNetworkReply::NetworkError trusted = fetch(service.baseUrl() + QStringLiteral("/"));
        QVERIFY2(trusted != QNetworkReply::SslHandshakeFailedError && trusted != QNetworkReply::TimeoutError,
                 qPrintable(QString::number(trusted)));
        // The same names under a certificate no trusted authority signed: still refused.
        QCOMPARE(fetch(service.untrustedBaseUrl() + QStringLiteral("/")), QNetworkReply::SslHandshakeFailedError);
    }

    void addsNothingElse_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        const QString folder = QFileInfo(service.caCertificatePath()).absolutePath();
        QTest::newRow("no variable") << QString() << QString();
        QTest::newRow("no such file") << scratch.path() + QStringLiteral("/missing.pem")
                                      << QStringLiteral("QUORVA_EXTRA_CA_FILE names no file");
        QTest::newRow("a folder") << folder << QStringLiteral("QUORVA_EXTRA_CA_FILE names no file");
        QTest::newRow("the server's own certificate") << QDir(folder).filePath(QStringLiteral("server.pem"))
                                                      << QStringLiteral("QUORVA_EXTRA_CA_FILE holds no CA certificate");
        QTest::newRow("not a certificate") << QDir(folder).filePath(QStringLiteral("server.ext"))
                                           << QStringLiteral("QUORVA_EXTRA_CA_FILE holds no CA certificate");
    }

    void addsNothingElse()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        if (!file.isEmpty())
            qputenv("QUORVA_EXTRA_CA_FILE", file.toLocal8Bit());
        const int before = QSslConfiguration::defaultConfiguration().caCertificates().size();
        bool added = true;
        const QString said = Platform::addExtraCaCertificates(&added);
        QVERIFY(!added);
        if (message.isEmpty())
            QVERIFY(said.isEmpty());
        else
            QVERIFY2(said.startsWith(message), qPrintable(said));
        QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates().size(), before);
        QCOMPARE(fetch(service.baseUrl() + QStringLiteral("/")), QNetworkReply::SslHandshakeFailedError);
    }

private:
    TestTempDir scratch;
    FakeService service;
    QSslConfiguration systemOnly;
};

QTEST_GUILESS_MAIN(TestExtraTrust)
#include "tst_extratrust.moc"
