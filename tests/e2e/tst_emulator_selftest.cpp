// Checks the watch emulator itself over its pseudo-terminal with a plain
// QSerialPort and request bytes written out by hand, so the emulator's
// framing and replies are pinned independently of the program's own code.

#include "TempDir.h"
#include "WatchEmulator.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QSerialPort>
#include <QTest>
#include <QtEndian>

namespace {

const QString exampleDataSet = QStringLiteral(QUORVA_SOURCE_DIR "/tools/watch-emulator/datasets/example.json");

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// F0, u16 length, payload, XOR of the payload, F5.
QByteArray frame(const QByteArray& payload)
{
    char x = 0;
    for (char c : payload)
        x ^= c;
    QByteArray out;
    out.append(char(0xF0)).append(char(payload.size() & 0xFF)).append(char(payload.size() >> 8));
    return out.append(payload).append(x).append(char(0xF5));
}

QByteArray le32(qint64 v)
{
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(quint32(v), out.data());
    return out;
}

QByteArray f32(float v)
{
    QByteArray out(4, '\0');
    qToLittleEndian<float>(v, out.data());
    return out;
}

class Link {
public:
    bool open(const QString& path)
    {
        port.setPortName(path);
        if (!port.open(QIODevice::ReadWrite))
            return false;
        QObject::connect(&port, &QSerialPort::readyRead, [this] { received += port.readAll(); });
        QObject::connect(&port, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
            if (e != QSerialPort::NoError)
                error = e;
        });
        return true;
    }
    void send(const QByteArray& bytes)
    {
        port.write(bytes);
        port.flush();
    }
    // Waits until at least n bytes have arrived (bounded).
    QByteArray take(int n, int timeoutMs = 5000)
    {
        (void)QTest::qWaitFor([&] { return received.size() >= n; }, timeoutMs);
        const QByteArray out = received.left(n);
        received.remove(0, out.size());
        return out;
    }
    QSerialPort port;
    QByteArray received;
    QSerialPort::SerialPortError error = QSerialPort::NoError;
};

} // namespace

class TstEmulatorSelftest : public QObject {
    Q_OBJECT
private slots:
    void identityReply();
    void activityList();
    void recordBytes_data();
    void recordBytes();
    void removalDeletes();
    void malformedRequestUnanswered();
    void generatedDataSet();
    void faultKnobs_data();
    void faultKnobs();
    void throttleKeepsWireTime_data();
    void throttleKeepsWireTime();
    void unplugReportsError();
    void unplugAfterBytes();
    void badDataSetFailsToStart();
    void requestsByModelAndVersion_data();
    void requestsByModelAndVersion();
    void removalListOfAtMost57();
    void unplugAtRequest_data();
    void unplugAtRequest();
    void bootloaderAfterIdentity_data();
    void bootloaderAfterIdentity();
};

