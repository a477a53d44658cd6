/*
 * Emulates the watch's application firmware. Each payload enters through onPayload, which sends
 * data-protocol requests (first byte 0x17) to onData and everything else to onProductInfo. Each
 * handler checks the request's exact shape and answers through reply with zero or more frames; a
 * malformed request is only counted. The dataset loaded in the constructor is the state the
 * handlers read and change (activity removal, daily clear), and the counters gathered along the
 * way are reported by dump. Identity and enter-bootloader requests can hand control to the
 * bootloader role through switchRole.
 */
#include "ApplicationRole.h"

#include "EmulatorCore.h"
#include "WatchModel.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Pairs the role name application with a factory that builds this role for a given core.
RoleRegistration registration(QStringLiteral("application"),
                              [](EmulatorCore& core) { return std::make_unique<ApplicationRole>(core); });

// A watch that restarts into its bootloader right after it told who it is.
const KnobRegistration bootloaderAfterIdentityKnob(QStringLiteral("bootloader-after-identity"));

// Reads four bytes at at as a little-endian value, starting with the highest byte and shifting it
// up: bytes 01 02 03 04 give 0x04030201. The caller must make sure at + 3 is inside b.
quint32 u32At(const QByteArray& b, int at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
    return v;
}

// Little-endian 16-bit read: bytes 05 00 give 5.
quint16 u16At(const QByteArray& b, int at)
{
    return quint16(static_cast<unsigned char>(b.at(at)) | (static_cast<unsigned char>(b.at(at + 1)) << 8));
}

// Writes the low 32 bits of v little-endian, so 0x01020304 becomes 04 03 02 01. Higher bits are
// dropped, and a negative v gives its two's-complement low bytes.
QByteArray le32(qint64 v)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
    return out;
}

// Product-information payload types.
constexpr char PcpCommand00 = 0x00;
constexpr char PcpEnterBootloader = 0x12;
constexpr char PcpRemoval = 0x13;
constexpr char PcpIdentity = 0x16;
// Both the identity and the removal answers start with this byte, followed by the request's type
// byte.
constexpr char PcpReply = 0x11;
constexpr char DataRequest = 0x17;

// Data-protocol request IEI -> request key (used by the fault knobs and the
// request counters) and the request's payload length (0: variable).
struct RequestInfo {
    int iei;
    const char* key;
    // Whole payload size, counting the 17, IEI and FF header bytes, because onData compares it
    // with payload.size(): time is 3 header bytes plus a 4-byte time, so 7.
    int length;
};

// IEIs 0x3C and 0x4D have length 0 here, so onData checks their sizes with its own rules.
const RequestInfo requestTable[] = {
    {0x09, "time", 7},         {0x30, "list", 3},     {0x32, "summary", 7},   {0x34, "laps", 7},
    {0x36, "gpsinfo", 7},      {0x38, "session", 3},  {0x3C, "points", 0},    {0x3E, "clear", 3},
    {0x40, "iei40", 3},        {0x41, "removeactivity", 7}, {0x43, "dailycount", 3}, {0x45, "daily", 9},
    {0x49, "removedaily", 3},  {0x4B, "epostart", 3}, {0x4D, "epodata", 0},  {0x60, "epofinish", 3},
};

// Linear search that returns a pointer into the static table, or nullptr for an IEI it does not
// list.
const RequestInfo* requestInfo(int iei)
{
    for (const RequestInfo& info : requestTable) {
        if (info.iei == iei)
            return &info;
    }
    return nullptr;
}

} // namespace

void ApplicationRole::onActivated()
{
    // At process start the watch simply runs; later activations are the end of a reboot.
    if (m_activations++ == 0 && core().options().mode == name())
        return;
    core().logLine(QStringLiteral("application started"));
}

