#pragma once
// The user's update of a disk-mode watch through the whole program, on a
// volume the test names or one the system has mounted.

#include "UpdateRun.h"
#include "ZipBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

namespace DiskModeUpdate {

using A = ActionsEnum;

inline QMap<QString, QByteArray> filesIn(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files.insert(QDir(folder).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return files;
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The user's own update of the disk-mode watch at volumeRoot, named in
// QUORVA_EXTRA_VOLUMES or found as mounted; copyFails puts a folder where a file goes.
inline void updateDiskModeWatch(const QString& volumeRoot, bool named, bool copyFails)
{
    const QString fota = volumeRoot + "/FOTA";
    // An older copy on the watch is replaced; a folder in the way makes the copy fail.
    QVERIFY(writeFile(fota + "/app.bin", "an older image"));
    if (copyFails)
        QVERIFY(QDir().mkpath(fota + "/assets.bin"));
    // What an earlier package left in the unpack folder is never copied.
    const QString unpackFolder = Globals::instance()->workDir + "/Brio2";
    QVERIFY(writeFile(unpackFolder + "/stale.bin", "left from before"));

    const QByteArray app = FirmwareImages::bytes(70001, 7);
    const QByteArray assets = FirmwareImages::bytes(30000, 8);
    const QByteArray config = "model=brio2\n";
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorva-brio2-XXXXXX"));
    QVERIFY(ZipBuilder::write(dir.filePath("fw.zip"),
                              {{"app.bin", app}, {"images/", {}}, {"images/assets.bin", assets}, {"conf/fota.cfg", config}}));
    QFile zip(dir.filePath("fw.zip"));
    QVERIFY(zip.open(QIODevice::ReadOnly));

    FirmwareSession session;
    QVERIFY(session.startService());
    session.service->putPackage("tessorBrio2", "00.00.02", zip.readAll());
    if (named)
        qputenv("QUORVA_EXTRA_VOLUMES", volumeRoot.toLocal8Bit());
    session.startControllers();
    const bool found = session.findWatch(10000);
    qunsetenv("QUORVA_EXTRA_VOLUMES");
    QVERIFY(found);
    QCOMPARE(session.watch()->deviceType, int(BaseDevice::DeviceTessorBrio2));

    // The user's own update request (not the check that follows the program's version check).
    Globals::instance()->autoFirmwareCheck = false;
    const int from = session.views.size();
    const int logBefore = logLines().size();
    session.ask(A::ActionUpgradeFirmware);
    const int end =
        session.waitForView({A::ActionBrio2UpdateNotice, A::ActionUpgradeFailed, A::ActionDownloadFailed}, from);
    QVERIFY(end >= 0);
    QCOMPARE(session.views.value(end + 1).action, A::ActionEnableAllComponents);
    QCOMPARE(session.count(A::ActionAskBrio2Update), 1);
    const QMap<QString, QByteArray> onWatch = filesIn(fota);
    if (copyFails) {
        // Never reported as done.
        QCOMPARE(session.views.at(end).action, A::ActionUpgradeFailed);
        QCOMPARE(session.count(A::ActionBrio2UpdateNotice), 0);
        QVERIFY(logLines().mid(logBefore).join('\n').contains("Copying assets.bin to the watch failed."));
    } else {
        QCOMPARE(session.views.at(end).action, A::ActionBrio2UpdateNotice);
        const QMap<QString, QByteArray> expected{{"app.bin", app}, {"assets.bin", assets}, {"fota.cfg", config}};
        QCOMPARE(onWatch, expected);
    }
    QVERIFY(!onWatch.contains("stale.bin"));
}

} // namespace DiskModeUpdate
