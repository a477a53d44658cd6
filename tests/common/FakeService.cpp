/*
 * Runs a local HTTPS service for tests in its own temporary folder. start first uses openssl to
 * make a test CA, a server certificate signed by it, and a self-signed certificate nobody trusts.
 * It then launches the Python service, reads its two ports from the first output line, and adds
 * the CA to Qt's default SSL configuration, which stop restores. Tests steer the service through
 * files in the data folder, each written whole through QSaveFile. They read back what it received
 * from requests.jsonl and the body files that file names.
 */
#include "FakeService.h"

#include "Globals.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QSslCertificate>
#include <QStandardPaths>

namespace {

QString tempRoot()
{
    // When QUORVA_TEST_TMP is set, the service's files go under that folder instead of the system
    // temp folder.
    const QString isolated = qEnvironmentVariable("QUORVA_TEST_TMP");
    return (isolated.isEmpty() ? QDir::tempPath() : isolated) + QStringLiteral("/fake-service-XXXXXX");
}

} // namespace

FakeService::FakeService()
    : folder(tempRoot())
{
}

FakeService::~FakeService()
{
    stop();
}

QString FakeService::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(servicePort);
}

QString FakeService::untrustedBaseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(untrustedServicePort);
}

QString FakeService::dataDir() const
{
    return folder.filePath(QStringLiteral("data"));
}

QString FakeService::caCertificatePath() const
{
    return folder.filePath(QStringLiteral("ca.pem"));
}

bool FakeService::run(const QString& program, const QStringList& arguments, QString* error) const
{
    // Runs in the temporary folder, so the relative key and certificate names in the arguments
    // land there. Output and errors are merged so that a failure message carries openssl's
    // complaint.
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Failure means a timeout after 30 seconds, a crash or a non-zero exit. error then gets the
    // command line and its output.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                     + QString::fromLocal8Bit(process.readAll());
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return true;
}

bool FakeService::start(QString* error)
{
    if (!folder.isValid()) {
        if (error)
            *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    const QString python = TestSupport::python3();
    if (openssl.isEmpty() || python.isEmpty()) {
        if (error)
            *error = QStringLiteral("openssl or python3 not found");
        return false;
    }
    // Options shared by every key: a new P-256 EC key written unencrypted.
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    {
        QFile extensions(folder.filePath(QStringLiteral("server.ext")));
        if (!extensions.open(QIODevice::WriteOnly))
            return false;
        extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                         "basicConstraints=CA:FALSE\n"
                         "keyUsage=critical,digitalSignature,keyEncipherment\n"
                         "extendedKeyUsage=serverAuth\n");
    }
    // Step one makes a self-signed CA valid for two days. Its certificate, ca.pem, is what the
    // client is given to trust.
    if (!run(openssl,
             QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                 + QStringList{QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=Quorva Test CA"), QStringLiteral("-addext"),
                               QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                               QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-keyout"),
                               QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem")},
             error))
        return false;
    // Step two makes the server key and a signing request.
    if (!run(openssl,
             QStringList{QStringLiteral("req")} + ecKey
                 + QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                               QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr")},
             error))
        return false;
    // Step three has the CA sign the request into server.pem with the extensions above.
    // -CAcreateserial creates the serial file on first use.
    if (!run(openssl,
             {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
              QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
              QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
              QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
              QStringLiteral("server.pem")},
             error))
        return false;
    // Same names, but signed by nobody the client trusts.
    if (!run(openssl,
             QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                 + QStringList{QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                               QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"),
                               QStringLiteral("-keyout"), QStringLiteral("untrusted.key"), QStringLiteral("-out"),
                               QStringLiteral("untrusted.pem")},
             error))
        return false;

    QDir().mkpath(dataDir());
    // The process is deleted only in stop().
    process = new QProcess;
    process->setReadChannel(QProcess::StandardOutput);
    // Standard output is read below for the port line, while errors go straight to the test's own
    // stderr.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(python,
                   {QStringLiteral(QUORVA_SOURCE_DIR "/tools/fake-service/fake_service.py"), QStringLiteral("--data"),
                    dataDir(), QStringLiteral("--cert"), folder.filePath(QStringLiteral("server.pem")),
                    QStringLiteral("--key"), folder.filePath(QStringLiteral("server.key")),
                    QStringLiteral("--untrusted-cert"), folder.filePath(QStringLiteral("untrusted.pem")),
                    QStringLiteral("--untrusted-key"), folder.filePath(QStringLiteral("untrusted.key")),
                    QStringLiteral("--exit-with-stdin")});
    if (!process->waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("the service did not start: ") + process->errorString();
        stop();
        return false;
    }
    // Reads until one whole line has come, since it may arrive in pieces. Each wait allows up to
    // 60 seconds.
    QByteArray line;
    while (!line.endsWith('\n')) {
        // Generous: only a service that never comes waits this long.
        if (!process->waitForReadyRead(60000)) {
            if (error)
                *error = QStringLiteral("the service did not report its ports");
            stop();
            return false;
        }
        line += process->readLine();
    }
    // Example: "LISTENING 40123 40124" gives servicePort 40123 and untrustedServicePort 40124. Any
    // other shape stops the service and fails.
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() != 3 || words.at(0) != "LISTENING") {
        if (error)
            *error = QStringLiteral("unexpected first line: ") + QString::fromUtf8(line);
        stop();
        return false;
    }
    servicePort = words.at(1).toInt();
    untrustedServicePort = words.at(2).toInt();

    // The CA is added to a copy of the previous default. That default is kept so stop() can put it
    // back.
    previousDefault = QSslConfiguration::defaultConfiguration();
    QSslConfiguration configuration = previousDefault;
    configuration.addCaCertificates(QSslCertificate::fromPath(caCertificatePath()));
    QSslConfiguration::setDefaultConfiguration(configuration);
    trustInstalled = true;
    return true;
}

