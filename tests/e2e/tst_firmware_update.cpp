// A whole firmware update against the watch emulator over a real
// pseudo-terminal: the download agent is loaded into RAM through the
// bootloader, the connectivity image goes through the agent's tunnel, then the
// assets and application images are written. The emulator's dumped RAM, flash
// and chip image must equal the input files exactly, and every fault the
// emulator can inject must end in the specified error code, never in a hang.

#include "BaseDevice.h"
#include "EventArgs.h"
#include "Globals.h"
#include "HexImage.h"
#include "MessageEnum.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "UartManager.h"
#include "TimingProfile.h"
#include "VelaDfuUart.h"
#include "WatchEmulator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using HexImage::testBytes;

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

// The update road of a watch driver, reduced to what the modules need: the
// order of the requests, the framing targets and the tunnel shuttle. Waits the
// driver would take (agent settle, erase wait) are shortened or fired at once.
class UpdateDriver : public BaseDevice
{
    Q_OBJECT
public:
    SysModsController* modules = nullptr;
    QString agentPath, hexPath, assetsPath, appPath;
    int maxChipAttempts = 2;

    QList<int> errors;
    QStringList errorTexts;
    bool done = false;
    int chipAttempts = 0;
    int chipResults = 0;
    int dapProgress = 0;
    int chipProgress = 0;

    UpdateDriver()
    {
        readyTimer.setSingleShot(true);
        readyTimer.setInterval(2000);
        connect(&readyTimer, &QTimer::timeout, this, &UpdateDriver::sendAgent);
        tunnelWait.setSingleShot(true);
        tunnelWait.setInterval(200);
        connect(&tunnelWait, &QTimer::timeout, this, [this] {
            if (phase != 1 || !dfu)
                return;
            phase = 3;
            dfu->startTransfer(hexPath);
        });
    }
    ~UpdateDriver() override { delete dfu; }

    void start()
    {
        connect(modules, &SysModsController::errorMessage, this, &UpdateDriver::onError);
        modules->setCupTarget(SysModsEnum::ModuleBlp);
        send(SysModsEnum::ModuleBlp, MessageEnum::MsgBlpStartReq, nullptr);
        send(SysModsEnum::ModulePcp, MessageEnum::MsgPcpEnterBootloaderReq, nullptr);
        readyTimer.start();
    }

    bool finished() const { return done || !errors.isEmpty(); }

    void handleMessage(int source, int event, QObject* args) override
    {
        if (!errors.isEmpty())
            return;
        switch (source) {
        case SysModsEnum::EndpointBlp:
            if (event == MessageEnum::MsgBlpReadyInd && readyTimer.isActive()) {
                readyTimer.stop();
                sendAgent();
            } else if (event == MessageEnum::MsgBlpTransferDownloadAgentCnf) {
                modules->setCupTarget(SysModsEnum::ModuleDap);
            } else if (event == MessageEnum::MsgDapReadyInd) {
                send(SysModsEnum::ModuleDap, MessageEnum::MsgDapBeginTransactionReq, nullptr);
            }
            break;
        case SysModsEnum::EndpointDap:
            if (event == MessageEnum::MsgDapBeginTransactionCnf) {
                if (hexPath.isEmpty())
                    afterChip();
                else
                    startChip();
            } else if (event == MessageEnum::MsgDapDownloadAssetsCnf) {
                downloadApp();
            } else if (event == MessageEnum::MsgDapDownloadAppCnf) {
                done = true;
            } else if (event == MessageEnum::MsgUpgradeProgressInd) {
                dapProgress += qobject_cast<EventArgsUpgradeProgressInc*>(args)->bytes;
            } else if (event == MessageEnum::MsgDapTunnelDataInd && phase == 3) {
                EventArgsUartDataInd data;
                data.data = qobject_cast<EventArgsDapTunnelDataInd*>(args)->data;
                send(SysModsEnum::EndpointDfuInput, MessageEnum::MsgUartDataInd, &data);
            }
            break;
        case SysModsEnum::EndpointDfu:
            if (event == MessageEnum::MsgUpgradeProgressInd) {
                chipProgress += qobject_cast<EventArgsUpgradeProgressInc*>(args)->bytes;
            } else if (auto* frame = qobject_cast<EventArgsUartDataReq*>(args)) {
                EventArgsDapTunnelDataReqInBytes tunnel;
                tunnel.data = frame->data;
                tunnel.length = frame->length;
                send(SysModsEnum::ModuleDap, MessageEnum::MsgDapTunnelDataReq, &tunnel);
            } else if (auto* result = qobject_cast<EventArgsVelaDfuDownloadResultInd*>(args)) {
                chipResult(result->ok);
            }
            break;
        case SysModsEnum::EndpointDfuInput:
            if (dfu)
                dfu->handleUartData(source, event, args);
            break;
        default:
            break;
        }
    }

private:
    QTimer readyTimer;
    QTimer tunnelWait;
    QPointer<VelaDfuUart> dfu;
    int phase = 0;

    void send(int target, int message, QObject* args) { emit transferData(target, message, args); }

