// Self-test of the watch emulator's firmware side (bootloader, download agent, connectivity chip),
// spoken to over its pseudo-terminal with a raw QSerialPort and request bytes written out by hand,
// so that the emulator's reading of the wire formats is checked on its own.

#include "WatchEmulator.h"

#include <QJsonArray>
#include <QSerialPort>
#include <QTest>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the byte strings
// below only group fields for the reader and never reach the wire.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// F0, u16 length, payload, XOR of the payload, F5.
QByteArray frame(const QByteArray& payload)
{
    QByteArray out;
    // The length goes low byte first, the same order take() uses to read it back; for the one-byte
    // payload "12" the frame is F0 01 00 12 12 F5, since the XOR of a single byte is the byte
    // itself.
    out.append(char(0xF0)).append(char(payload.size() & 0xFF)).append(char(payload.size() >> 8));
    out.append(payload);
    char x = 0;
    for (const char c : payload)
        x ^= c;
    out.append(x).append(char(0xF5));
    return out;
}

// Raw serial link to the emulator that wraps outgoing payloads with frame() and rebuilds incoming
// frames from whatever bytes have arrived so far, so a test can speak the wire format without the
// program's drivers.
class Link {
public:
    bool open(const QString& path)
    {
        // The path is the emulator's pseudo-terminal from WatchEmulator::portPath(); a failed open
        // makes the caller's QVERIFY stop the test before anything is sent.
        m_port.setPortName(path);
        if (!m_port.open(QIODevice::ReadWrite))
            return false;
        m_port.setBaudRate(115200);
        // Received bytes only reach m_rx while an event loop runs, which is what the qWaitFor in
        // next() provides; nothing is parsed here, so a frame split across reads simply waits in
        // the buffer.
        QObject::connect(&m_port, &QSerialPort::readyRead, [this] { m_rx.append(m_port.readAll()); });
        return true;
    }

    void send(const QByteArray& payload)
    {
        // Each send is one whole frame, and the short wait for it to be written keeps a following
        // send or read from overtaking it.
        m_port.write(frame(payload));
        m_port.waitForBytesWritten(1000);
    }

    // The next received payload; empty after the timeout.
    QByteArray next(int timeoutMs = 5000)
    {
        QByteArray payload;
        (void)QTest::qWaitFor([&] { return take(&payload); }, timeoutMs);
        return payload;
    }

private:
    // Takes the first complete, valid frame out of m_rx; anything before a start marker is noise
    // and is thrown away, while a partial frame stays in the buffer for the next try.
    bool take(QByteArray* payload)
    {
        for (;;) {
            const int start = m_rx.indexOf(char(0xF0));
            if (start < 0) {
                // With no start marker anywhere, none of the buffered bytes can begin a frame, so
                // all of them are dropped.
                m_rx.clear();
                return false;
            }
            m_rx.remove(0, start);
            // Three bytes are needed for the marker and the two length bytes before the frame size
            // is known.
            if (m_rx.size() < 3)
                return false;
            const int n = quint8(m_rx.at(1)) | (quint8(m_rx.at(2)) << 8);
            // A frame is 3 header bytes, n payload bytes, the XOR byte and the end marker: a
            // 3-byte payload needs 8 bytes in hand.
            if (m_rx.size() < n + 5)
                return false;
            const QByteArray body = m_rx.mid(3, n);
            char x = 0;
            for (const char c : body)
                x ^= c;
            // A start marker that is only noise, or one met inside earlier bytes, fails the
            // checksum or end-marker test; dropping just that byte and scanning again finds a real
            // frame that starts later in the buffer.
            if (m_rx.at(3 + n) != x || quint8(m_rx.at(4 + n)) != 0xF5) {
                m_rx.remove(0, 1);
                continue;
            }
            // The whole frame leaves the buffer, so bytes behind it remain for the next call.
            m_rx.remove(0, n + 5);
            *payload = body;
            return true;
        }
    }

    // Opened by open(); all sending and receiving go through this one port.
    QSerialPort m_port;
    // Bytes received but not yet taken as a frame; only readyRead appends to it and only take()
    // removes from it.
    QByteArray m_rx;
};

// Chip frames that several rows reuse: hello is sent once the tunnel is open, and ack is the
// answer expected to the hello and to every chip packet the emulator accepts.
const char* const hello = "A8 76656C61 01000000 A5 A5 F0";
const char* const ack = "A8 76656C61 010505F0";

} // namespace