void FakeService::stop()
{
    // The flag makes this a no-op when start failed before installing the CA.
    if (trustInstalled) {
        QSslConfiguration::setDefaultConfiguration(previousDefault);
        trustInstalled = false;
    }
    if (!process)
        return;
    // Terminate is tried first with five seconds to exit, then kill. stop may run more than once,
    // since later calls return early on the null process.
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    delete process;
    process = nullptr;
}

void FakeService::pointGlobalsHere() const
{
    Globals* globals = Globals::instance();
    const QString base = baseUrl();
    // Every server address, the China ones included, points at this service, so requests to any of
    // them reach it.
    globals->serverQuorvanet = globals->serverQuorvanetChina = base;
    globals->serverRun = globals->serverRunChina = base;
    globals->serverZARVO = globals->serverZARVOChina = base;
    globals->serverResource = base;
}

void FakeService::writeJson(const QString& name, const QByteArray& text) const
{
    // Written whole and renamed into place: the service never reads half a file.
    QSaveFile file(QDir(dataDir()).filePath(name));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
        file.commit();
    }
}

namespace {

// The service counts a fault's uses afresh only when the file's text changes;
// the same faults set again after a clear it never read would count on.
int g_controlWrites = 0;

} // namespace

void FakeService::setFaults(const QJsonArray& faults) const
{
    QJsonObject control;
    control.insert(QStringLiteral("faults"), faults);
    // Example: setFaults(A), clearFaults(), setFaults(A) write written values 1, 2 and 3. The
    // third text therefore differs from the first even if the service never read the second.
    control.insert(QStringLiteral("written"), ++g_controlWrites);
    writeJson(QStringLiteral("control.json"), QJsonDocument(control).toJson());
}

void FakeService::clearFaults() const
{
    setFaults(QJsonArray());
}

void FakeService::setCatalog(const QJsonObject& catalog) const
{
    writeJson(QStringLiteral("catalog.json"), QJsonDocument(catalog).toJson());
}

void FakeService::putFile(const QString& name, const QByteArray& data) const
{
    // Files go under data/files, which is created on first use.
    QDir().mkpath(QDir(dataDir()).filePath(QStringLiteral("files")));
    QSaveFile file(QDir(dataDir()).filePath(QStringLiteral("files/") + name));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(data);
        file.commit();
    }
}

QString FakeService::packagesDir() const
{
    return QDir(dataDir()).filePath(QStringLiteral("packages"));
}

void FakeService::putPackage(const QString& model, const QString& number, const QByteArray& data,
                             const QString& changeLog, const QString& file) const
{
    // Each model has one folder holding its package and version.json. A later package for the same
    // model overwrites version.json.
    const QDir folder(QDir(packagesDir()).filePath(model));
    QDir().mkpath(folder.path());
    QSaveFile package(folder.filePath(file));
    if (package.open(QIODevice::WriteOnly)) {
        package.write(data);
        package.commit();
    }
    // The version last: the service never offers a package that is not all there.
    const QJsonObject version {{QStringLiteral("number"), number},
                               {QStringLiteral("changeLog"), changeLog},
                               {QStringLiteral("file"), file}};
    QSaveFile info(folder.filePath(QStringLiteral("version.json")));
    if (info.open(QIODevice::WriteOnly)) {
        info.write(QJsonDocument(version).toJson());
        info.commit();
    }
}

// One JSON object per line. Blank lines are skipped, and a line that is not valid JSON becomes an
// empty object. A missing file gives an empty list.
QList<QJsonObject> FakeService::requests() const
{
    QList<QJsonObject> list;
    QFile file(QDir(dataDir()).filePath(QStringLiteral("requests.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return list;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            list.append(QJsonDocument::fromJson(line).object());
    }
    return list;
}

QJsonObject FakeService::lastRequest() const
{
    const QList<QJsonObject> list = requests();
    return list.isEmpty() ? QJsonObject() : list.last();
}

QByteArray FakeService::bodyOf(const QJsonObject& request) const
{
    // bodyFile is a name relative to the data folder. A missing field or file gives empty bytes.
    QFile file(QDir(dataDir()).filePath(request.value(QStringLiteral("bodyFile")).toString()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray FakeService::wireOf(const QJsonObject& request) const
{
    // Without a wireFile, the body is returned instead.
    const QString name = request.value(QStringLiteral("wireFile")).toString();
    if (name.isEmpty())
        return bodyOf(request);
    QFile file(QDir(dataDir()).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Deterministic bytes from an xorshift generator with a fixed seed, so every call with the same
// size gives the same data. A shorter pattern is also a prefix of a longer one. Example:
// pattern(4) equals the first four bytes of pattern(1024).
QByteArray FakeService::pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low byte of each state is kept.
        data[i] = static_cast<char>(x & 0xFF);
    }
    return data;
}