    void onError(int code, const QString& text)
    {
        errors << code;
        errorTexts << text;
        readyTimer.stop();
        tunnelWait.stop();
        releaseChipTransfer();
        modules->resetModules();
    }

    void sendAgent()
    {
        EventArgsBlpTransferDownloadAgentReq request;
        request.filePath = agentPath;
        send(SysModsEnum::ModuleBlp, MessageEnum::MsgBlpTransferDownloadAgentReq, &request);
    }

    void startChip()
    {
        ++chipAttempts;
        chipProgress = 0;
        dfu = new VelaDfuUart(true);
        connect(dfu, &VelaDfuUart::transferData, modules, &SysModsController::handleEvent);
        EventArgsDapTunnelDataReq open;
        open.hexData = QStringLiteral("F0:01:00:09:09:F5");
        send(SysModsEnum::ModuleDap, MessageEnum::MsgDapTunnelDataReq, &open);
        phase = 1;
        tunnelWait.start();
    }

    void releaseChipTransfer()
    {
        if (!dfu)
            return;
        disconnect(dfu, nullptr, modules, nullptr);
        dfu->deleteLater();
        dfu = nullptr;
    }

    void chipResult(bool ok)
    {
        ++chipResults;
        releaseChipTransfer();
        if (ok) {
            phase = 4;
            afterChip();
            return;
        }
        phase = 0;
        if (chipAttempts < maxChipAttempts) {
            QTimer::singleShot(100, this, &UpdateDriver::startChip);
            return;
        }
        onError(0x30007, QStringLiteral("Upgrade Connectivity Firmware Timeout."));
    }

    void afterChip()
    {
        if (assetsPath.isEmpty()) {
            downloadApp();
            return;
        }
        EventArgsDapDownloadAssetsReq request;
        request.startAddress = 0x200000;
        request.filePath = assetsPath;
        send(SysModsEnum::ModuleDap, MessageEnum::MsgDapDownloadAssetsReq, &request);
    }

