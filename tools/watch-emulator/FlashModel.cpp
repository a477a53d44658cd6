/*
 * Models the watch's external NOR flash as a map of 4 KB sectors, each holding its bytes and a
 * per-byte programmed flag, plus the application image that arrives separately. A sector enters
 * the map only when eraseSector creates it, or after eraseChip, when writeExt creates missing
 * sectors on demand as erased. The application path is beginApp, then writeApp blocks in address
 * order, then startApp, which checks size, CRC and base. extRuns turns the sector map into runs of
 * consecutive programmed bytes, and regionContent, strayRuns and both dump methods build on it.
 */
#include "FlashModel.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

// Processes each byte high bit first: the byte is XORed into the top half of crc, then eight
// shifts each XOR in the polynomial when the top bit falls out. An empty array returns crc
// unchanged, so an image can be checksummed in pieces by passing the previous result back in.
quint16 firmwareCrc16(const QByteArray& data, quint16 crc)
{
    for (const char c : data) {
        crc ^= static_cast<quint16>(static_cast<quint8>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    return crc;
}

// Formats a dump key: 0x200000 becomes "0x200000" and 0xabc becomes "0xABC".
static QString hexKey(quint32 address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper();
}

// Inserts or overwrites the sector at index with every byte 0xFF and every flag cleared; serves
// both an explicit erase and a sector that a chip erase left erased.
FlashModel::Sector& FlashModel::freshSector(quint32 index)
{
    Sector& s = m_sectors[index];
    s.data = QByteArray(SectorSize, char(0xFF));
    s.programmed = QByteArray(SectorSize, char(0));
    return s;
}

FlashModel::Result FlashModel::eraseSector(quint32 address)
{
    // Only sector-aligned addresses inside the flash are accepted: 0x1000 erases sector 1, while
    // 0x1001 is refused.
    if (address % SectorSize != 0 || address >= ExtFlashSize)
        return OutOfRange;
    freshSector(address / SectorSize);
    // The log keeps repeats and order; dumpInto derives the sorted distinct list from it.
    m_eraseLog.append(address);
    return Ok;
}

void FlashModel::eraseChip()
{
    // Dropping every sector makes the whole flash read as erased, and with m_chipErased set,
    // writeExt treats an absent sector as writable instead of NotErased. A chip erase is counted
    // but adds nothing to the erase log.
    m_sectors.clear();
    m_chipErased = true;
    ++m_chipErases;
}

FlashModel::Result FlashModel::writeExt(quint32 address, const QByteArray& data)
{
    // Computed in 64 bits, so an address near 0xFFFFFFFF plus the block length cannot wrap below
    // ExtFlashSize.
    const quint64 end = quint64(address) + quint64(data.size());
    if (data.isEmpty() || end > ExtFlashSize)
        return OutOfRange;
    // Check everything first: a refused block leaves the flash as it was.
    for (quint64 a = address; a < end; ++a) {
        const quint32 index = quint32(a / SectorSize);
        const auto it = m_sectors.constFind(index);
        if (it == m_sectors.constEnd()) {
            // Without a chip erase, a sector absent from the map was never erased and cannot take
            // data.
            if (!m_chipErased)
                return NotErased;
            continue;
        }
        // A byte may be programmed once per erase; writing it again, even with the same value, is
        // refused.
        if (it->programmed.at(int(a % SectorSize)))
            return AlreadyProgrammed;
    }
    for (quint64 a = address; a < end; ++a) {
        const quint32 index = quint32(a / SectorSize);
        // Reached only after a chip erase, since the first pass otherwise refused absent sectors.
        if (!m_sectors.contains(index))
            freshSector(index);
        Sector& s = m_sectors[index];
        const int offset = int(a % SectorSize);
        s.data[offset] = data.at(int(a - address));
        s.programmed[offset] = 1;
    }
    return Ok;
}

FlashModel::Result FlashModel::beginApp(quint32 size, quint16 crc)
{
    // Each header discards the previous image and verification first, so a refused header leaves
    // no header in force and later writeApp calls get NoHeader.
    m_appHeader = false;
    m_appVerified = false;
    m_app.clear();
    m_appBase = -1;
    if (size == 0 || size > AppFlashEnd)
        return BadSize;
    m_appHeader = true;
    m_appSize = size;
    m_appCrc = crc;
    return Ok;
}

FlashModel::Result FlashModel::writeApp(quint32 address, const QByteArray& data)
{
    if (!m_appHeader)
        return NoHeader;
    if (m_appBase < 0) {
        // The first block fixes where the image lies, which is where every model's application
        // starts; the rest must follow it without gaps.
        if (address != WatchModel::AppAddress || quint64(address) + m_appSize > AppFlashEnd)
            return OutOfRange;
        m_appBase = address;
    }
    // Blocks must be contiguous: with base 0x8000 and 464 bytes held, the next block must start at
    // 0x81D0.
    if (quint64(address) != quint64(m_appBase) + quint64(m_app.size()))
        return OutOfOrder;
    // The image may not grow past the announced size; a short final block is accepted.
    if (quint64(m_app.size()) + quint64(data.size()) > m_appSize)
        return BadSize;
    m_app.append(data);
    return Ok;
}

FlashModel::Result FlashModel::startApp(quint32 romStart)
{
    if (!m_appHeader)
        return NoHeader;
    // Checks run in order: complete size, CRC over the received bytes, then the caller's start
    // address equal to where the image was written.
    if (quint32(m_app.size()) != m_appSize)
        return BadSize;
    if (firmwareCrc16(m_app) != m_appCrc)
        return BadCrc;
    if (m_appBase != qint64(romStart))
        return OutOfRange;
    m_appVerified = true;
    m_appRomStart = romStart;
    return Ok;
}

// Walks sectors in ascending index order, which QMap keeps, and each byte within them. A run grows
// while bytes are programmed and consecutive, so it can cross a sector boundary: bytes programmed
// at 0xFFE to 0x1001 come out as one four-byte run keyed 0xFFE.
QMap<quint32, QByteArray> FlashModel::extRuns() const
{
    QMap<quint32, QByteArray> runs;
    QByteArray current;
    quint64 runStart = 0;
    quint64 next = 0;
    // Stores the run being built, if any, and starts afresh.
    const auto flush = [&] {
        if (!current.isEmpty())
            runs.insert(quint32(runStart), current);
        current.clear();
    };
    for (auto it = m_sectors.constBegin(); it != m_sectors.constEnd(); ++it) {
        const quint64 base = quint64(it.key()) * SectorSize;
        for (int i = 0; i < int(SectorSize); ++i) {
            const quint64 a = base + quint64(i);
            if (!it->programmed.at(i)) {
                flush();
                continue;
            }
            if (current.isEmpty() || a != next) {
                flush();
                runStart = a;
            }
            current.append(it->data.at(i));
            next = a + 1;
        }
    }
    flush();
    return runs;
}

// The first pass finds the end of the last programmed byte in the region, clamped to region.end;
// the second copies programmed bytes into a 0xFF-filled buffer of that length. Runs of 4 bytes at
// 0x200000 and 2 at 0x200010 give 18 bytes, with 0xFF at offsets 4 to 15.
QByteArray FlashModel::regionContent(const FlashRegion& region) const
{
    const QMap<quint32, QByteArray> runs = extRuns();
    quint64 last = region.start;
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it) {
        const quint64 end = qMin<quint64>(quint64(it.key()) + quint64(it.value().size()), region.end);
        if (end > region.start && it.key() < region.end)
            last = qMax(last, end);
    }
    // When nothing in the region is programmed, last equals region.start and the result is empty.
    QByteArray content(int(last - region.start), char(0xFF));
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it) {
        for (int i = 0; i < it.value().size(); ++i) {
            const quint64 a = quint64(it.key()) + quint64(i);
            if (a >= region.start && a < last)
                content[int(a - region.start)] = it.value().at(i);
        }
    }
    return content;
}