ApplicationRole::ApplicationRole(EmulatorCore& core) : Role(core)
{
    const QHash<QString, QString>& knobs = core.faults().other;
    if (knobs.contains(QStringLiteral("bootloader-after-identity"))) {
        const QString value = knobs.value(QStringLiteral("bootloader-after-identity"));
        bool ok = true;
        // An empty value means 1. Zero, a negative count or non-numeric text stops the process
        // with exit code 2. Without the knob the field keeps its initial value, and only a value
        // above 0 arms the switch.
        m_identitiesBeforeBootloader = value.isEmpty() ? 1 : value.toInt(&ok);
        if (!ok || m_identitiesBeforeBootloader < 1) {
            std::fprintf(stderr, "watch-emulator: bootloader-after-identity wants a count of 1 or more\n");
            std::exit(2);
        }
    }
    const QString path = core.options().dataset;
    if (!path.isEmpty()) {
        // A failed load is printed but the role still runs, with whatever m_data holds, and the
        // error is kept for dump.
        m_loaded = m_data.load(path, &m_loadError);
        if (!m_loaded)
            std::fprintf(stderr, "watch-emulator: %s\n", qPrintable(m_loadError));
    }
}

void ApplicationRole::onPayload(const QByteArray& payload)
{
    // Without a first byte there is nothing to dispatch on.
    if (payload.isEmpty()) {
        malformed(QStringLiteral("empty"), payload);
        return;
    }
    // Any first byte other than 0x17, including unknown ones, goes to the product-information
    // handler, which counts unknown types itself.
    if (payload.at(0) == DataRequest)
        onData(payload);
    else
        onProductInfo(payload);
}

void ApplicationRole::malformed(const QString& key, const QByteArray& payload)
{
    // A request the watch would not take: no answer, so the program times out.
    ++m_malformed;
    core().countRequest(QStringLiteral("malformed"));
    std::fprintf(stderr, "watch-emulator: malformed %s request: %s\n", qPrintable(key), payload.toHex(' ').constData());
}

// ---- Product information ---------------------------------------------------

void ApplicationRole::onProductInfo(const QByteArray& payload)
{
    const char type = payload.at(0);
    if (type == PcpIdentity) {
        if (payload.size() != 1)
            return malformed(QStringLiteral("identity"), payload);
        // 11 16 n text; n fits the 247-byte frame.
        const QByteArray text = core().options().identity.toUtf8().left(EmulatorCore::MaxPayload - 3);
        QByteArray out;
        out.append(PcpReply).append(PcpIdentity).append(char(text.size())).append(text);
        reply(QStringLiteral("identity"), {out});
        // The switch happens on the answer that makes the count equal to the knob. With a value of
        // 2, the first identity request is answered normally, and the second is answered and then
        // the role changes. The reply is queued before the switch.
        if (m_identitiesBeforeBootloader > 0 && ++m_identityAnswers == m_identitiesBeforeBootloader) {
            if (!core().role(QStringLiteral("bootloader")))
                std::fprintf(stderr, "watch-emulator: no bootloader role; staying in the application\n");
            else
                switchRole(QStringLiteral("bootloader"));
        }
        return;
    }
    if (type == PcpEnterBootloader) {
        if (payload.size() != 1)
            return malformed(QStringLiteral("bootloader"), payload);
        ++m_enterBootloader;
        // Called with no frames; the role switch follows the reply.
        reply(QStringLiteral("bootloader"), {});
        if (!core().role(QStringLiteral("bootloader")))
            std::fprintf(stderr, "watch-emulator: no bootloader role; staying in the application\n");
        else
            switchRole(QStringLiteral("bootloader"));
        return;
    }
    if (type == PcpCommand00) {
        if (payload.size() != 1)
            return malformed(QStringLiteral("command00"), payload);
        ++m_command00;
        reply(QStringLiteral("command00"), {});
        return;
    }
    if (type == PcpRemoval) {
        // 13, 00 80 00 00, total u32 = L + 4 + 4n, model (L), count n u32, n times u32.
        if (payload.size() < 13 || payload.mid(1, 4) != QByteArray::fromHex("00800000"))
            return malformed(QStringLiteral("removal"), payload);
        // The total at bytes 5 to 8 must equal everything after the first 9 bytes. Example: a
        // 4-byte model and n = 2 give a size of 9 + 4 + 4 + 8 = 25 and a total of 16.
        const qint64 total = u32At(payload, 5);
        if (total != payload.size() - 9)
            return malformed(QStringLiteral("removal"), payload);
        // The model code's length is not on the wire: find the one that makes
        // the count fit (four bytes first, as the drivers send).
        int modelLength = -1;
        // Length 4 is tried first, then every length from 0 upwards, and the first match wins. In
        // the example above, l = 4 reads n = 2 at byte 13, and 13 + 4 + 8 = 25 matches.
        QList<int> candidates {4};
        for (int l = 0; l + 13 <= payload.size(); ++l)
            candidates << l;
        for (int l : candidates) {
            if (l + 13 > payload.size())
                continue;
            const qint64 n = u32At(payload, 9 + l);
            if (13 + l + 4 * n == payload.size()) {
                modelLength = l;
                break;
            }
        }
        if (modelLength < 0)
            return malformed(QStringLiteral("removal"), payload);
        const qint64 n = u32At(payload, 9 + modelLength);
        QList<qint64> times;
        QJsonArray timesJson;
        for (int i = 0; i < n; ++i) {
            // Times are read as signed 32-bit values, so a value above 0x7FFFFFFF becomes
            // negative, the same way onData reads its times.
            const qint64 t = qint32(u32At(payload, 13 + modelLength + 4 * i));
            times << t;
            timesJson.append(double(t));
        }
        // The decoded request is kept for dump whether or not any of its times match an activity.
        m_removalRequests.append(QJsonObject {
            {QStringLiteral("model"), QString::fromUtf8(payload.mid(9, modelLength))},
            {QStringLiteral("times"), timesJson},
        });
        // The activities are removed before the answer is queued.
        removeActivities(times);
        reply(QStringLiteral("removal"), {QByteArray().append(PcpReply).append(PcpRemoval)});
        return;
    }
    ++m_unknown;
    reply(QStringLiteral("pcp:%1").arg(static_cast<unsigned char>(type), 2, 16, QLatin1Char('0')), {});
}