// Each slot starts its own emulator and drives it byte by byte through a Link, comparing answers
// and then the JSON dump the emulator writes of its memories and counters.
class TestEmulatorFirmware : public QObject {
    Q_OBJECT

private slots:
    void wholeUpdate();
    void exchanges_data();
    void exchanges();
    void chipRefusalsCounted_data();
    void chipRefusalsCounted();
    void rebootRoad_data();
    void rebootRoad();
    void regionsOfTheModel_data();
    void regionsOfTheModel();

private:
    // "request>answer" steps in hex (see exchanges_data), or "wait:MS".
    static void runSteps(Link& link, const QStringList& steps);
};

// Restart into the bootloader, agent load, transaction, one assets block, one tunnel frame, a tiny
// application and the reboot into the application, then the dump.
void TestEmulatorFirmware::wholeUpdate()
{
    // The bootloader model name comes back in the info answer, and the identity given here is what
    // the watch reports once it has rebooted into its application at the end.
    WatchEmulator emulator;
    QVERIFY(emulator.start({QStringLiteral("--bootloader-model"), QStringLiteral("QBL-TEST"),
                            QStringLiteral("--identity-after-update"), QStringLiteral("arda,1.02.00,QA0001")}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));

    link.send(hex("12"));
    // Comparing the toHex(' ') forms makes a failure print readable bytes; the info answer below
    // is compared raw because it ends in text.
    QCOMPARE(link.next().toHex(' '), hex("91").toHex(' '));
    link.send(hex("81"));
    QCOMPARE(link.next(), hex("90 81 01 02 08") + "QBL-TEST");
    // Ten bytes loaded into the bootloader's RAM; the dump at the end must hold exactly them under
    // the bootloader role.
    link.send(hex("82 00200020 0A000000 00112233445566778899"));
    QCOMPARE(link.next().toHex(' '), hex("90 82 01").toHex(' '));
    link.send(hex("83 00200020"));
    // B1 is the byte the "agent that never reports ready" and "late agent ready byte" rows wait
    // for, so from here on the agent answers.
    QCOMPARE(link.next().toHex(' '), hex("B1").toHex(' '));

    link.send(hex("AC"));
    QCOMPARE(link.next().toHex(' '), hex("B0 AC 01").toHex(' '));
    link.send(hex("A9 00002000"));
    QCOMPARE(link.next().toHex(' '), hex("B0 A9 01").toHex(' '));
    // The two bytes between the length and the data are checked against the data, which the
    // wrong-CRC row shows by changing the last data byte.
    link.send(hex("AD 00002000 14000000 745A 000102030405060708090A0B0C0D0E0F10111213"));
    QCOMPARE(link.next().toHex(' '), hex("B0 AD 01").toHex(' '));
    // A block across a sector boundary needs both sectors erased.
    link.send(hex("AD F60F2000 14000000 745A 000102030405060708090A0B0C0D0E0F10111213"));
    // The block spans 0x200FF6 to 0x20100A, across the sector boundary at 0x201000, so with only
    // the first sector erased it is refused with the same code the "block into a sector not
    // erased" row expects.
    QCOMPARE(link.next().toHex(' '), hex("B0 AD 02 01 03").toHex(' '));
    link.send(hex("A9 00102000"));
    QCOMPARE(link.next().toHex(' '), hex("B0 A9 01").toHex(' '));
    // The identical block is accepted once the second sector is erased, so the refusal kept no
    // partial write.
    link.send(hex("AD F60F2000 14000000 745A 000102030405060708090A0B0C0D0E0F10111213"));
    QCOMPARE(link.next().toHex(' '), hex("B0 AD 01").toHex(' '));

    // The tunnel command gets no answer; the hello behind it is acknowledged.
    link.send(hex("A8 F001000909F5"));
    link.send(hex(hello));
    QCOMPARE(link.next().toHex(' '), hex(ack).toHex(' '));

    // The application size and CRC are announced first; the "application with a wrong CRC" row
    // shows the CRC is only checked at the A7 step, after the data went through.
    link.send(hex("A6 0A000000 617D"));
    QCOMPARE(link.next().toHex(' '), hex("B0 A6 01").toHex(' '));
    link.send(hex("A2 00800000 0A000000") + "0123456789");
    QCOMPARE(link.next().toHex(' '), hex("B0 A2 01").toHex(' '));
    link.send(hex("A7 00800000"));
    QCOMPARE(link.next().toHex(' '), hex("B0 A7 01").toHex(' '));
    // The closing command gets no answer because the watch reboots at once; the identity request
    // after it is answered from the application with the identity given at start.
    link.send(hex("A4"));
    link.send(hex("16"));
    QCOMPARE(link.next(), hex("11 16 13") + "arda,1.02.00,QA0001");

    const QJsonObject dump = emulator.dumpJson();
    QCOMPARE(dump.value("role").toString(), QStringLiteral("application"));
    const QJsonObject bootloader = dump.value("roles").toObject().value("bootloader").toObject();
    QCOMPARE(QByteArray::fromBase64(bootloader.value("ram").toString().toLatin1()), hex("00112233445566778899"));
    const QJsonObject agent = dump.value("roles").toObject().value("agent").toObject();
    const QJsonObject flash = agent.value("flash").toObject();
    // Each block stays under its own start address in the dump rather than being merged, so the
    // two writes show as two keys.
    QCOMPARE(flash.keys(), (QStringList {QStringLiteral("0x200000"), QStringLiteral("0x200FF6")}));
    QCOMPARE(QByteArray::fromBase64(flash.value("0x200000").toString().toLatin1()),
             hex("000102030405060708090A0B0C0D0E0F10111213"));
    QCOMPARE(QByteArray::fromBase64(flash.value("0x200FF6").toString().toLatin1()),
             hex("000102030405060708090A0B0C0D0E0F10111213"));
    // Both sectors touched by the boundary-crossing block are listed, one per erase.
    QCOMPARE(agent.value("erasedSectors").toArray(), (QJsonArray {0x200000, 0x201000}));
    QCOMPARE(QByteArray::fromBase64(agent.value("appFlash").toObject().value("0x8000").toString().toLatin1()),
             QByteArray("0123456789"));
    QVERIFY(agent.value("appVerified").toBool());
    const QJsonObject chip = agent.value("chip").toObject();
    QCOMPARE(chip.value("tunnelOpens").toInt(), 1);
    // Only the hello counts as acknowledged: the tunnel command behind it got no answer.
    QCOMPARE(chip.value("acks").toInt(), 1);
    QCOMPARE(chip.value("state").toString(), QStringLiteral("hello"));
}

