/*
 * Pins every default of TimingProfile, the set of wait times the program reads, and checks that
 * TimingProfile::current() starts equal to a freshly built profile. Values are milliseconds unless
 * a row says otherwise. Code that changes current(), as the band detection test does, saves it
 * first and puts it back afterwards.
 */
#include "TimingProfile.h"

#include <QtTest>

// Every long wait keeps the program's real value unless a test shortens it.
class TestTimingProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults_data()
    {
        QTest::addColumn<int>("actual");
        QTest::addColumn<int>("expected");
        // A default-constructed profile; each row pairs one of its fields with the value it must
        // hold.
        const TimingProfile p;
        QTest::newRow("device search") << p.deviceSearchInterval << 2000;
        QTest::newRow("other device delay") << p.otherDeviceDelay << 1000;
        QTest::newRow("arda probe") << p.ardaProbeDelay << 4000;
        QTest::newRow("brio probe") << p.brioProbeDelay << 2000;
        QTest::newRow("civa probe") << p.civaProbeDelay << 2000;
        QTest::newRow("bootloader ready") << p.bootloaderReady << 2000;
        QTest::newRow("agent ready") << p.agentReady << 2000;
        QTest::newRow("agent settle") << p.agentSettle << 2000;
        QTest::newRow("agent status answer") << p.agentStatusAnswer << 3000;
        QTest::newRow("connectivity open wait") << p.connectivityOpenWait << 1000;
        QTest::newRow("connectivity restart") << p.connectivityRestart << 5000;
        QTest::newRow("arda reboot") << p.ardaRebootWait << 7000;
        // Brio and Civa wait 10 s after a reboot, Arda 7 s.
        QTest::newRow("brio reboot") << p.brioRebootWait << 10000;
        QTest::newRow("civa reboot") << p.civaRebootWait << 10000;
        QTest::newRow("arda after sync") << p.ardaAfterSyncWait << 5000;
        QTest::newRow("brio after sync") << p.brioAfterSyncWait << 10000;
        QTest::newRow("civa after sync") << p.civaAfterSyncWait << 10000;
        QTest::newRow("band start delay") << p.bandStartDelay << 2000;
        QTest::newRow("vela probe answer") << p.velaPeerAck << 5500;
        QTest::newRow("velax probe answer") << p.velaXPeerAck << 7000;
        QTest::newRow("band bootloader ready") << p.bandBootloaderReady << 6000;
        QTest::newRow("band transfer restart") << p.bandTransferRestart << 5000;
        QTest::newRow("erase wait") << p.dfuEraseWait << 7000;
        // A 50 ms pause, the shortest wait in the profile.
        QTest::newRow("agent request pause") << p.dapRequestPause << 50;
        QTest::newRow("assistance-data restart") << p.epoRestartDelay << 1000;
        QTest::newRow("daily count and removal answer") << p.rcpDailyReplyWait << 10000;
        QTest::newRow("track-point count answer") << p.rcpTrackInfoReplyWait << 20000;
        QTest::newRow("login check") << p.loginCheckInterval << 1000;
        QTest::newRow("updater launch") << p.updaterLaunchInterval << 1000;
        QTest::newRow("credential store answer") << p.credentialStoreAnswer << 10000;
        QTest::newRow("transfer packet answer") << p.dfuPeerAck << 2000;
        // 0: every service request keeps its own inactivity wait.
        QTest::newRow("service inactivity override") << p.serviceInactivityOverride << 0;
        // 5 * 60 * 1000 = 300000 ms, which is five minutes.
        QTest::newRow("download progress window") << p.downloadProgressWindow << 5 * 60 * 1000;
        // Bytes, not ms: what each progress window must bring.
        QTest::newRow("download progress floor") << p.downloadProgressFloor << 1024;
    }

    void defaults()
    {
        QFETCH(int, actual);
        QFETCH(int, expected);
        QCOMPARE(actual, expected);
    }

    void currentStartsAtTheDefaults()
    {
        const TimingProfile fresh;
        const TimingProfile& current = TimingProfile::current();
        // Compares the raw bytes of the two objects, so every field, listed above or not, must
        // match.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&current), sizeof current),
                 QByteArray(reinterpret_cast<const char*>(&fresh), sizeof fresh));
    }
};

QTEST_GUILESS_MAIN(TestTimingProfile)
#include "tst_timingprofile.moc"