void ApplicationRole::removeActivities(const QList<qint64>& times)
{
    // A time that findActivity does not resolve is skipped. Only the times that were actually
    // removed are recorded.
    for (qint64 t : times) {
        const int index = m_data.findActivity(t);
        if (index < 0)
            continue;
        m_data.activities.removeAt(index);
        m_removedActivities.append(double(t));
    }
}

// ---- Data protocol ---------------------------------------------------------

QByteArray ApplicationRole::dataReply(int iei, const QByteArray& rest) const
{
    // 11 18 LEN IEI FF rest, LEN counting the bytes after itself.
    QByteArray out;
    // LEN is rest + 2 for the IEI and FF bytes, kept to one byte. With an empty rest the frame is
    // 11 18 02 IEI FF.
    out.append(char(0x11)).append(char(0x18)).append(char((rest.size() + 2) & 0xFF));
    out.append(char(iei)).append(char(0xFF)).append(rest);
    return out;
}

QByteArray ApplicationRole::countReply(int iei, const QString& key, qint64 count) const
{
    // The fault knob's delta for this key is added, so the announced count can differ from the
    // number of records actually sent. The count goes out as 07 followed by le32.
    const qint64 announced = count + core().faults().countDeltaFor(key);
    return dataReply(iei, QByteArray(1, char(0x07)) + le32(announced));
}