// Each row: emulator arguments, then "request>answer" steps in hex; an empty answer means none is
// expected, which the next step's answer proves (it must be the next payload on the line).
void TestEmulatorFirmware::exchanges_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("steps");

    // Split on spaces into separate arguments; the fault rows append their options the same way
    // before splitting.
    const QString agent = QStringLiteral("--mode agent");
    const QString bootloader = QStringLiteral("--mode bootloader");
    // Read of the flash status; put last in a row, it proves the agent still answers and that no
    // unexpected answer arrived before it, since next() returns the first frame on the line.
    const QString status = QStringLiteral("AE01>B0AE010300 00");
    const QString info = QStringLiteral("81>90810102 08 51424C2D41524441"); // "QBL-ARDA"
    const QString begin = QStringLiteral("AC>B0AC01");
    const QString erase = QStringLiteral("A900002000>B0A901");
    const QString block = QStringLiteral("AD00002000 14000000 745A 000102030405060708090A0B0C0D0E0F10111213");

    QTest::newRow("block with a wrong CRC")
        << agent.split(' ') << QStringList {begin, erase, block.left(block.size() - 2) + "FF>B0AD020102", status};
    QTest::newRow("block into a sector not erased") << agent.split(' ') << QStringList {begin, block + ">B0AD020103"};
    QTest::newRow("block written twice without an erase")
        << agent.split(' ') << QStringList {begin, erase, block + ">B0AD01", block + ">B0AD020106"};
    QTest::newRow("erase before the transaction") << agent.split(' ') << QStringList {"A900002000>B0A9020105"};
    QTest::newRow("erase off a sector start") << agent.split(' ') << QStringList {begin, "A910002000>B0A9020104"};
    QTest::newRow("rejected block, then accepted")
        << (agent + " --fault reject=agent-AD:1").split(' ')
        << QStringList {begin, erase, block + ">B0AD020107", block + ">B0AD01"};
    QTest::newRow("withheld acknowledgement")
        << (agent + " --fault withhold-ack=agent-AC:1").split(' ') << QStringList {"AC>", begin, status};
    QTest::newRow("application with a wrong CRC")
        << agent.split(' ')
        << QStringList {begin, "A60A000000 0000>B0A601", "A200800000 0A000000 30313233343536373839>B0A201",
                        "A700800000>B0A7020102", "A4>", status};
    QTest::newRow("application block out of order")
        << agent.split(' ')
        << QStringList {begin, "A60A000000 617D>B0A601", "A200800000 05000000 3031323334>B0A201",
                        "A200800000 05000000 3536373839>B0A2020109"};
    QTest::newRow("flash status written and read")
        << agent.split(' ') << QStringList {"AE021234>B0AE01031234", "AE01>B0AE01031234"};
    QTest::newRow("chip: frames before the tunnel command are dropped")
        << agent.split(' ') << QStringList {QString(hello) + ">", "A8F001000909F5>", QString(hello) + ">" + ack};
    // Without its waits the chip takes packets as fast as they come; the rows below test the waits.
    const QString quickChip = agent + QStringLiteral(" --chip-erase-wait 0 --chip-pacing 0");
    QTest::newRow("chip: a whole small image")
        << quickChip.split(' ')
        << QStringList {"A8F001000909F5>", QString(hello) + ">" + ack,
                        QStringLiteral("A8 76656C61 08000000 0200000008000000 0A F0>") + ack,
                        QStringLiteral("A8 76656C61 06000000 010000009247 D4 F0>") + ack,
                        QStringLiteral("A8 76656C61 0C000000 030000000102030405060708 0B F0>") + ack,
                        QStringLiteral("A8 76656C61 04000000 04000000 04 F0>") + ack};
    // The zeroed CRC field is accepted when sent; the mismatch only shows at the end packet, which
    // goes unanswered, and the status read proves nothing came instead.
    QTest::newRow("chip: wrong image CRC gets no acknowledgement")
        << quickChip.split(' ')
        << QStringList {"A8F001000909F5>", QString(hello) + ">" + ack,
                        QStringLiteral("A8 76656C61 08000000 0200000008000000 0A F0>") + ack,
                        QStringLiteral("A8 76656C61 06000000 010000000000 01 F0>") + ack,
                        QStringLiteral("A8 76656C61 0C000000 030000000102030405060708 0B F0>") + ack,
                        QStringLiteral("A8 76656C61 04000000 04000000 04 F0>"), status};
    QTest::newRow("chip stops answering")
        << (agent + " --fault chip-silent=1").split(' ')
        << QStringList {"A8F001000909F5>", QString(hello) + ">" + ack,
                        QStringLiteral("A8 76656C61 08000000 0200000008000000 0A F0>"), status};
    const QString open = QStringLiteral("A8F001000909F5>");
    const QString start8 = QStringLiteral("A8 76656C61 08000000 0200000008000000 0A F0>");
    const QString crc8 = QStringLiteral("A8 76656C61 06000000 010000009247 D4 F0>");
    const QString data8 = QStringLiteral("A8 76656C61 0C000000 030000000102030405060708 0B F0>");
    const QString end = QStringLiteral("A8 76656C61 04000000 04000000 04 F0>");
    // Each wait is longer than the emulator's matching delay, 400 against the 300 ms erase and 150
    // against the 100 ms pacing, so every packet is acknowledged.
    QTest::newRow("chip: the erase wait and the pacing kept")
        << (agent + " --chip-erase-wait 300 --chip-pacing 100").split(' ')
        << QStringList {open, QString(hello) + ">" + ack, start8 + ack, "wait:400", crc8 + ack, "wait:150",
                        data8 + ack, "wait:150", end + ack};
    // With a 5 s erase wait the CRC packet sent straight away is refused without an answer.
    QTest::newRow("chip: CRC packet while the flash erases")
        << (agent + " --chip-erase-wait 5000 --chip-pacing 0").split(' ')
        << QStringList {open, QString(hello) + ">" + ack, start8 + ack, crc8, status};
    QTest::newRow("chip: data packet right after the previous one")
        << (agent + " --chip-erase-wait 0 --chip-pacing 5000").split(' ')
        << QStringList {open, QString(hello) + ">" + ack, start8 + ack, crc8 + ack, data8, status};
    // A 16-byte image whose first data packet carries only 8 bytes.
    QTest::newRow("chip: short data packet in the middle of the image")
        << quickChip.split(' ')
        << QStringList {open, QString(hello) + ">" + ack,
                        QStringLiteral("A8 76656C61 08000000 0200000010000000 12 F0>") + ack,
                        QStringLiteral("A8 76656C61 06000000 010000000000 01 F0>") + ack, data8, status};
    QTest::newRow("application outside its address")
        << agent.split(' ')
        << QStringList {begin, "A60A000000 617D>B0A601", "A200900000 0A000000 30313233343536373839>B0A2020104"};
    // Refused with code 04, as the application written outside its address is; the info step then
    // shows the bootloader still answers.
    QTest::newRow("bootloader block outside RAM")
        << bootloader.split(' ') << QStringList {"82 00000020 01000000 55>90820201 04", info};
    // The fault withholds the second write's acknowledgement, so the first is answered and the
    // second is not.
    QTest::newRow("bootloader withholds a block acknowledgement")
        << (bootloader + " --fault withhold-ack=bl-write:2").split(' ')
        << QStringList {"82 00200020 01000000 55>908201", "82 01200020 01000000 66>", info};
    QTest::newRow("run without an agent stays in the bootloader")
        << bootloader.split(' ') << QStringList {"83 00200020>", info};
    QTest::newRow("agent that never reports ready")
        << (bootloader + " --fault agent-no-ready").split(' ')
        << QStringList {"82 00200020 01000000 55>908201", "83 00200020>", status};
    QTest::newRow("restart from the bootloader") << bootloader.split(' ') << QStringList {"12>91", info};
    QTest::newRow("restart from the agent") << agent.split(' ') << QStringList {begin, "12>91", info};
    // The final step sends nothing and only collects the late ready byte, which must come within
    // next()'s 5 s.
    QTest::newRow("late agent ready byte")
        << (bootloader + " --fault late-agent-ready=500").split(' ')
        << QStringList {"82 00200020 01000000 55>908201", "83 00200020>", status, ">B1"};
    QTest::newRow("chip answers the tunnel command")
        << (agent + " --fault chip-open-reply").split(' ')
        << QStringList {QStringLiteral("A8F001000909F5>") + ack, QString(hello) + ">" + ack};
    // The restart's answer is held back 500 ms; the info request is answered meanwhile, and the
    // last step then takes the late 91.
    QTest::newRow("late ready byte")
        << QStringLiteral("--fault late-ready=500").split(' ') << QStringList {"12>", info, ">91"};
    QTest::newRow("ready byte never sent")
        << QStringLiteral("--fault late-ready=never").split(' ') << QStringList {"12>", info};
}

