/*
 * Replays recorded files from the upload-activities folder as answers to CUP data requests,
 * forwarding each answer as a CUP data indication to the module's target. Byte 1 of a request
 * picks the job: list activities, count daily data, open the next activity or daily file, or read
 * the next record of the open file. Listing and counting fill fileList, which the open requests
 * then consume from the front, one file each. Records of streamed kinds are followed by the next
 * one through a one-shot 1 ms timer and pendingRequest, and fileGeneration lets nested handling
 * tell whether the current file was replaced meanwhile.
 */
#include "SysModLocalFile.h"

#include "ByteOrder.h"
#include "ErrorCodes.h"
#include "EventArgs.h"
#include "Globals.h"
#include "Log.h"
#include "MessageEnum.h"
#include "RecordLengths.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <memory>

using namespace ByteOrder;
using namespace ErrorCodes;

namespace {

QByteArray u32Bytes(quint32 value)
{
    QByteArray out;
    appendU32(out, value);
    return out;
}

// Counts are kept in 64 bits; a reply carries 32, so a larger sum reads as the largest.
quint32 clampedCount(qint64 count)
{
    // Negative sums read as 0; for example 5,000,000,000 becomes 0xFFFFFFFF.
    return static_cast<quint32>(qBound<qint64>(0, count, 0xFFFFFFFF));
}

// The bytes of a bare first record after its IEI: the 0xFF, the type and the data.
int bareFirstRest(quint8 iei)
{
    // The activity header (0x31) takes its length from type 0x06, every other IEI from type 0x07.
    return 2 + RecordLengths::of(iei, iei == 0x31 ? 0x06 : 0x07);
}

bool isStreamedIei(quint8 iei)
{
    // Records of these IEIs, other than their count records (type 0x07), are followed by the next
    // record without a new request.
    return iei == 0x35 || iei == 0x3D || iei == 0x46;
}

} // namespace

SysModLocalFile::SysModLocalFile(QString prefix)
    : SysModBase(nullptr)
    , prefix(std::move(prefix))
{
    // One-shot and 1 ms: the next streamed record goes out from the event loop, not nested inside
    // the answer just sent.
    delayTimer.setSingleShot(true);
    delayTimer.setInterval(1);
    connect(&delayTimer, &QTimer::timeout, this, &SysModLocalFile::_processDelayResponse);
}

SysModLocalFile::~SysModLocalFile()
{
    // Stopped first so no queued read runs against a file being freed.
    delayTimer.stop();
    closeCurrentFile();
    delete currentFile;
}

QByteArray SysModLocalFile::makeReplyFrame(const QByteArray& data)
{
    QByteArray out;
    // Builds 0x11 0x18, a length byte, then the data, the same full-frame shape the readers below
    // parse.
    out.append('\x11');
    out.append('\x18');
    out.append(static_cast<char>(data.size() & 0xFF));
    out += data;
    return out;
}

QByteArray SysModLocalFile::countReply(quint8 iei, quint32 count)
{
    // Frame length 7: IEI, 0xFF, type 0x07 and the four count bytes.
    QByteArray out("\x11\x18\x07", 3);
    out.append(static_cast<char>(iei));
    out.append('\xFF');
    out.append('\x07');
    out += u32Bytes(count);
    return out;
}

void SysModLocalFile::transferCupFormat(QByteArray data, int)
{
    // The indication lives only for the transferData call; the second argument is ignored, and the
    // member target is used, not a caller's.
    auto indication = std::make_unique<EventArgsCupDataInd>();
    indication->payload = data;
    transferData(target, MessageEnum::MsgCupDataInd, indication.get());
}

void SysModLocalFile::handleEvent(int target, int message, QObject* args)
{
    if (message != MessageEnum::MsgCupDataReq)
        return;
    auto* request = qobject_cast<EventArgsCupDataReq*>(args);
    if (!request) {
        Log::error(QStringLiteral("Replay module: request of an unexpected kind."));
        return;
    }
    handleRequest(target, message, request->payload);
}

void SysModLocalFile::handleRequest(int target, int message, const QByteArray& payload)
{
    // A missing or zero request byte cannot select any job.
    if (payload.size() < 2 || byteAt(payload, 1) == 0) {
        Log::error(QStringLiteral("Parsing data from files failed."));
        return;
    }
    switch (byteAt(payload, 1)) {
    case 0x30:
        listActivities();
        break;
    case 0x32:
        openNextActivity(target, message, payload);
        break;
    case 0x43:
        countDailyData();
        break;
    case 0x45:
        continueDailyData(target, message, payload);
        break;
    case 0x4B:
        // Answered at once with a fixed frame, without touching any file.
        transferCupFormat(QByteArray("\x11\x18\x02\x4C\xFF", 5), 0);
        break;
    case 0x4D:
        transferCupFormat(QByteArray("\x11\x18\x02\x4E\xFF", 5), 0);
        break;
    default:
        // Any other request byte reads on in the file already open.
        readNextRecord(target, message, payload);
        break;
    }
}