// Splits each run into its stretches outside every region, each keyed by the address where it
// starts.
QMap<quint32, QByteArray> FlashModel::strayRuns(const QVector<FlashRegion>& regions) const
{
    const auto inRegion = [&regions](quint64 a) {
        for (const FlashRegion& r : regions) {
            if (a >= r.start && a < r.end)
                return true;
        }
        return false;
    };
    QMap<quint32, QByteArray> stray;
    const QMap<quint32, QByteArray> runs = extRuns();
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it) {
        qint64 start = -1;
        // Going one past the run's end treats that position as inside, so a stray stretch reaching
        // the run's end is still emitted.
        for (int i = 0; i <= it.value().size(); ++i) {
            const quint64 a = quint64(it.key()) + quint64(i);
            const bool outside = i < it.value().size() && !inRegion(a);
            if (outside && start < 0)
                start = i;
            if (!outside && start >= 0) {
                stray.insert(quint32(it.key() + quint32(start)), it.value().mid(int(start), i - int(start)));
                start = -1;
            }
        }
    }
    return stray;
}

void FlashModel::dumpRegionsInto(QJsonObject& out, const QVector<FlashRegion>& regions) const
{
    QJsonObject content;
    for (const FlashRegion& r : regions)
        content.insert(r.name, QString::fromLatin1(regionContent(r).toBase64()));
    // The image is written under "app" only once a block was accepted; before that it is empty.
    content.insert(QStringLiteral("app"), QString::fromLatin1((m_appBase >= 0 ? m_app : QByteArray()).toBase64()));
    out.insert(QStringLiteral("regions"), content);
    QJsonObject stray;
    const QMap<quint32, QByteArray> runs = strayRuns(regions);
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it)
        stray.insert(hexKey(it.key()), QString::fromLatin1(it.value().toBase64()));
    out.insert(QStringLiteral("strayFlash"), stray);
}