void TestEmulatorFirmware::exchanges()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, steps);

    WatchEmulator emulator;
    QVERIFY(emulator.start(arguments));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    runSteps(link, steps);
}

void TestEmulatorFirmware::runSteps(Link& link, const QStringList& steps)
{
    // Steps run in order, each send and read finishing before the next step begins.
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1String("wait:"))) {
            // Longer than asked is always fine: the waits are the least the chip needs.
            QTest::qWait(step.mid(5).toInt());
            continue;
        }
        const QStringList parts = step.split(QLatin1Char('>'));
        // A step with no '>' or with more than one fails here instead of being read wrongly.
        QCOMPARE(parts.size(), 2);
        const QByteArray request = QByteArray::fromHex(parts.at(0).toLatin1());
        // An empty request part only listens, as used to collect a late byte.
        if (!request.isEmpty())
            link.send(request);
        const QByteArray expected = QByteArray::fromHex(parts.at(1).toLatin1());
        // A failing QCOMPARE returns from runSteps only, so the callers that check more afterwards
        // test QTest::currentTestFailed() themselves.
        if (!expected.isEmpty())
            QCOMPARE(link.next().toHex(' '), expected.toHex(' '));
    }
}

// Every refused packet is counted by its reason, and the chip keeps what it had: the same packet
// sent again once the chip is ready is taken.
void TestEmulatorFirmware::chipRefusalsCounted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("counter");

    QTest::newRow("during the erase") << QStringList {"--chip-erase-wait", "1500", "--chip-pacing", "0"}
                                      << QStringLiteral("A8 76656C61 06000000 010000009247 D4 F0")
                                      << QStringLiteral("refusedErasing");
    QTest::newRow("too close") << QStringList {"--chip-erase-wait", "0", "--chip-pacing", "1500"}
                               << QStringLiteral("A8 76656C61 0C000000 030000000102030405060708 0B F0")
                               << QStringLiteral("refusedTooClose");
}

