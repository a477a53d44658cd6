#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVector>

#include "WatchModel.h"

// CRC-16 with polynomial 0x1021, start 0xFFFF, no reflection, no final XOR: the checksum the
// download agent and the connectivity chip verify.
quint16 firmwareCrc16(const QByteArray& data, quint16 crc = 0xFFFF);

// The watch's flash as the download agent sees it: an external NOR flash written in 4 KB sectors
// (a byte can be programmed once after its sector was erased) and the internal application flash,
// which the agent erases itself when an application header arrives.
class FlashModel
{
public:
    static constexpr quint32 SectorSize = 4096;
    static constexpr quint32 ExtFlashSize = WatchModel::ExtFlashSize;
    static constexpr quint32 AppFlashEnd = 0x100000;  // the application must end below 1 MB

    // Reasons a write is refused; the agent reports them as its error code.
    enum Result {
        Ok = 0,
        BadLength = 1,
        BadCrc = 2,
        NotErased = 3,
        OutOfRange = 4,
        NoTransaction = 5,
        AlreadyProgrammed = 6,
        Injected = 7,
        BadSize = 8,
        OutOfOrder = 9,
        NoHeader = 10,
    };

    Result eraseSector(quint32 address);
    void eraseChip();
    Result writeExt(quint32 address, const QByteArray& data);

    Result beginApp(quint32 size, quint16 crc);
    Result writeApp(quint32 address, const QByteArray& data);
    Result startApp(quint32 romStart);
    bool appVerified() const { return m_appVerified; }
    qint64 appBase() const { return m_appBase; }
    QByteArray app() const { return m_app; }

    // {"flash": {"0x<start>": base64 of each run of programmed bytes}, "erasedSectors": [sector start
    // addresses, ascending], "eraseLog": [every erase in order], "chipErases": n, "appFlash": {...}, ...}
    void dumpInto(QJsonObject& out) const;

    // Programmed bytes of the external flash, in runs keyed by start address (for tests and dumps).
    QMap<quint32, QByteArray> extRuns() const;
    // The whole content of a region as the flash holds it: from its start up to its last programmed
    // byte, 0xFF where nothing was programmed; empty when nothing in it was.
    QByteArray regionContent(const FlashRegion& region) const;
    // Programmed bytes that lie in none of the regions, in runs keyed by start address.
    QMap<quint32, QByteArray> strayRuns(const QVector<FlashRegion>& regions) const;
    // {"regions": {"<name>": base64, ..., "app": base64}, "strayFlash": {"0x<start>": base64}}
    void dumpRegionsInto(QJsonObject& out, const QVector<FlashRegion>& regions) const;

private:
    struct Sector {
        QByteArray data;          // SectorSize bytes, 0xFF where erased
        QByteArray programmed;    // SectorSize flags, 1 where a byte was written since the erase
    };
    Sector& freshSector(quint32 index);

    QMap<quint32, Sector> m_sectors;   // only sectors erased since start (or by a chip erase) are writable
    bool m_chipErased = false;
    QVector<quint32> m_eraseLog;
    int m_chipErases = 0;

    bool m_appHeader = false;
    bool m_appVerified = false;
    quint32 m_appSize = 0;
    quint16 m_appCrc = 0;
    qint64 m_appBase = -1;
    quint32 m_appRomStart = 0;
    QByteArray m_app;
};