QStringList SysModLocalFile::findFiles(const QString& namePrefix) const
{
    const QDir dir(Globals::instance()->uploadActivitiesDirPath);
    QStringList names;
    // Files only: a folder named like a recording has no records to answer.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& entry : entries) {
        if (entry.startsWith(namePrefix, Qt::CaseInsensitive))
            names.append(entry);
    }
    // Names equal apart from case keep their listing order.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

void SysModLocalFile::openFile(const QString& name)
{
    closeCurrentFile();
    delete currentFile;
    currentFile = new QFile(QDir(Globals::instance()->uploadActivitiesDirPath).filePath(name));
    // A failed open is not reported here: readBytes then returns nothing and the caller's parse
    // check fails.
    currentFile->open(QIODevice::ReadOnly);
    // Lets callers that sent an answer see whether nested handling opened another file meanwhile.
    ++fileGeneration;
}

void SysModLocalFile::closeCurrentFile()
{
    if (currentFile)
        currentFile->close();
}

QByteArray SysModLocalFile::readBytes(int n)
{
    if (!currentFile || !currentFile->isOpen() || n <= 0)
        return QByteArray();
    // May return fewer than n bytes at the end of the file.
    return currentFile->read(n);
}

void SysModLocalFile::parsingError()
{
    closeCurrentFile();
    errorMessage(ErrRcpDataInconsistent, QStringLiteral("File parsing error."));
}

// Steps past the first record of the current file (the header or the count),
// full or bare. False when it is neither.
bool SysModLocalFile::skipFirstRecord(quint8 bareIei, int bareRest)
{
    const QByteArray first = readBytes(1);
    if (first.size() == 1 && byteAt(first, 0) == 0x11) {
        const QByteArray head = readBytes(2);
        if (head.size() < 2 || byteAt(head, 0) != 0x18)
            return false;
        // The skipped bytes are not checked for count; a short file shows up on the next read.
        readBytes(byteAt(head, 1));
        return true;
    }
    if (first.size() == 1 && byteAt(first, 0) == bareIei) {
        readBytes(bareRest);
        return true;
    }
    return false;
}

void SysModLocalFile::listActivities()
{
    quint32 count = 0;
    if (QDir(Globals::instance()->uploadActivitiesDirPath).exists()) {
        // fileList keeps every name so that later open-activity requests can take them in order.
        fileList = findFiles(prefix);
        count = static_cast<quint32>(fileList.size());
        // Loops over a copy, so changes to fileList while records are forwarded do not disturb it.
        const QStringList names = fileList;
        for (const QString& name : names) {
            openFile(name);
            const QByteArray first = readBytes(1);
            if (first.size() == 1 && byteAt(first, 0) == 0x11) {
                const QByteArray head = readBytes(2);
                if (head.size() < 2 || byteAt(head, 0) != 0x18) {
                    parsingError();
                    return;
                }
                const QByteArray record = first + head + readBytes(byteAt(head, 1));
                closeCurrentFile();
                transferCupFormat(record, 0);
            } else if (first.size() == 1 && byteAt(first, 0) == 0x31) {
                // A bare header is wrapped into a full frame so every listed header reaches the
                // target in one shape.
                const QByteArray record = first + readBytes(bareFirstRest(0x31));
                closeCurrentFile();
                transferCupFormat(makeReplyFrame(record), 0);
            } else {
                parsingError();
                return;
            }
        }
    }
    // Sent after all the headers and counts the files found, 0 when the folder is absent.
    transferCupFormat(countReply(0x31, count), 0);
}

void SysModLocalFile::countDailyData()
{
    // Resets the running record count used later by the daily-data replay.
    recordCount = 0;
    qint64 total = 0;
    if (QDir(Globals::instance()->uploadActivitiesDirPath).exists()) {
        fileList = findFiles(QStringLiteral("Daily_Data_") + prefix);
        const QStringList names = fileList;
        for (const QString& name : names) {
            openFile(name);
            const QByteArray first = readBytes(1);
            if (first.size() == 1 && byteAt(first, 0) == 0x11) {
                const QByteArray head = readBytes(2);
                if (head.size() < 2 || byteAt(head, 0) != 0x18) {
                    parsingError(); // reported, and the count goes on with the next file
                    continue;
                }
                const QByteArray record = first + head + readBytes(byteAt(head, 1));
                // In a full frame the count sits after 0x11 0x18, the length, the IEI, 0xFF and
                // the type, hence offset 6; only a 0x44 record adds to it.
                if (byteAt(record, 3) == 0x44)
                    total += u32At(record, 6);
            } else if (first.size() == 1 && byteAt(first, 0) == 0x44) {
                const QByteArray record = first + readBytes(bareFirstRest(0x44));
                // Bare, the count follows IEI, 0xFF and type, at offset 3.
                total += u32At(record, 3);
            } else {
                parsingError();
                return;
            }
            closeCurrentFile();
        }
    }
    transferCupFormat(countReply(0x44, clampedCount(total)), 0);
}