void TestEmulatorFirmware::chipRefusalsCounted()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refused);
    QFETCH(QString, counter);
    WatchEmulator emulator;
    // The agent starts straight away, so the chip rows need no bootloader steps before the tunnel
    // is opened.
    QVERIFY(emulator.start(QStringList {"--mode", "agent"} + arguments));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    const QString crc = QStringLiteral("A8 76656C61 06000000 010000009247 D4 F0");
    QStringList steps {"A8F001000909F5>", QString(hello) + ">" + ack,
                       QStringLiteral("A8 76656C61 08000000 0200000008000000 0A F0>") + ack};
    // The too-close refusal needs a packet just before it, so the CRC packet is sent and taken
    // first and the data packet follows within the 1500 ms pacing.
    if (counter == QLatin1String("refusedTooClose"))
        steps << crc + ">" + ack;
    // The refused packet gets no answer, the status read shows the agent still works, and after
    // 1700 ms, beyond either 1500 ms delay, the same packet is acknowledged.
    steps << refused + ">" << "AE01>B0AE01030000" << "wait:1700" << refused + ">" + ack;
    runSteps(link, steps);
    // Reading the dump after a failed step would only add misleading failures.
    if (QTest::currentTestFailed())
        return;
    const QJsonObject dump = emulator.dumpJson();
    // A missing key in the chained lookups gives an empty object, so the counters read as zero and
    // the comparisons below fail.
    const QJsonObject chip = dump["roles"]["agent"]["chip"].toObject();
    QCOMPARE(chip.value(counter).toInt(), 1);
    // The three refusal counters summing to 1 shows that only the deliberate refusal happened and
    // that the resent packet was not counted again.
    QCOMPARE(chip.value("refusedShort").toInt() + chip.value("refusedErasing").toInt()
                 + chip.value("refusedTooClose").toInt(),
             1);
}