void TstEmulatorSelftest::identityReply()
{
    WatchEmulator emulator;
    QVERIFY(emulator.start({QStringLiteral("--identity"), QStringLiteral("arda,1.01.05,QA0001")}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    link.send(hex("F0 01 00 16 16 F5"));
    // 11 16 n text, framed; XOR of 11 16 13 and the text is 26.
    const QByteArray expected = hex("F0 16 00 11 16 13") + "arda,1.01.05,QA0001" + hex("26 F5");
    QCOMPARE(link.take(expected.size()), expected);
    const QJsonObject dump = emulator.dumpJson();
    QCOMPARE(dump.value("counters").toObject().value("requests").toObject().value("identity").toInt(), 1);
    QCOMPARE(dump.value("counters").toObject().value("bytesReceived").toInt(), 6);
}

void TstEmulatorSelftest::activityList()
{
    WatchEmulator emulator;
    QVERIFY(emulator.start({QStringLiteral("--dataset"), exampleDataSet}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    link.send(hex("F0 03 00 17 30 FF D8 F5"));
    // First header: 11 18 09 31 FF 06, start 1717236000, type 1, zone 20.
    const QByteArray header = hex("11 18 09 31 FF 06 20 F1 5A 66 01 14");
    QCOMPARE(link.take(header.size() + 5), frame(header));
    // Eight more headers, then the count 9.
    for (int i = 1; i < 9; ++i) {
        const QByteArray h = link.take(17);
        QCOMPARE(h.mid(3, 6), hex("11 18 09 31 FF 06"));
        QCOMPARE(h.mid(9, 4), le32(1717236000 + i * 86400));
    }
    QCOMPARE(link.take(15), frame(hex("11 18 07 31 FF 07 09 00 00 00")));
}

void TstEmulatorSelftest::recordBytes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    const QStringList example {QStringLiteral("--dataset"), exampleDataSet};

    const QByteArray t0 = le32(1717236000);
    // Summary type 08 of the first activity: start, duration, distance,
    // speed, 4 skipped bytes, climb, calories, steps, avg and max heart rate.
    QTest::newRow("summary 08") << example << hex("17 32 FF") + t0
                                << hex("11 18 25 33 FF 08") + t0 + le32(1800) + f32(5000.5f) + f32(2.75f)
                                       + le32(0) + le32(42) + f32(320.5f) + le32(5400) + hex("84 AB");
    // Track-point count of the first activity.
    QTest::newRow("gps count") << example << hex("17 36 FF") + t0 << hex("11 18 07 37 FF 07 04 00 00 00");
    // Second activity: compact points; point 0 asked for alone (short form).
    const QByteArray t1 = le32(1717236000 + 86400);
    const qint32 y = 46958000; // 46.958 degrees in millionths
    const qint32 x = 7447000;
    QTest::newRow("compact point") << example << hex("17 3C FF") + t1 + le32(0) + le32(0)
                                   << hex("11 18 24 3D FF 0C") + le32(y) + le32(x) + le32(1717236000 + 86400)
                                          + f32(2.5f) + f32(0.0f) + hex("39 30") // compass 12345 hundredths
                                          + hex("00 00 78 41 5A") // lap 0, heart 120, valid 1 | flag 1, heading 90
                                          + hex("00 00 00 64 00 00");
    // Daily data: count of records, then the first record (daily, type 04).
    QTest::newRow("daily count") << example << hex("17 43 FF") << hex("11 18 07 44 FF 07 06 00 00 00");
    QTest::newRow("daily record") << example << hex("17 45 FF 00 00 01 00 01 00")
                                  << hex("11 18 0E 46 FF 04 00 40 1F D4 17 9A 01") + le32(1717236000 + 82800);
    QTest::newRow("time sync") << example << hex("17 09 FF 00 00 00 00") << hex("11 18 02 13 FF");
    QTest::newRow("epo start") << example << hex("17 4B FF") << hex("11 18 03 4C FF 01");
    QTest::newRow("epo block") << example << hex("17 4D FF 01 02 03") << hex("11 18 02 4E FF");
    QTest::newRow("wrong count") << (QStringList(example) << "--fault" << "count=gpsinfo:2") << hex("17 36 FF") + t0
                                 << hex("11 18 07 37 FF 07 06 00 00 00");
    QTest::newRow("epo status") << (QStringList(example) << "--fault" << "epo-status=0") << hex("17 4B FF")
                                << hex("11 18 03 4C FF 00");
}

void TstEmulatorSelftest::recordBytes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    WatchEmulator emulator;
    QVERIFY(emulator.start(arguments));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    link.send(frame(request));
    QCOMPARE(link.take(reply.size() + 5).toHex(' '), frame(reply).toHex(' '));
}

void TstEmulatorSelftest::removalDeletes()
{
    WatchEmulator emulator;
    QVERIFY(emulator.start({QStringLiteral("--dataset"), exampleDataSet}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    // Removal list for "arda" with the first two activities' start times.
    link.send(frame(hex("13 00 80 00 00 10 00 00 00") + "arda" + hex("02 00 00 00") + le32(1717236000)
                    + le32(1717236000 + 86400)));
    QCOMPARE(link.take(7), frame(hex("11 13")));
    // One activity by the data protocol, then the daily data.
    link.send(frame(hex("17 41 FF") + le32(1717236000 + 2 * 86400)));
    QCOMPARE(link.take(10), frame(hex("11 18 02 42 FF")));
    link.send(frame(hex("17 49 FF")));
    QCOMPARE(link.take(10), frame(hex("11 18 02 4A FF")));

    const QJsonObject app = emulator.dumpJson().value("roles").toObject().value("application").toObject();
    const QJsonObject data = app.value("dataset").toObject();
    QCOMPARE(data.value("activities").toArray().size(), 6);
    QCOMPARE(data.value("activities").toArray().first().toObject().value("time").toInt(), 1717236000 + 3 * 86400);
    QCOMPARE(data.value("dailyData").toArray().size(), 0);
    QCOMPARE(app.value("removalRequests").toArray().first().toObject().value("model").toString(), QString("arda"));
    // The list now starts with the fourth activity.
    link.send(hex("F0 03 00 17 30 FF D8 F5"));
    QCOMPARE(link.take(17).mid(9, 4), le32(1717236000 + 3 * 86400));
}

void TstEmulatorSelftest::malformedRequestUnanswered()
{
    WatchEmulator emulator;
    QVERIFY(emulator.start({QStringLiteral("--dataset"), exampleDataSet}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    // The activity list with a stray parameter byte, then a good session request.
    link.send(frame(hex("17 30 FF 00")));
    link.send(frame(hex("17 38 FF")));
    QCOMPARE(link.take(10), frame(hex("11 18 02 39 FF")));
    const QJsonObject app = emulator.dumpJson().value("roles").toObject().value("application").toObject();
    QCOMPARE(app.value("malformedRequests").toInt(), 1);
}

void TstEmulatorSelftest::generatedDataSet()
{
    TestTempDir dir;
    const QString path = dir.filePath("gen.json");
    QProcess generator;
    generator.start(WatchEmulator::programPath(), {"--generate-dataset", path, "--activities", "9", "--points", "30"});
    QVERIFY(generator.waitForFinished(30000));
    QCOMPARE(generator.exitCode(), 0);

    WatchEmulator emulator;
    QVERIFY(emulator.start({QStringLiteral("--dataset"), path}));
    const QJsonArray activities = emulator.dumpJson()
                                      .value("roles").toObject()
                                      .value("application").toObject()
                                      .value("dataset").toObject()
                                      .value("activities").toArray();
    QCOMPARE(activities.size(), 9);
    QSet<int> summaryTypes;
    QSet<int> pointTypes;
    for (const QJsonValue& a : activities) {
        summaryTypes << a["summary"]["recordType"].toInt();
        for (const QJsonValue& p : a["points"].toArray())
            pointTypes << p["recordType"].toInt();
    }
    QCOMPARE(summaryTypes, (QSet<int> {0x08, 0x0D, 0x0F, 0x11, 0x19, 0x09, 0x0E, 0x10, 0x12}));
    QVERIFY(pointTypes.contains(0x0B) && pointTypes.contains(0x0C) && pointTypes.contains(0xF0)
            && pointTypes.contains(0xF5));

    // The last point of a compact activity is served (index 29 of 30).
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    link.send(frame(hex("17 3C FF") + le32(1700000000 + 86400) + le32(29) + le32(29)));
    const QByteArray point = link.take(3 + 36 + 5);
    QCOMPARE(point.mid(3, 6), hex("11 18 24 3D FF 0C"));
    QCOMPARE(link.take(15), frame(hex("11 18 07 3D FF 07 01 00 00 00")));
}

void TstEmulatorSelftest::faultKnobs_data()
{
    QTest::addColumn<QString>("knob");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("throttle");

    const QByteArray identity = frame(QByteArray(hex("11 16 03")) + "a,b");
    QByteArray badXor = identity;
    badXor[badXor.size() - 2] = char(badXor.at(badXor.size() - 2) ^ 0x5A);
    // Each row sends the identity request twice and reads everything back;
    // the knobs work the same on a paced line.
    for (const bool throttle : {false, true}) {
        const char* suffix = throttle ? " (paced)" : "";
        QTest::addRow("silence once%s", suffix) << "silence=identity:1" << identity << throttle;
        QTest::addRow("bad xor once%s", suffix) << "bad-xor=identity:1" << badXor + identity << throttle;
        QTest::addRow("split bytes%s", suffix) << "split-bytes" << identity + identity << throttle;
        QTest::addRow("noise%s", suffix) << "noise=3" << identity + hex("00 55 AA") + identity << throttle;
        QTest::addRow("delay%s", suffix) << "delay=identity:50" << identity + identity << throttle;
    }
}

void TstEmulatorSelftest::faultKnobs()
{
    QFETCH(QString, knob);
    QFETCH(QByteArray, expected);
    QFETCH(bool, throttle);
    WatchEmulator emulator;
    QStringList arguments{"--identity", "a,b", "--fault", knob};
    if (throttle)
        arguments << "--throttle";
    QVERIFY(emulator.start(arguments));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    link.send(hex("F0 01 00 16 16 F5"));
    link.send(hex("F0 01 00 16 16 F5"));
    QCOMPARE(link.take(expected.size()).toHex(' '), expected.toHex(' '));
    // Nothing more: the emulator has answered both requests in order, and a
    // dump arrives only after everything queued before it.
    const QJsonObject dump = emulator.dumpJson();
    QCOMPARE(dump.value("counters").toObject().value("requests").toObject().value("identity").toInt(), 2);
    if (!knob.startsWith("delay"))
        QCOMPARE(link.received.toHex(' '), QByteArray());
}

void TstEmulatorSelftest::throttleKeepsWireTime_data()
{
    QTest::addColumn<QByteArray>("requests");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<int>("wireBytes");

    // All requests go out in one write. The paced line carries both directions
    // at once, one byte per 1/11520 s each way: a request is answered once its
    // last byte has arrived, and answers queue behind each other.
    const QByteArray identityRequest = hex("F0 01 00 16 16 F5");
    const QByteArray identity = frame(QByteArray(hex("11 16 03")) + "a,b");
    // Answers dominate: the first request, then every answer back to back.
    QTest::newRow("answers") << identityRequest.repeated(20) << identity.repeated(20)
                             << int(identityRequest.size() + 20 * identity.size());
    // Requests dominate: every request, then the last answer.
    const QByteArray block = frame(hex("17 4D FF") + QByteArray(73, '\x5A'));
    const QByteArray ack = frame(hex("11 18 02 4E FF"));
    QTest::newRow("requests") << block.repeated(20) << ack.repeated(20) << int(20 * block.size() + ack.size());
}

void TstEmulatorSelftest::throttleKeepsWireTime()
{
    QFETCH(QByteArray, requests);
    QFETCH(QByteArray, replies);
    QFETCH(int, wireBytes);
    WatchEmulator emulator;
    QVERIFY(emulator.start({"--identity", "a,b", "--throttle"}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    QElapsedTimer clock;
    clock.start();
    link.send(requests);
    QCOMPARE(link.take(replies.size(), 10000).toHex(' '), replies.toHex(' '));
    // Never ahead of the wire (the emulator may hand a byte on 20 µs early);
    // how far behind depends on the machine, which a test cannot pin.
    const qint64 wireNs = qint64(wireBytes) * 1000000000 / 11520;
    QVERIFY2(clock.nsecsElapsed() >= wireNs - 200000,
             qPrintable(QStringLiteral("%1 ns for %2 ns of wire time").arg(clock.nsecsElapsed()).arg(wireNs)));
}

void TstEmulatorSelftest::unplugReportsError()
{
    WatchEmulator emulator;
    QVERIFY(emulator.start({}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    emulator.command(QStringLiteral("unplug"));
    QVERIFY(QTest::qWaitFor([&] { return link.error != QSerialPort::NoError; }, 5000));
    QVERIFY(link.error == QSerialPort::ReadError || link.error == QSerialPort::ResourceError);
    QCOMPARE(emulator.dumpJson().value("plugged").toBool(), false);
}

void TstEmulatorSelftest::unplugAfterBytes()
{
    WatchEmulator emulator;
    QVERIFY(emulator.start({"--identity", "a,b", "--fault", "unplug-after=4"}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    link.send(hex("F0 01 00 16 16 F5"));
    QVERIFY(QTest::qWaitFor([&] { return link.error != QSerialPort::NoError; }, 5000));
    QCOMPARE(link.received.toHex(' '), hex("F0 06 00 11").toHex(' '));
}

void TstEmulatorSelftest::badDataSetFailsToStart()
{
    TestTempDir dir;
    const QString path = dir.filePath("bad.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"activities":[{"time":1,"summary":{"recordType":32}}]})");
    file.close();
    WatchEmulator emulator;
    QVERIFY(!emulator.start({QStringLiteral("--dataset"), path}));
    QCOMPARE(emulator.exitCode(), 1);
}

// What a model's firmware knows: the Arda platform below "1.01.05" has no session, per-activity
// removal or clear confirmation, and its "1.01.02" takes track points in the 15-byte form only.
// A request the watch does not know gets no answer; the identity request behind it proves it.
void TstEmulatorSelftest::requestsByModelAndVersion_data()
{
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply"); // how the answer begins; empty: none
    QTest::addColumn<QString>("counter");  // where the dump counts an unanswered one

    const QByteArray t0 = le32(1717236000);
    const QByteArray session = hex("17 38 FF");
    const QByteArray removal = hex("17 41 FF") + t0;
    const QByteArray clear = hex("17 3E FF");
    const QByteArray shortPoints = hex("17 3C FF") + t0 + le32(0) + le32(0);
    const QByteArray longPoints = shortPoints + hex("01 00 01 00");
    const QByteArray point = hex("11 18 39 3D FF 0B"); // a full point: type and 54 bytes
    for (const char* id : {"arda,1.01.04,QA0001", "arda,,QA0001", "arda", "TS02,1.01.04,QA0002"}) {
        QTest::addRow("%s: session", id) << id << session << QByteArray() << "unsupportedRequests/session";
        QTest::addRow("%s: removal", id) << id << removal << QByteArray() << "unsupportedRequests/removeactivity";
        QTest::addRow("%s: clear", id) << id << clear << QByteArray() << "unsupportedRequests/clear";
    }
    for (const char* id : {"arda,1.01.05,QA0001", "arda,1.02.07,QA0001", "brio,1.00.00,QB0001", "civa,,QC0001",
                           "kav1,1.01.04,QK0001", "TS05,1.00.00,QT0005"}) {
        QTest::addRow("%s: session", id) << id << session << hex("11 18 02 39 FF") << "";
        QTest::addRow("%s: clear", id) << id << clear << hex("11 18 02 3F FF") << "";
        QTest::addRow("%s: long point request", id) << id << longPoints << point << "";
    }
    QTest::newRow("arda 1.01.02: long point request") << "arda,1.01.02,QA0001" << longPoints << QByteArray()
                                                      << "malformedRequests";
    QTest::newRow("arda 1.01.02: short point request") << "arda,1.01.02,QA0001" << shortPoints << point << "";
    QTest::newRow("arda 1.01.02: removal") << "arda,1.01.02,QA0001" << removal << QByteArray()
                                           << "unsupportedRequests/removeactivity";
}

void TstEmulatorSelftest::requestsByModelAndVersion()
{
    QFETCH(QString, identity);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QString, counter);
    WatchEmulator emulator;
    QVERIFY(emulator.start({"--identity", identity, "--dataset", exampleDataSet}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    link.send(frame(request));
    link.send(hex("F0 01 00 16 16 F5"));
    const QByteArray identityReply = frame(hex("11 16") + char(identity.size()) + identity.toUtf8());
    QVERIFY(QTest::qWaitFor([&] { return link.received.endsWith(identityReply); }, 5000));
    if (reply.isEmpty())
        QCOMPARE(link.received.toHex(' '), identityReply.toHex(' '));
    else
        QCOMPARE(link.received.mid(3, reply.size()).toHex(' '), reply.toHex(' '));
    const QJsonObject dump = emulator.dumpJson();
    const QJsonObject app = dump["roles"]["application"].toObject();
    if (!counter.isEmpty()) {
        const QStringList path = counter.split('/');
        const QJsonValue value = path.size() == 1 ? app.value(path.at(0)) : app.value(path.at(0))[path.at(1)];
        QCOMPARE(value.toInt(), 1);
    }
    if (request.at(1) == char(0x3C)) {
        const bool isShort = request.size() == 15;
        QCOMPARE(app["pointRequests"]["short"].toInt(), isShort ? 1 : 0);
        QCOMPARE(app["pointRequests"]["long"].toInt(), isShort ? 0 : 1);
    }
}

// The removal list fits one frame up to 57 start times with a four-byte model code; a 58th makes
// a payload the line does not carry (a broken frame, no answer).
void TstEmulatorSelftest::removalListOfAtMost57()
{
    WatchEmulator emulator;
    QVERIFY(emulator.start({"--dataset", exampleDataSet}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    const auto removal = [](int n) {
        QByteArray times;
        for (int i = 0; i < n; ++i)
            times += le32(1717236000 + qint64(i) * 86400); // the first nine are on the watch
        return hex("13 00 80 00 00") + le32(4 + 4 + 4 * n) + "arda" + le32(n) + times;
    };
    QCOMPARE(removal(57).size(), 245);
    link.send(frame(removal(58)));
    link.send(frame(removal(57)));
    QCOMPARE(link.take(7), frame(hex("11 13")));
    const QJsonObject dump = emulator.dumpJson();
    const QJsonObject app = dump["roles"]["application"].toObject();
    QCOMPARE(app["removalRequests"].toArray().size(), 1);
    QCOMPARE(app["removalRequests"][0]["times"].toArray().size(), 57);
    QCOMPARE(app["removedActivities"].toArray().size(), 9);
    QVERIFY(dump["counters"]["badFrames"].toInt() >= 1);
}

// The watch goes away when a named request arrives (the nth of its kind): what came before is
// answered in full, that request and everything after it not at all.
void TstEmulatorSelftest::unplugAtRequest_data()
{
    QTest::addColumn<QString>("knob");
    QTest::addColumn<int>("answers");
    QTest::newRow("first identity request") << "unplug-at=identity" << 0;
    QTest::newRow("third identity request") << "unplug-at=identity:3" << 2;
}

void TstEmulatorSelftest::unplugAtRequest()
{
    QFETCH(QString, knob);
    QFETCH(int, answers);
    WatchEmulator emulator;
    QVERIFY(emulator.start({"--identity", "a,b", "--fault", knob}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    for (int i = 0; i < 4; ++i)
        link.send(hex("F0 01 00 16 16 F5"));
    QVERIFY(QTest::qWaitFor([&] { return link.error != QSerialPort::NoError; }, 5000));
    QCOMPARE(link.received.toHex(' '), frame(QByteArray(hex("11 16 03")) + "a,b").repeated(answers).toHex(' '));
    QCOMPARE(emulator.dumpJson().value("plugged").toBool(), false);
}

void TstEmulatorSelftest::bootloaderAfterIdentity_data()
{
    QTest::addColumn<QString>("knob");
    QTest::addColumn<int>("identities");
    QTest::newRow("once") << "bootloader-after-identity" << 1;
    QTest::newRow("twice") << "bootloader-after-identity=2" << 2;
}

// The watch tells who it is, then restarts into its bootloader: the ready byte,
// then only the bootloader answers (its info answer, never the identity again).
void TstEmulatorSelftest::bootloaderAfterIdentity()
{
    QFETCH(QString, knob);
    QFETCH(int, identities);
    WatchEmulator emulator;
    QVERIFY(emulator.start({QStringLiteral("--identity"), QStringLiteral("brio,1.02.05,BR0001"),
                            QStringLiteral("--fault"), knob}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    const QByteArray identity = frame(hex("11 16 13") + "brio,1.02.05,BR0001");
    for (int i = 0; i < identities; ++i) {
        link.send(frame(hex("16")));
        QCOMPARE(link.take(identity.size()).toHex(' '), identity.toHex(' '));
    }
    QCOMPARE(link.take(6).toHex(' '), frame(hex("91")).toHex(' '));
    link.send(frame(hex("16")));
    link.send(frame(hex("81")));
    const QByteArray info = frame(hex("90 81 01 02 08") + "QBL-ARDA");
    QCOMPARE(link.take(info.size()).toHex(' '), info.toHex(' '));
    const QJsonObject dump = emulator.dumpJson();
    QCOMPARE(dump.value("role").toString(), QStringLiteral("bootloader"));
    const QJsonObject requests = dump.value("counters").toObject().value("requests").toObject();
    QCOMPARE(requests.value("identity").toInt(), identities);
    QCOMPARE(requests.value("bl-info").toInt(), 1);
}

QTEST_GUILESS_MAIN(TstEmulatorSelftest)
#include "tst_emulator_selftest.moc"