void ApplicationRole::onData(const QByteArray& payload)
{
    // Every data request has at least the 17, IEI and FF bytes.
    if (payload.size() < 3 || static_cast<unsigned char>(payload.at(2)) != 0xFF)
        return malformed(QStringLiteral("data"), payload);
    const int iei = static_cast<unsigned char>(payload.at(1));
    const RequestInfo* info = requestInfo(iei);
    if (!info) {
        ++m_unknown;
        // An IEI missing from the table is counted and answered with no frames, under the key rcp:
        // plus the IEI in two hex digits.
        reply(QStringLiteral("rcp:%1").arg(iei, 2, 16, QLatin1Char('0')), {});
        return;
    }
    const QString key = QLatin1String(info->key);
    // The rules follow the identity in force: an update may change the version.
    const WatchModel model = WatchModel::fromIdentity(core().options().identity);
    bool lengthOk = payload.size() == info->length;
    // The short form is 15 bytes; the long form is 19 bytes ending in 01 00 01 00. The form
    // counters are updated before lengthOk is checked, so a long request that a short-only model
    // rejects is still counted as long.
    if (iei == 0x3C) {
        const bool shortForm = payload.size() == 15;
        const bool longForm = payload.size() == 19 && payload.mid(15) == QByteArray::fromHex("01000100");
        lengthOk = model.wantsShortPointRequest() ? shortForm : shortForm || longForm;
        if (shortForm)
            ++m_shortPointRequests;
        else if (longForm)
            ++m_longPointRequests;
    } else if (iei == 0x4D) {
        // An EPO block carries 1 to 73 data bytes after its 3-byte header.
        lengthOk = payload.size() >= 4 && payload.size() <= 3 + 73;
    }
    if (!lengthOk)
        return malformed(key, payload);
    // Session, removeactivity and clear requests are counted per key and get no frames on firmware
    // without session requests.
    if ((iei == 0x38 || iei == 0x41 || iei == 0x3E) && !model.knowsSessionRequests()) {
        // Not known to this firmware: no answer, as for any request it does not have.
        ++m_unsupported[key];
        reply(key, {});
        return;
    }
    // The start time (or current time) parameter of the 7-byte requests.
    const qint64 time = payload.size() >= 7 ? qint32(u32At(payload, 3)) : 0;

    QList<QByteArray> out;
    switch (iei) {
    case 0x09:
        m_syncedTimes.append(double(time));
        out << dataReply(0x13);
        break;
    case 0x30:
        // One 0x31 frame per activity carries 06, the le32 time, a type byte and a timezone byte.
        // The count frame comes last.
        for (const QJsonValue& v : m_data.activities) {
            const QJsonObject a = v.toObject();
            QByteArray record(1, char(0x06));
            record += le32(qint64(a.value(QLatin1String("time")).toDouble()));
            record.append(char(a.value(QLatin1String("type")).toInt()));
            record.append(char(a.value(QLatin1String("timezone")).toInt()));
            out << dataReply(0x31, record);
        }
        out << countReply(0x31, key, m_data.activities.size());
        break;
    case 0x32:
    case 0x34:
    case 0x36:
    case 0x3C: {
        const int index = m_data.findActivity(time);
        // reply is still called below, with no frames, under this request's key.
        if (index < 0) {
            // Not on this watch: no answer.
            std::fprintf(stderr, "watch-emulator: %s for unknown activity %lld\n", info->key, static_cast<long long>(time));
            break;
        }
        const QJsonObject a = m_data.activities.at(index).toObject();
        QString error;
        if (iei == 0x32) {
            const QJsonObject s = a.value(QLatin1String("summary")).toObject();
            const int type = s.value(QLatin1String("recordType")).toInt();
            out << dataReply(0x33, QByteArray(1, char(type)) + Records::summary(s, type, &error));
        } else if (iei == 0x34) {
            const QJsonArray laps = a.value(QLatin1String("laps")).toArray();
            for (const QJsonValue& v : laps) {
                const QJsonObject l = v.toObject();
                const int type = l.value(QLatin1String("recordType")).toInt();
                out << dataReply(0x35, QByteArray(1, char(type)) + Records::lap(l, type, &error));
            }
            out << countReply(0x35, key, laps.size());
        } else if (iei == 0x36) {
            out << countReply(0x37, key, a.value(QLatin1String("points")).toArray().size());
        } else {
            const QJsonArray points = a.value(QLatin1String("points")).toArray();
            const qint64 first = u32At(payload, 7);
            // The range is inclusive and last is capped at the last point. With 10 points, a
            // request for 8 to 20 sends points 8 and 9 and a count of 2. If first > last, nothing
            // is sent and the count is 0.
            const qint64 last = qMin<qint64>(u32At(payload, 11), points.size() - 1);
            int sent = 0;
            for (qint64 i = first; i <= last; ++i) {
                const QJsonObject p = points.at(int(i)).toObject();
                const int type = p.value(QLatin1String("recordType")).toInt();
                out << dataReply(0x3D, QByteArray(1, char(type)) + Records::point(p, type, &error));
                ++sent;
            }
            out << countReply(0x3D, key, sent);
        }
        break;
    }
    case 0x38:
        ++m_sessions;
        out << dataReply(0x39);
        break;
    case 0x3E:
        ++m_clearConfirms;
        out << dataReply(0x3F);
        break;
    case 0x40:
        // The break leaves out empty, so this IEI gets no frames.
        break; // never answered
    case 0x41:
        removeActivities({time});
        out << dataReply(0x42);
        break;
    case 0x43:
        out << countReply(0x44, key, m_data.dailyData.size());
        break;
    case 0x45: {
        // Bytes 3-4 must be 0 and bytes 7-8 must be 1. The wanted number at bytes 5-6 is capped at
        // what is stored: asking for 3 with 2 stored sends 2 records and a count of 2.
        if (u16At(payload, 3) != 0 || u16At(payload, 7) != 1)
            return malformed(key, payload);
        const int wanted = qMin<int>(u16At(payload, 5), m_data.dailyData.size());
        QString error;
        for (int i = 0; i < wanted; ++i) {
            const QJsonObject d = m_data.dailyData.at(i).toObject();
            const int type = d.value(QLatin1String("recordType")).toInt();
            out << dataReply(0x46, QByteArray(1, char(type)) + Records::dailyOrSleep(d, type, &error));
        }
        out << countReply(0x46, key, wanted);
        break;
    }
    case 0x49:
        // The clear removes every daily record at once, and the running total keeps how many were
        // dropped.
        m_removedDailyRecords += m_data.dailyData.size();
        m_data.dailyData = QJsonArray();
        out << dataReply(0x4A);
        break;
    case 0x4B:
        ++m_epoStarts;
        // A start discards earlier blocks, so bytes and sha1 in dump cover only the blocks since
        // the last start. The status byte in the answer comes from the faults.
        m_epo.clear();
        out << dataReply(0x4C, QByteArray(1, char(core().faults().epoStatus)));
        break;
    case 0x4D:
        ++m_epoBlocks;
        // Only the data after the 3-byte header is kept.
        m_epo.append(payload.mid(3));
        out << dataReply(0x4E);
        break;
    case 0x60:
        ++m_epoFinishes;
        out << dataReply(0x61);
        break;
    default:
        break;
    }
    // Called for every request that reaches the switch, even when out is empty.
    reply(key, out);
}

