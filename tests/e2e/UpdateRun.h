#pragma once
// One serial watch ready for a firmware update through the whole program (see
// FirmwareSession): its package on the stand-in service, the emulator playing
// it with the given knobs, the controllers running and the watch found; and
// the checks of what the watch holds afterwards.

#include "ActionsEnum.h"
#include "BaseDevice.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "FirmwareImages.h"
#include "FirmwareSession.h"
#include "Globals.h"
#include "ModelTable.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QtTest>

inline QByteArray base64Field(const QJsonValue& value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

inline QByteArray resource(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QStringList logLines()
{
    return TestSupport::logLines(Globals::instance()->logFilePath);
}

// Small images that still take every path: several chip packets and a short
// last one, external-flash images over one sector, an odd application size.
inline FirmwareImages::Set smallSet()
{
    return FirmwareImages::Set::make(1001, 5000, 4100, 4999);
}

inline int requestCount(const QJsonObject& dump, const QString& key)
{
    return dump.value("counters").toObject().value("requests").toObject().value(key).toInt();
}

// One watch of a model ready for an update: its package on the service, the
// emulator playing it, the controllers running and the watch found.
struct UpdateRun
{
    FirmwareSession session;
    const ModelInfo* model = nullptr;
    FirmwareImages::Set images;
    QString newVersion;

    int requestsBefore = 0;
    int logMark = 0;
    // The emulator's options of start(), its knobs left out.
    QStringList watchArguments;

    // The log lines written since the update was asked for (the log file serves every test of a program).
    void markLog() { logMark = logLines().size(); }
    QStringList newLogLines() const { return logLines().mid(logMark); }

    bool start(const QString& modelCode, const QString& version, const QString& offered, const QStringList& faults,
               const FirmwareImages::Set& set, const QByteArray& package = QByteArray())
    {
        model = ModelTable::byModelCode(modelCode);
        images = set;
        newVersion = offered;
        if (!model || !session.startService())
            return false;
        requestsBefore = session.service->requests().size();
        session.service->putPackage(modelCode, offered, package.isEmpty() ? set.package(*model) : package);
        watchArguments = QStringList{"--identity", modelCode + "," + version + ",QA" + modelCode, "--reboot-ms", "50",
                                     "--version-after-update", offered};
        QStringList arguments = watchArguments;
        // Knobs of the emulator; an entry that is an option goes as it is, with its value.
        for (int i = 0; i < faults.size(); ++i) {
            if (faults.at(i).startsWith("--")) {
                arguments << faults.at(i) << faults.value(i + 1);
                ++i;
            } else
                arguments << "--fault" << faults.at(i);
        }
        return startWatch(arguments);
    }

    // The emulator with these options, the controllers running and the watch found.
    bool startWatch(const QStringList& arguments)
    {
        if (!session.startWatch(arguments))
            return false;
        session.startControllers();
        return session.findWatch();
    }

    // The same watch, without its knobs, started again on the path it was
    // unplugged from, with these options added (a --mode, say).
    bool plugBackIn(const QStringList& extra = QStringList())
    {
        return session.emulator.restartOnSamePath(watchArguments + extra);
    }

    // Devices 49, as the upgrade button sends it; the index of the first message it brought.
    int update()
    {
        markLog();
        const int from = session.views.size();
        session.ask(ActionsEnum::ActionUpgradeFirmware);
        return from;
    }

    // The update's end: views 50 (done), 84 (retries spent), 108 (failed), 98 (no package) or 107.
    int waitForEnd(int from, int timeoutMs = 90000)
    {
        using A = ActionsEnum;
        return session.waitForView({A::ActionFirmwareUpdateDone, A::ActionUpgradeRetriesExhausted,
                                    A::ActionUpgradeFailed, A::ActionDownloadFailed, A::ActionSyncBeforeUpgrade},
                                   from, timeoutMs);
    }
};

// What the watch holds after a complete update of `run`.
inline void verifyWatchHolds(UpdateRun& run, bool withFont)
{
    const QJsonObject state = run.session.dump();
    QCOMPARE(state.value("role").toString(), QStringLiteral("application"));
    const QJsonObject roles = state.value("roles").toObject();
    const QByteArray agent = resource(QString::fromLatin1(run.model->agentResource));
    QVERIFY(agent.size() > 20000);
    QCOMPARE(base64Field(roles.value("bootloader").toObject().value("ram")).left(agent.size()), agent);
    const QJsonObject agentRole = roles.value("agent").toObject();
    QCOMPARE(base64Field(agentRole.value("chipImage")), FirmwareImages::padded(run.images.chip));
    const QJsonObject regions = agentRole.value("regions").toObject();
    QCOMPARE(base64Field(regions.value("assets")), run.images.assets);
    QCOMPARE(base64Field(regions.value("app")), run.images.app);
    if (withFont)
        QCOMPARE(base64Field(regions.value("font")), run.images.font);
    else
        QVERIFY(base64Field(regions.value("font")).isEmpty());
    QVERIFY(agentRole.value("strayFlash").toObject().isEmpty());
    QVERIFY(agentRole.value("appVerified").toBool());
    // The identity after the reboot is the new version's.
    QCOMPARE(run.session.watch()->firmwareVersion, run.newVersion);
}

// Every progress report after `from` has the total; the last one is complete.
inline void verifyProgress(const UpdateRun& run, int from, int total)
{
    int last = -1;
    for (int i = from; i < run.session.views.size(); ++i) {
        const ViewMessage& m = run.session.views.at(i);
        if (m.action != ActionsEnum::ActionUpgradeProgress)
            continue;
        if (m.done > 0)
            QCOMPARE(m.total, total);
        QVERIFY(m.done <= total);
        last = i;
    }
    QVERIFY(last >= 0);
    QCOMPARE(run.session.views.at(last).done, total);
}

// What the check of the watch on a port asks: its identity, its bootloader's
// name (which an application hears as a request it does not know).
inline QStringList checkQuestions()
{
    return {"identity", "bl-info", "pcp:81"};
}

// No agent in the watch's RAM, no image in its flash.
inline void verifyNoFirmwareWritten(const QJsonObject& state)
{
    const QJsonObject roles = state.value("roles").toObject();
    QVERIFY(base64Field(roles.value("bootloader").toObject().value("ram")).isEmpty());
    QVERIFY(base64Field(roles.value("agent").toObject().value("chipImage")).isEmpty());
    const QJsonObject regions = roles.value("agent").toObject().value("regions").toObject();
    for (const QString& region : regions.keys())
        QVERIFY2(base64Field(regions.value(region)).isEmpty(), qPrintable(region));
}

// A watch another's update met: asked only these, and given nothing.
inline void verifyGotNothing(const QJsonObject& state, const QStringList& asked = checkQuestions())
{
    // An empty dump (it failed) would show nothing asked and nothing written.
    QVERIFY2(!state.isEmpty(), "the watch emulator's dump is empty");
    const QJsonObject requests = state.value("counters").toObject().value("requests").toObject();
    for (const QString& key : requests.keys())
        QVERIFY2(asked.contains(key), qPrintable(key));
    QVERIFY(requestCount(state, "bl-info") <= 1);
    verifyNoFirmwareWritten(state);
}

// The update ended at message `end` because the watch on its port could not
// be shown to be its own: views 108 then 89, the Error line naming what answered.
inline void verifyEndedForAnother(const UpdateRun& run, int end, const QString& answered)
{
    QCOMPARE(run.session.views.at(end).action, ActionsEnum::ActionUpgradeFailed);
    QCOMPARE(run.session.views.value(end + 1).action, ActionsEnum::ActionEnableAllComponents);
    const QString log = run.newLogLines().join('\n');
    QVERIFY2(log.contains("[Error]")
                 && log.contains("The watch on the serial port(" + run.session.portPath()
                                 + ") cannot be shown to be the one being updated (" + answered
                                 + "); the update ends."),
             qPrintable(log));
}

// The windows take the search up again: the watch of these emulator options
// is met afresh on the update's port (filed, or recorded in its bootloader).
inline void verifyMetAfresh(UpdateRun& run, const QStringList& options)
{
    const QString port = run.session.portPath();
    Globals::instance()->deviceSearchTimer->start();
    const bool inBootloader = options.contains("bootloader");
    const QString serial = options.value(options.indexOf("--identity") + 1).section(',', 2);
    QVERIFY2(FirmwareSession::waitUntil(
                 [&] {
                     if (inBootloader)
                         return run.session.devices->bootloaderDeviceCount() == 1
                             && run.session.devices->firstBootloaderDevice()->portName == port;
                     const BaseDevice* filed = run.session.watch();
                     return filed && filed->serialNumber == serial && filed->portName == port;
                 },
                 30000),
             qPrintable(run.newLogLines().join('\n')));
    Globals::instance()->deviceSearchTimer->stop();
}
