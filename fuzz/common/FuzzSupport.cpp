/*
 * Sets up, once per process, what every fuzz target shares: a private folder made by mkdtemp and
 * set as HOME and the XDG folders, an offscreen QApplication, and Globals built on a secret store
 * that keeps nothing and with a logger that writes to /dev/null. LLVMFuzzerInitialize runs init
 * before the first input, and init returns at once on any later call. The other functions are
 * helpers the targets use on each input: a check that aborts, a little-endian read, bounded byte
 * takes, event-loop passes and an Intel HEX text of bytes.
 */
#include "FuzzSupport.h"

#include "Globals.h"
#include "Log.h"
#include "QuorvaLogger.h"
#include "SecretStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>

namespace {

// Saved logins are not what the targets exercise: nothing is stored.
class NoSecrets : public Platform::SecretStore
{
public:
    // Reads always report NotFound, and writes and removes report Ok while keeping nothing.
    Result read(const QString&, QString*) override { return Result::NotFound; }
    Result write(const QString&, const QString&) override { return Result::Ok; }
    Result remove(const QString&) override { return Result::Ok; }
    QString lastError() const override { return {}; }
};

// This stays empty until init has made the folder, so an empty value is what lets init run once.
QString g_scratch;

} // namespace

namespace Fuzz {

void init()
{
    if (!g_scratch.isEmpty())
        return;
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array; the run
    // cannot go on without the folder, so a failure aborts.
    char pattern[] = "/tmp/quorva-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_scratch = QString::fromLocal8Bit(made);
    const QByteArray home = made;
    // The environment points into the scratch folder before the application and Globals are
    // created, so paths derived from these variables resolve inside it.
    setenv("HOME", home.constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
    setenv("XDG_RUNTIME_DIR", home.constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QDir().mkpath(g_scratch + QStringLiteral("/data"));
    QDir().mkpath(g_scratch + QStringLiteral("/config"));

    // Qt's own warnings (a seek on the null device, a missing file) would flood the run's output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // These are static because QApplication keeps argc and argv beyond this call; the application
    // itself is never deleted and lives for the whole process.
    static int argc = 1;
    static char name[] = "quorva-fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    // The store is static because Globals is given its address, and it is installed before
    // instance() so that construction uses it.
    static NoSecrets secrets;
    Globals::setSecretStoreForConstruction(&secrets);
    Globals* globals = Globals::instance();
    // Millions of inputs write millions of lines: they go nowhere.
    delete globals->logger;
    // The logger from construction is replaced, and Log is pointed at the new one so no caller
    // keeps the deleted logger.
    globals->logger = new QuorvaLogger(QStringLiteral("/dev/null"));
    Log::setLogger(globals->logger);
}

QString scratchDir()
{
    return g_scratch;
}

void check(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "Broken promise: %s\n", what);
    std::abort();
}

quint32 u32At(const QByteArray& bytes, int at)
{
    quint32 v = 0;
    // Byte i goes to bits 8*i, so the bytes 01 02 03 04 give 0x04030201.
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(bytes.at(at + i))) << (8 * i);
    return v;
}

QByteArray takeBytes(FuzzedDataProvider& input, size_t max)
{
    // A length from 0 to max is drawn first; ConsumeBytes returns fewer bytes when the input runs
    // out.
    const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, max));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

void runTimers(int rounds)
{
    // Each pass handles the events pending at that moment; rounds caps how many passes are made.
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace Fuzz

namespace Fuzz {

QByteArray hexText(const QByteArray& bytes)
{
    // Builds one record: byte count, address high byte then low byte, type, payload, then a
    // checksum that makes all bytes add to 0 mod 256. For example, a byte sum of 0x3C gives the
    // checksum 0xC4.
    auto record = [](int type, quint16 address, const QByteArray& payload) {
        QByteArray raw;
        raw.append(char(payload.size()));
        raw.append(char(address >> 8));
        raw.append(char(address & 0xFF));
        raw.append(char(type));
        raw.append(payload);
        quint8 sum = 0;
        for (char b : raw)
            sum = quint8(sum + quint8(b));
        raw.append(char(quint8(0x100 - sum)));
        return ':' + raw.toHex().toUpper() + "\r\n";
    };
    QByteArray text;
    for (int at = 0; at < bytes.size(); at += 16) {
        // At each 4096-byte boundary after the first, a type-4 record with the payload 00 01 comes
        // before the data record.
        if (at > 0 && at % 4096 == 0)
            text += record(4, 0, QByteArray("\x00\x01", 2));
        // Data records carry the low 16 bits of the offset as their address; the last one holds
        // what is left and may be shorter than 16 bytes.
        text += record(0, quint16(at), bytes.mid(at, 16));
    }
    // The type-1 end record, with no payload.
    text += record(1, 0, QByteArray());
    return text;
}

} // namespace Fuzz

// libFuzzer calls this once before the first input: every target starts the same way.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::init();
    return 0;
}