bool SysModLocalFile::openNextFile(int firstIei, int firstLength)
{
    // The next recorded file, past the record that opened it.
    if (fileList.isEmpty())
        return false;
    // takeFirst means each listed file is replayed at most once.
    openFile(fileList.takeFirst());
    return skipFirstRecord(firstIei, firstLength);
}

void SysModLocalFile::openNextActivity(int target, int message, const QByteArray& payload)
{
    // Always moves on to the next file, whether or not one is still open, then answers with its
    // first record after the header.
    if (!openNextFile(0x31, bareFirstRest(0x31))) {
        parsingError();
        return;
    }
    readNextRecord(target, message, payload);
}

void SysModLocalFile::continueDailyData(int target, int message, const QByteArray& payload)
{
    // Daily data continues in the open file; the next file is opened only once the current one has
    // been closed.
    const bool open = currentFile && currentFile->isOpen();
    if (!open && !openNextFile(0x44, bareFirstRest(0x44))) {
        parsingError();
        return;
    }
    readNextRecord(target, message, payload);
}

void SysModLocalFile::readNextRecord(int target, int message, const QByteArray& payload)
{
    const QByteArray first = readBytes(1);
    if (first.isEmpty()) {
        parsingError();
        return;
    }
    quint8 iei = 0;
    quint8 type = 0;
    QByteArray answer;

    if (byteAt(first, 0) == 0x11) {
        const QByteArray head = readBytes(2);
        if (head.size() < 2 || byteAt(head, 0) != 0x18) {
            parsingError();
            return;
        }
        answer = first + head + readBytes(byteAt(head, 1));
        iei = byteAt(answer, 3);
        type = byteAt(answer, 5);
        if (iei == 0x46 && type == 0x07) {
            // The stored count of a full end record is added; in the bare case below it is
            // skipped.
            recordCount += u32At(answer, 6);
            endOfDailyFile(target, message, payload);
            return;
        }
    } else {
        const QByteArray record = first + readBytes(2);
        iei = byteAt(record, 0);
        type = byteAt(record, 2);
        // Bare records are as long as the parser reads them: one table for both.
        const int length = RecordLengths::of(iei, type);
        int dataBytes = -1;
        if (iei == 0x37 && type == 0x07) {
            recordCount = 0;
            // The stored value is divided by three; a stored 30 is answered as 10.
            answer = countReply(0x37, u32At(readBytes(4), 0) / 3);
        } else if (iei == 0x3D && type == 0x07) {
            readBytes(4); // the stored count is not used
            answer = countReply(0x3D, clampedCount(recordCount));
        } else if (iei == 0x46 && type == 0x07) {
            readBytes(4);
            endOfDailyFile(target, message, payload);
            return;
        } else if (length >= 0 && (iei == 0x33 || iei == 0x35 || iei == 0x3D || iei == 0x46)) {
            if (iei == 0x3D || iei == 0x46)
                ++recordCount;
            dataBytes = length;
        }
        if (dataBytes >= 0)
            answer = makeReplyFrame(record + readBytes(dataBytes));
        // An unknown bare record leaves no answer and ends the replay with a parsing error.
        if (answer.isEmpty()) {
            parsingError();
            return;
        }
    }

    // The answer may make the driver send its next request at once (the
    // handling nests), so note which file this record came from first.
    const quint64 generation = fileGeneration;
    transferCupFormat(answer, 0);
    if (isStreamedIei(iei) && type != 0x07) {
        // Keeps the request so the timer can read the next record as if it had been asked for
        // again.
        pendingRequest = PendingRequest{target, message, payload};
        delayTimer.start();
    } else if (iei == 0x3D && type == 0x07) {
        // Closing only when no other file was opened during the answer avoids shutting a file that
        // nested handling just started.
        if (generation == fileGeneration)
            closeCurrentFile(); // the activity is complete
    }
}

void SysModLocalFile::endOfDailyFile(int target, int message, const QByteArray& payload)
{
    // With no files left, the total of counted records becomes the final 0x46 count reply.
    if (fileList.isEmpty()) {
        const quint64 generation = fileGeneration;
        transferCupFormat(countReply(0x46, clampedCount(recordCount)), 0);
        if (generation == fileGeneration)
            closeCurrentFile();
        return;
    }
    closeCurrentFile();
    pendingRequest = PendingRequest{target, message, payload};
    // Dispatches the same request again; for a continue-daily-data request (0x45) the closed file
    // makes it open the next one.
    handleRequest(target, message, payload);
}

void SysModLocalFile::_processDelayResponse()
{
    // Copied first, as reading the next record may store a new pending request.
    const PendingRequest request = pendingRequest;
    readNextRecord(request.target, request.message, request.payload);
}
