/*
 * Rebuilds what one sync should have produced from the emulator's traced replies. The constructor
 * walks the trace once and keeps only data-protocol replies from the watch. It files activity list
 * entries by start time and hands each later summary, lap, log and point reply to an activity.
 * Daily and sleep replies go to their own log and arrays. The record decoders are picked by type
 * byte. The two upload methods then pass the collected parts through the program's own record
 * assembly, giving the records a test compares against what was posted.
 */
#pragma once
// What a sync should have produced, worked out from the replies the emulator
// sent (its --trace-out): the raw log of every activity and of the daily read,
// byte for byte, and the upload records built from the decoded replies. The
// decoders are picked by record type from the data protocol's tables.

#include "ActivityRecords.h"
#include "DailyRecords.h"
#include "DriverSession.h"
#include "SysModRcp.h"

#include <QMap>

struct SyncOracle
{
    QList<qint32> order;                   // start times in list order
    QMap<qint32, QByteArray> activityLogs; // start time -> raw log
    QByteArray dailyLog;
    // Each activity's list header, summary, multisport flag, laps and points, keyed like
    // activityLogs.
    QMap<qint32, ActivityRecords::ActivityParts> parts;
    QJsonArray daily;
    QJsonArray sleep;

    // Fixed header positions: IEI at byte 3, record type at byte 5, and a little-endian start time
    // in bytes 6 to 9. A payload too short for a field gives 0.
    static quint8 iei(const QByteArray& p) { return p.size() > 3 ? quint8(p.at(3)) : 0; }
    static quint8 type(const QByteArray& p) { return p.size() > 5 ? quint8(p.at(5)) : 0; }
    static qint32 time(const QByteArray& p)
    {
        const auto b = [&](int i) { return quint32(quint8(p.at(i))); };
        // Bytes 0x10 0x27 0x00 0x00 at 6 to 9 give 0x2710, that is 10000.
        return p.size() >= 10 ? qint32(b(6) | b(7) << 8 | b(8) << 16 | b(9) << 24) : 0;
    }

    // Reads the replies of one whole sync (those of the data protocol; 0x11 0x18 payloads).
    explicit SyncOracle(const QList<TracedPayload>& trace)
    {
        SysModRcp rcp;
        int summaries = 0;
        qint32 current = 0;
        for (const TracedPayload& t : trace) {
            const QByteArray& p = t.payload;
            // Skips what the program sent and anything not starting with 0x11 0x18 or too short to
            // carry a type byte.
            if (t.fromProgram || p.size() < 6 || quint8(p.at(0)) != 0x11 || quint8(p.at(1)) != 0x18)
                continue;
            // The record is the payload after the six header bytes. The logs keep whole payloads,
            // headers included.
            const QByteArray record = p.mid(6);
            switch (iei(p)) {
            case 0x31:
                if (type(p) == 0x06) {
                    const qint32 start = time(p);
                    order.append(start);
                    activityLogs[start] = p;
                    parts[start].listEntry = SysModRcp::buildActivityHeader(p);
                }
                break;
            case 0x33:
                // Summaries are matched to list entries by position: the nth summary belongs to
                // the nth listed start time. The laps, logs and points that follow go to that
                // activity until the next summary. An extra summary falls on start time 0.
                current = order.value(summaries++);
                activityLogs[current] += p;
                parts[current].summary = decodeSummary(rcp, type(p), record, &parts[current].multisport);
                break;
            case 0x35:
                activityLogs[current] += p;
                // Type 0x07 replies are logged but not decoded, for laps and points alike.
                if (type(p) != 0x07)
                    parts[current].laps.append(decodeLap(rcp, type(p), record));
                break;
            case 0x37:
                activityLogs[current] += p;
                break;
            case 0x3D:
                activityLogs[current] += p;
                if (type(p) != 0x07)
                    parts[current].points.append(decodePoint(rcp, type(p), record));
                break;
            case 0x44:
                dailyLog += p;
                break;
            case 0x46:
                dailyLog += p;
                // Type 0x03 is a sleep record and 0x04 a daily record; other types only reach the
                // log.
                if (type(p) == 0x03)
                    sleep.append(rcp.decodeSleepRecord(record));
                else if (type(p) == 0x04)
                    daily.append(rcp.decodeDailyRecord(record));
                break;
            default:
                break;
            }
        }
    }

    // What servers 61 posts for the activity.
    QJsonObject activityUpload(qint32 start, const RecordPlatform& platform) const
    {
        // An unknown start time assembles from default parts.
        return ActivityRecords::assembleActivity(parts.value(start), platform).upload;
    }

    QList<QJsonObject> dailyUploads(const QString& gid, const RecordPlatform& platform) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& queued : DailyRecords::uploadRecords(daily, sleep, gid, platform))
            out.append(ActivityRecords::uploadRecord(queued).record);
        return out;
    }

    // Types 0x09, 0x0E, 0x10 and 0x12 are the multisport ones. An unknown type gives an empty
    // summary, with the flag still set.
    static QJsonObject decodeSummary(const SysModRcp& rcp, int type, const QByteArray& r, bool* multisport)
    {
        *multisport = type == 0x09 || type == 0x0E || type == 0x10 || type == 0x12;
        switch (type) {
        case 0x08: return rcp.decodeSummary(r);
        case 0x0D: return rcp.decodeSummaryWithPressure(r);
        case 0x0F: return rcp.decodeSummaryWithCadence(r);
        case 0x11: return rcp.decodeSummaryFull(r);
        case 0x19: return rcp.decodeSwimSummary(r);
        case 0x09: return rcp.decodeMultisportSummary(r);
        case 0x0E: return rcp.decodeMultisportSummaryWithPressure(r);
        case 0x10: return rcp.decodeMultisportSummaryWithCadence(r);
        case 0x12: return rcp.decodeMultisportSummaryFull(r);
        default: return {};
        }
    }

    static QJsonObject decodeLap(const SysModRcp& rcp, int type, const QByteArray& r)
    {
        switch (type) {
        case 0x0A: return rcp.decodeSummary(r);
        case 0x13: return rcp.decodeSummaryWithCadence(r);
        case 0x1A: return rcp.decodeSwimLapSummary(r);
        default: return {};
        }
    }

    static QJsonObject decodePoint(const SysModRcp& rcp, int type, const QByteArray& r)
    {
        // Decoder choice mirrors Expected::record: types 0x0C and 0xF5 to 0xF9 are short points.
        // From 0xF0 up, the type overwrites the decoded lap.
        const bool compact = type == 0x0C || (type >= 0xF5 && type <= 0xF9);
        QJsonObject point = compact ? rcp.decodeShortTrackPoint(r) : rcp.decodeTrackPoint(r);
        if (type >= 0xF0)
            point.insert(QStringLiteral("lap"), type);
        return point;
    }
};