// After the agent's closing command the watch reboots into its application: at once, after a
// delay (taking nothing meanwhile), with a new version, or never.
void TestEmulatorFirmware::rebootRoad_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<int>("dropped");

    const QByteArray old = hex("11 16 13") + "civa,1.02.03,CV0001";
    // dropped counts identity requests that arrive while the watch reboots: none at once, one in
    // the delayed row, two in the silent row, which sends one before its wait and one after.
    QTest::newRow("at once") << QStringList() << 0 << "application" << old << 0;
    QTest::newRow("after its reboot time") << QStringList {"--reboot-ms", "1500"} << 2000 << "application" << old << 1;
    QTest::newRow("with a new version") << QStringList {"--version-after-update", "1.03.00"} << 0 << "application"
                                        << QByteArray(hex("11 16 13") + "civa,1.03.00,CV0001") << 0;
    QTest::newRow("never again") << QStringList {"--fault", "silent-after-reboot"} << 300 << "rebooting" << QByteArray()
                                 << 2;
}

void TestEmulatorFirmware::rebootRoad()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, waitMs);
    QFETCH(QString, role);
    QFETCH(QByteArray, identity);
    QFETCH(int, dropped);
    WatchEmulator emulator;
    QVERIFY(emulator.start(QStringList {"--mode", "agent", "--identity", "civa,1.02.03,CV0001"} + arguments));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    // Begin, a 10-byte application with a valid CRC, its check, then the closing command, which
    // starts the reboot and gets no answer.
    runSteps(link, {"AC>B0AC01", "A60A000000 617D>B0A601", "A200800000 0A000000 30313233343536373839>B0A201",
                    "A700800000>B0A701", "A4>"});
    if (QTest::currentTestFailed())
        return;
    // In the 1500 ms row this first request lands during the reboot, and the 2000 ms wait outlasts
    // the reboot before the second request.
    if (waitMs > 0) {
        // Asked while the watch is still rebooting: dropped.
        link.send(hex("16"));
        QTest::qWait(waitMs);
    }
    link.send(hex("16"));
    // No answer at all from a watch that stays silent (the wait also lets the request arrive).
    QCOMPARE(link.next(identity.isEmpty() ? 500 : 5000), identity);
    const QJsonObject dump = emulator.dumpJson();
    QCOMPARE(dump.value("role").toString(), role);
    QCOMPARE(dump["roles"]["rebooting"]["dropped"].toInt(), dropped);
    // Every row reboots exactly once, even the one that never comes back.
    QCOMPARE(dump["roles"]["rebooting"]["reboots"].toInt(), 1);
}