    void downloadApp()
    {
        EventArgsDapDownloadAppReq request;
        request.romStartAddress = 0x8000;
        request.filePath = appPath;
        send(SysModsEnum::ModuleDap, MessageEnum::MsgDapDownloadAppReq, &request);
    }
};

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;
    QByteArray agent, chipSource, assets, app;
    QString agentPath, hexPath, assetsPath, appPath;

    struct Run {
        WatchEmulator emulator;
        std::unique_ptr<UartManager> uart;
        UpdateDriver driver;
        std::unique_ptr<SysModsController> modules;

        bool start(const QStringList& arguments)
        {
            if (!emulator.start(arguments))
                return false;
            uart = std::make_unique<UartManager>(QSerialPortInfo(), emulator.portPath());
            if (!uart->open())
                return false;
            modules = std::make_unique<SysModsController>(&driver, uart.get());
            driver.modules = modules.get();
            driver.start();
            return true;
        }
        ~Run()
        {
            modules.reset();
            uart.reset();
        }
    };

    void configure(UpdateDriver& driver, bool chip = true, bool withAssets = true)
    {
        driver.agentPath = agentPath;
        driver.hexPath = chip ? hexPath : QString();
        driver.assetsPath = withAssets ? assetsPath : QString();
        driver.appPath = appPath;
    }

    static QByteArray base64Field(const QJsonValue& value) { return QByteArray::fromBase64(value.toString().toLatin1()); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The chip's erase wait is 7 s on a real line; the emulated chip needs none.
        TimingProfile::current().dfuEraseWait = 20;
        QVERIFY(Globals::instance()->logger);
        QDir().mkpath(Globals::instance()->workDir);
        // Every image is made here: an agent of arbitrary bytes, a connectivity
        // image as Intel HEX (linear address records, a length that needs fill).
        agent = testBytes(3001, 1);
        chipSource = testBytes(2003, 2);
        assets = testBytes(10000, 3);
        app = testBytes(4999, 4);
        agentPath = dir.filePath("agent.bin");
        assetsPath = dir.filePath("assets.bin");
        appPath = dir.filePath("app.bin");
        hexPath = dir.filePath("chip.hex");
        QVERIFY(writeFile(agentPath, agent) && writeFile(assetsPath, assets) && writeFile(appPath, app));
        QVERIFY(writeFile(dir.filePath("chip.bin"), chipSource));
        QProcess objcopy;
        objcopy.start(QStandardPaths::findExecutable("objcopy"),
                      {"-I", "binary", "-O", "ihex", "--change-addresses", "0x08000000", dir.filePath("chip.bin"), hexPath});
        QVERIFY(objcopy.waitForFinished(30000) && objcopy.exitCode() == 0);
    }

    void wholeUpdate_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("attempts");
        QTest::newRow("clean") << QStringList() << 1;
        QTest::newRow("ready byte late") << QStringList{"late-ready=300"} << 1;
        QTest::newRow("chip answers the tunnel command") << QStringList{"chip-open-reply"} << 1;
        QTest::newRow("a lost chip acknowledgement, fresh attempt") << QStringList{"withhold-ack=chip:3"} << 2;
        QTest::newRow("assets block refused four times") << QStringList{"reject=agent-AD:2-5"} << 1;
        QTest::newRow("noise and split bytes") << QStringList{"noise=3", "split-bytes"} << 1;
    }
    void wholeUpdate()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, attempts);
        QStringList arguments;
        for (const QString& f : faults)
            arguments << "--fault" << f;
        Run run;
        configure(run.driver);
        QVERIFY(run.start(arguments));
        QTRY_VERIFY_WITH_TIMEOUT(run.driver.finished(), 120000);
        QCOMPARE(run.driver.errorTexts, QStringList());
        QCOMPARE(run.driver.errors, QList<int>());
        QCOMPARE(run.driver.chipAttempts, attempts);
        QCOMPARE(run.driver.chipResults, attempts);

        QByteArray chipImage = chipSource;
        while (chipImage.size() % 4)
            chipImage.append('\0');
        QCOMPARE(run.driver.chipProgress, chipImage.size());
        QCOMPARE(run.driver.dapProgress, assets.size() + app.size());

        // Let the agent take A4 and reboot before the dump.
        QTest::qWait(200);
        const QJsonObject state = run.emulator.dumpJson();
        const QJsonObject roles = state.value("roles").toObject();
        const QJsonObject bootloader = roles.value("bootloader").toObject();
        const QJsonObject agentRole = roles.value("agent").toObject();
        QCOMPARE(base64Field(bootloader.value("ram")).left(agent.size()), agent);
        QCOMPARE(base64Field(agentRole.value("flash").toObject().value("0x200000")), assets);
        QCOMPARE(agentRole.value("flash").toObject().size(), 1);
        QCOMPARE(base64Field(agentRole.value("appFlash").toObject().value("0x8000")), app);
        QVERIFY(agentRole.value("appVerified").toBool());
        QCOMPARE(base64Field(agentRole.value("chipImage")), chipImage);
        // Exactly the sectors written were erased, each once.
        QJsonArray expectedSectors;
        for (int s = 0x200000; s < 0x200000 + assets.size(); s += 4096)
            expectedSectors.append(s);
        QCOMPARE(agentRole.value("eraseLog").toArray(), expectedSectors);
        QCOMPARE(state.value("role").toString(), QStringLiteral("application"));
    }

    void faults_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("chip");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("bootloader info unanswered") << QStringList{"silence=bl-info"} << false << 0x10002 << "";
        QTest::newRow("bootloader refuses a block") << QStringList{"reject=bl-write:2"} << false << 0x10008 << "7";
        QTest::newRow("bootloader block lost") << QStringList{"withhold-ack=bl-write:3"} << false << 0x10003 << "";
        QTest::newRow("bootloader answer garbled") << QStringList{"bad-xor=bl-write:2"} << false << 0x10003 << "";
        QTest::newRow("transaction refused") << QStringList{"reject=agent-AC"} << false << 0x30008 << "7";
        QTest::newRow("transaction unanswered") << QStringList{"withhold-ack=agent-AC"} << false << 0x30003 << "";
        QTest::newRow("sector erase refused") << QStringList{"reject=agent-A9:2"} << false << 0x3000A << "7";
        QTest::newRow("assets block refused five times") << QStringList{"reject=agent-AD:3-7"} << false << 0x30009 << "7";
        QTest::newRow("assets block lost") << QStringList{"withhold-ack=agent-AD:4"} << false << 0x30004 << "";
        QTest::newRow("assets answer garbled") << QStringList{"bad-xor=agent-AD:2"} << false << 0x30004 << "";
        QTest::newRow("application header refused") << QStringList{"reject=agent-A6"} << false << 0x3000B << "";
        QTest::newRow("application block lost") << QStringList{"withhold-ack=agent-A2:2"} << false << 0x30005 << "";
        QTest::newRow("application start refused") << QStringList{"reject=agent-A7"} << false << 0x3000B << "";
        QTest::newRow("chip goes silent") << QStringList{"chip-silent=4"} << true << 0x30007
                                          << "Upgrade Connectivity Firmware Timeout.";
    }
    void faults()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, chip);
        QFETCH(int, error);
        QFETCH(QString, text);
        QStringList arguments;
        for (const QString& f : faults)
            arguments << "--fault" << f;
        Run run;
        configure(run.driver, chip);
        QVERIFY(run.start(arguments));
        QTRY_VERIFY_WITH_TIMEOUT(run.driver.finished(), 60000);
        QVERIFY(!run.driver.done);
        QCOMPARE(run.driver.errors, QList<int>{error});
        QCOMPARE(run.driver.errorTexts, QStringList{text});
        if (chip)
            QCOMPARE(run.driver.chipResults, run.driver.maxChipAttempts);
        // Nothing goes on after the error: the modules stay quiet.
        QTest::qWait(300);
        QCOMPARE(run.driver.errors.size(), 1);
    }
};

QTEST_MAIN(TestFirmwareUpdate)
#include "tst_firmware_update.moc"