QJsonObject ApplicationRole::dump() const
{
    // The per-key counters are turned into a JSON object for the report.
    QJsonObject unsupported;
    for (auto it = m_unsupported.constBegin(); it != m_unsupported.constEnd(); ++it)
        unsupported.insert(it.key(), it.value());
    // The model is worked out from the identity in force when dump runs, which can differ from the
    // one at start after an update.
    const WatchModel model = WatchModel::fromIdentity(core().options().identity);
    return QJsonObject {
        {QStringLiteral("dataset"), m_data.toJson()},
        {QStringLiteral("datasetError"), m_loadError},
        {QStringLiteral("syncedTimes"), m_syncedTimes},
        {QStringLiteral("removedActivities"), m_removedActivities},
        {QStringLiteral("removalRequests"), m_removalRequests},
        {QStringLiteral("removedDailyRecords"), m_removedDailyRecords},
        {QStringLiteral("sessions"), m_sessions},
        {QStringLiteral("clearConfirms"), m_clearConfirms},
        {QStringLiteral("command00"), m_command00},
        {QStringLiteral("enterBootloader"), m_enterBootloader},
        {QStringLiteral("malformedRequests"), m_malformed},
        {QStringLiteral("unknownRequests"), m_unknown},
        {QStringLiteral("unsupportedRequests"), unsupported},
        {QStringLiteral("pointRequests"),
         QJsonObject {{QStringLiteral("short"), m_shortPointRequests}, {QStringLiteral("long"), m_longPointRequests}}},
        {QStringLiteral("model"),
         QJsonObject {{QStringLiteral("code"), model.code},
                      {QStringLiteral("version"), model.version},
                      {QStringLiteral("platform"), model.platformName()}}},
        {QStringLiteral("epo"),
         QJsonObject {
             {QStringLiteral("starts"), m_epoStarts},
             {QStringLiteral("blocks"), m_epoBlocks},
             {QStringLiteral("finishes"), m_epoFinishes},
             {QStringLiteral("bytes"), m_epo.size()},
             {QStringLiteral("sha1"),
              QString::fromLatin1(QCryptographicHash::hash(m_epo, QCryptographicHash::Sha1).toHex())},
         }},
    };
}