// The dump shows each flash region of the model whole (0xFF where nothing was programmed), and
// what lies outside every region apart, so a test compares whole memories with its images.
void TestEmulatorFirmware::regionsOfTheModel_data()
{
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QStringList>("regionNames");

    // Models with a font region list it separately; those without one list only app and assets.
    QTest::newRow("arda: assets and font") << "arda,1.02.07,QA0001" << QStringList {"app", "assets", "font"};
    QTest::newRow("TS02: as arda") << "TS02,1.02.07,QA0001" << QStringList {"app", "assets", "font"};
    QTest::newRow("brio: assets only") << "brio,1.02.04,QB0001" << QStringList {"app", "assets"};
    QTest::newRow("civp: assets only") << "civp,1.02.03,QC0001" << QStringList {"app", "assets"};
}

void TestEmulatorFirmware::regionsOfTheModel()
{
    QFETCH(QString, identity);
    QFETCH(QStringList, regionNames);
    WatchEmulator emulator;
    QVERIFY(emulator.start({"--mode", "agent", "--identity", identity}));
    Link link;
    QVERIFY(link.open(emulator.portPath()));
    const QByteArray data = hex("000102030405060708090A0B0C0D0E0F10111213");
    // 20 bytes at the start of the assets region and 20 more 0x40 bytes on, 20 at the font
    // address, 20 below every region.
    runSteps(link, {"AC>B0AC01", "AF>B0AF01", "AD00002000 14000000 745A 000102030405060708090A0B0C0D0E0F10111213>B0AD01",
                    "AD54002000 14000000 745A 000102030405060708090A0B0C0D0E0F10111213>B0AD01",
                    "AD00004000 14000000 745A 000102030405060708090A0B0C0D0E0F10111213>B0AD01",
                    "AD00001000 14000000 745A 000102030405060708090A0B0C0D0E0F10111213>B0AD01",
                    "A60A000000 617D>B0A601", "A200800000 0A000000 30313233343536373839>B0A201"});
    if (QTest::currentTestFailed())
        return;
    const QJsonObject dump = emulator.dumpJson();
    // An empty dump means the emulator could not write it, and its error text is printed.
    QVERIFY2(!dump.isEmpty(), qPrintable(emulator.dumpError()));
    const QJsonObject agent = dump["roles"]["agent"].toObject();
    const QJsonObject regions = agent.value("regions").toObject();
    // Keys are sorted before comparing so the check does not depend on the order of the JSON
    // object.
    QStringList names = regions.keys();
    names.sort();
    QCOMPARE(names, regionNames);
    const auto bytes = [](const QJsonValue& v) { return QByteArray::fromBase64(v.toString().toLatin1()); };
    QCOMPARE(bytes(regions.value("app")), QByteArray("0123456789"));
    // The second block starts at 0x200054, 0x54 = 84 bytes in: 20 written bytes plus 0x40
    // unprogrammed bytes, shown as 0xFF, before it.
    QByteArray assets = data + QByteArray(0x40, char(0xFF)) + data;
    if (regionNames.contains("font")) {
        QCOMPARE(bytes(regions.value("font")), data);
    } else {
        // Without a font region the bytes at 0x400000 belong to the assets region.
        assets += QByteArray(0x200000 - assets.size(), char(0xFF)) + data;
    }
    QCOMPARE(bytes(regions.value("assets")).size(), assets.size());
    QVERIFY(bytes(regions.value("assets")) == assets);
    const QJsonObject stray = agent.value("strayFlash").toObject();
    // Only the block written at 0x100000, below every region, is reported apart; the others appear
    // inside their regions.
    QCOMPARE(stray.keys(), QStringList {"0x100000"});
    QCOMPARE(bytes(stray.value("0x100000")), data);
}

QTEST_GUILESS_MAIN(TestEmulatorFirmware)
#include "tst_emulator_firmware_selftest.moc"