void FlashModel::dumpInto(QJsonObject& out) const
{
    QJsonObject flash;
    const QMap<quint32, QByteArray> runs = extRuns();
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it)
        flash.insert(hexKey(it.key()), QString::fromLatin1(it.value().toBase64()));
    out.insert(QStringLiteral("flash"), flash);

    // A set removes repeated erases and the result is sorted ascending for erasedSectors, while
    // eraseLog keeps every erase in order.
    QSet<quint32> unique(m_eraseLog.cbegin(), m_eraseLog.cend());
    QList<quint32> sorted = unique.values();
    std::sort(sorted.begin(), sorted.end());
    QJsonArray erased;
    for (quint32 a : sorted)
        erased.append(double(a));
    out.insert(QStringLiteral("erasedSectors"), erased);
    QJsonArray log;
    for (quint32 a : m_eraseLog)
        log.append(double(a));
    out.insert(QStringLiteral("eraseLog"), log);
    out.insert(QStringLiteral("chipErases"), m_chipErases);

    QJsonObject app;
    if (m_appBase >= 0)
        app.insert(hexKey(quint32(m_appBase)), QString::fromLatin1(m_app.toBase64()));
    out.insert(QStringLiteral("appFlash"), app);
    out.insert(QStringLiteral("appVerified"), m_appVerified);
    // Announced size and CRC appear only while a header is in force, appRomStart only after
    // startApp succeeded.
    if (m_appHeader) {
        out.insert(QStringLiteral("appAnnouncedSize"), double(m_appSize));
        out.insert(QStringLiteral("appAnnouncedCrc"), int(m_appCrc));
    }
    if (m_appVerified)
        out.insert(QStringLiteral("appRomStart"), double(m_appRomStart));
}
