#include "TessorBrio2.h"

#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "Globals.h"
#include "Log.h"
#include "SafeZip.h"
#include "VolumeList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>

// The driver's traces run on every search tick; they stay off unless asked for
// (QT_LOGGING_RULES="quorva.diskmode.debug=true").
Q_LOGGING_CATEGORY(diskModeTrace, "quorva.diskmode", QtInfoMsg)

namespace {

void trace(const QString& text)
{
    qCDebug(diskModeTrace).noquote() << text;
}

constexpr quint32 kBrio2Capacity = 16646144; // 0xFE0000
// What the watch's disk could hold, and some.
constexpr qint64 kPackageSizeCap = 32LL * 1024 * 1024;

bool sameContent(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    while (!first.atEnd()) {
        const QByteArray chunk = first.read(64 * 1024);
        if (chunk.isEmpty() || second.read(chunk.size()) != chunk)
            return false;
    }
    return true;
}

} // namespace

TessorBrio2::TessorBrio2()
{
    deviceType = DeviceTessorBrio2;
    portName = QStringLiteral("USB_FLASH");
    modelCode = QStringLiteral("TessorBrio2");
    identificationPending = true;
    trace(QStringLiteral("TessorBrio2"));
}

TessorBrio2::~TessorBrio2()
{
    trace(QStringLiteral("~TessorBrio2"));
}

bool TessorBrio2::isBrio2(quint32 flashCapacity, const QByteArray& fileSystemType)
{
    trace(QStringLiteral("TessorBrio2::isBrio2: flashCapacity=%1 flasjType=\"%2\"")
              .arg(flashCapacity)
              .arg(QString::fromLatin1(fileSystemType)));
    return flashCapacity == kBrio2Capacity && fileSystemType == QByteArrayLiteral("FAT");
}

void TessorBrio2::setRootPath(const QString& root)
{
    trace(QStringLiteral("TessorBrio2::setRootPath: setRootPath=\"%1\"").arg(root));
    rootPath = root;
}

void TessorBrio2::upgradeFirmware()
{
    trace(QStringLiteral("TessorBrio2::upgradeFirmware"));
    Globals* globals = Globals::instance();
    if (globals->autoFirmwareCheck) {
        // The check after the program's own version check: nothing is asked of the user.
        globals->autoFirmwareCheck = false;
        Q_EMIT controllersCommunication(ControllersEnum::ControllerDevices, ActionsEnum::ActionRefreshDevices, nullptr);
        return;
    }
    if (QFileInfo::exists(globals->brio2FirmwareZipPath))
        QFile::remove(globals->brio2FirmwareZipPath);
    sendToViews(ActionsEnum::ActionAskBrio2Update);
}

void TessorBrio2::prepareFirmwareInfoThenStart()
{
    trace(QStringLiteral("TessorBrio2::prepareFirmwareInfoThenStart"));
    Globals* globals = Globals::instance();
    const QString package = globals->brio2FirmwareZipPath;
    if (!QFileInfo(package).isFile())
        return;

    // A fresh folder, so nothing of an earlier package is copied with this one.
    const QString unpacked = QDir(globals->workDir + QStringLiteral("/Brio2")).absolutePath();
    QDir(unpacked).removeRecursively();
    const Platform::ZipExtraction extraction =
        Platform::extractZipSafely(package, unpacked, kPackageSizeCap, globals->ownWorkFiles());
    if (!extraction.ok) {
        Log::error(QStringLiteral("The firmware package is refused: ") + extraction.error + QLatin1Char('.'));
        return;
    }

    const QString fota = rootPath + QStringLiteral("/FOTA");
    if (!QFileInfo(fota).isDir())
        QDir().mkdir(fota);
    if (!QFileInfo(fota).isDir()) {
        Log::error(QStringLiteral("The folder ") + fota + QStringLiteral(" cannot be made on the watch."));
        sendToViews(ActionsEnum::ActionUpgradeFailed);
        return;
    }
    if (!copyIntoFota(unpacked, fota)) {
        sendToViews(ActionsEnum::ActionUpgradeFailed);
        return;
    }
    sendToViews(ActionsEnum::ActionBrio2UpdateNotice);
}

bool TessorBrio2::copyIntoFota(const QString& unpacked, const QString& fota)
{
    // The watch takes its files side by side: two package files of one name cannot both go, and
    // FAT takes names that differ only in case for one. Hidden files (an archiver's leftovers)
    // are no part of the update and stay off the watch.
    struct PackageFile
    {
        QString name;
        QString path;
    };
    QMap<QString, PackageFile> byName; // by the name folded to one case
    QDirIterator it(unpacked, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        const QString key = name.toCaseFolded();
        if (byName.contains(key)) {
            const QString other = byName.value(key).name;
            const QString names = other == name ? name : other + QStringLiteral(" and ") + name;
            Log::error(QStringLiteral("The firmware package is refused: it holds two files named ") + names
                       + QLatin1Char('.'));
            return false;
        }
        byName.insert(key, {name, path});
    }
    if (byName.isEmpty()) {
        // Nothing to copy is no update: the notice would send the user to restart for nothing.
        Log::error(QStringLiteral("The firmware package is refused: it holds no file for the watch."));
        return false;
    }
    bool allCopied = true;
    for (const PackageFile& file : qAsConst(byName)) {
        const QString target = fota + QLatin1Char('/') + file.name;
        trace(QStringLiteral("\"%1\"").arg(target));
        if (QFileInfo::exists(target))
            QFile::remove(target);
        // Flushed before it is read back: until then the copy may live only in memory,
        // and the notice sends the user to unplug the watch.
        if (!QFile::copy(file.path, target) || !Platform::flushToDevice(target) || !sameContent(file.path, target)) {
            Log::error(QStringLiteral("Copying ") + file.name + QStringLiteral(" to the watch failed."));
            allCopied = false;
        }
    }
    if (allCopied && !Platform::flushToDevice(fota)) {
        Log::error(QStringLiteral("The folder ") + fota + QStringLiteral(" cannot be written to the watch."));
        return false;
    }
    return allCopied;
}

void TessorBrio2::createSysModController(const QSerialPortInfo&, bool)
{
    trace(QStringLiteral("TessorBrio2::createSysModController"));
    reportDeviceState(DeviceStateMassStorage, QString());
}

void TessorBrio2::handleMessage(int, int, QObject*)
{
    trace(QStringLiteral("TessorBrio2::handleMessage"));
}

void TessorBrio2::syncData()
{
    trace(QStringLiteral("TessorBrio2::syncData"));
}

void TessorBrio2::syncData(bool, int)
{
    trace(QStringLiteral("TessorBrio2::syncData"));
}

void TessorBrio2::syncDataFinal(bool)
{
    trace(QStringLiteral("TessorBrio2::syncDataFinal"));
}

void TessorBrio2::continueVelaUpload()
{
    trace(QStringLiteral("TessorBrio2::continueVelaUpload"));
}

void TessorBrio2::uploadActivity()
{
    trace(QStringLiteral("TessorBrio2::uploadActivity"));
}

void TessorBrio2::checkDeviceEnvironmentBeforeUpgrade()
{
    trace(QStringLiteral("TessorBrio2::checkDeviceEnvironmentBeforeUpgrade"));
}

void TessorBrio2::showSyncDataResult()
{
    trace(QStringLiteral("TessorBrio2::showSyncDataResult"));
}

void TessorBrio2::createEmptyDevice()
{
    trace(QStringLiteral("TessorBrio2::createEmptyDevice"));
}
