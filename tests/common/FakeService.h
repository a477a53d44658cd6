#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

class QProcess;

// Starts the stand-in online service (tools/fake-service) for one test: a test
// CA and certificates made with openssl in a temporary folder, the service on
// free loopback ports, and the CA added to the default TLS configuration (the
// only way the program is made to trust it). Stopped by the destructor.
class FakeService
{
public:
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // Makes the certificates and starts the service; false with a reason on failure.
    bool start(QString* error = nullptr);
    void stop();

    int port() const { return servicePort; }
    int untrustedPort() const { return untrustedServicePort; }
    // "https://127.0.0.1:<port>"
    QString baseUrl() const;
    QString untrustedBaseUrl() const;
    QString dataDir() const;
    QString caCertificatePath() const;

    // Points every server base URL of Globals at the service.
    void pointGlobalsHere() const;

    // Faults, read by the service at every request (see tools/fake-service/README.md);
    // each call counts their uses afresh, even for the same faults again.
    void setFaults(const QJsonArray& faults) const;
    void clearFaults() const;
    void setCatalog(const QJsonObject& catalog) const;
    void putFile(const QString& name, const QByteArray& data) const;
    // A firmware package for one model code ("arda", "civp", "TS03", ...; or a product name such as
    // "tessorBrio2"): the version check of that model answers `number` with a URL to `data`, served as
    // /packages/<model>/<file>, while `number` is newer than the version asked.
    void putPackage(const QString& model, const QString& number, const QByteArray& data,
                    const QString& changeLog = QString(), const QString& file = QStringLiteral("fw.zip")) const;
    QString packagesDir() const;

    // Every request received so far, oldest first.
    QList<QJsonObject> requests() const;
    QJsonObject lastRequest() const;
    // The body the service kept (decompressed when it came gzip-encoded), and the bytes as they came.
    QByteArray bodyOf(const QJsonObject& request) const;
    QByteArray wireOf(const QJsonObject& request) const;

    // Deterministic test data of the given size.
    static QByteArray pattern(int size);

private:
    bool run(const QString& program, const QStringList& arguments, QString* error) const;
    void writeJson(const QString& name, const QByteArray& text) const;

    QTemporaryDir folder;
    QProcess* process = nullptr;
    int servicePort = 0;
    int untrustedServicePort = 0;
    QSslConfiguration previousDefault;
    bool trustInstalled = false;
};
