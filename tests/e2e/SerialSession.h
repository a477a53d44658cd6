/*
 * Runs the real UartManager and SysModsController against the watch emulator's pseudo-terminal, so
 * a test can send one request at a time and wait for its answer. start() must come first. It
 * launches the emulator, opens the port and connects the controller's errors and the recording
 * device's messages to a local event loop. request() then runs that loop until an expected message
 * code, an error or a timeout. The Expected namespace turns an emulator data-set record, given as
 * JSON, into the object a decoder should produce for it, chosen by the record's type.
 */
#pragma once
// The real module stack (UartManager + SysModsController) against the watch
// emulator over its pseudo-terminal, driven request by request like a driver.

#include "BusRecorder.h"
#include "Globals.h"
#include "MessageEnum.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "UartManager.h"
#include "WatchEmulator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTest>
#include <QTimer>

#include <cmath>

class SerialSession
{
public:
    WatchEmulator emulator;
    // request() and messagesSince() read device.messages by index, so its order is the order the
    // controller reported in.
    RecordingDevice device;
    UartManager* uart = nullptr;
    SysModsController* controller = nullptr;
    // Every errorMessage the controller emitted, kept across requests; request() only compares its
    // size before and after.
    QList<QPair<int, QString>> errors;

    ~SerialSession() { close(); }

    // Returns false if the emulator or the port fails. When the port does not open, uart stays set
    // and close() still deletes it.
    bool start(const QStringList& arguments)
    {
        if (!emulator.start(arguments))
            return false;
        uart = new UartManager(QSerialPortInfo(), emulator.portPath());
        if (!uart->open()) {
            qWarning("The emulator's port %s does not open: %s", qPrintable(emulator.portPath()),
                     qPrintable(uart->port.errorString()));
            return false;
        }
        controller = new SysModsController(&device, uart);
        // An error also ends a wait, so a request whose end message never comes returns at once
        // instead of after the whole timeout.
        QObject::connect(controller, &SysModsController::errorMessage, [this](int code, const QString& text) {
            errors.append(qMakePair(code, text));
            // loop is null outside waitLoop(), so errors outside a request are only recorded.
            if (loop)
                loop->quit();
        });
        // Quits only for the codes the running request waits for; other messages are still
        // recorded but leave the wait going.
        device.onMessage = [this](const BusMessage& m) {
            if (loop && endCodes.contains(m.message))
                loop->quit();
        };
        return true;
    }

    // The controller is deleted before the UART it was given. A second call finds both pointers
    // null and only stops the emulator again.
    void close()
    {
        delete controller;
        controller = nullptr;
        if (uart) {
            uart->close();
            delete uart;
            uart = nullptr;
        }
        emulator.stop();
    }

    // Sends one request and waits for one of the end codes or an error. Returns
    // the index in device.messages of the message that ended it, or -1.
    int request(int target, int message, QObject* args, const QList<int>& ends, int timeoutMs = 15000)
    {
        // Only messages from this index on count, so an earlier reply with the same code cannot
        // end this request.
        const int before = device.messages.size();
        const int errorsBefore = errors.size();
        endCodes = ends;
        Q_EMIT device.transferData(target, message, args);
        // request() owns args: the caller passes a new object and must not touch it after the
        // call.
        delete args;
        // A reply or error that arrived during the emit has already happened while no loop
        // existed, so its quit was lost. Waiting then would block until the timeout, hence the
        // check first.
        if (!ended(before) && errors.size() == errorsBefore)
            waitLoop(timeoutMs);
        // Cleared so messages arriving after this request cannot quit a later, unrelated wait.
        endCodes.clear();
        // Gives the first end message after before. With before 4 and a new message at index 5
        // whose code is in ends, it returns 5. An error or a timeout with no end message gives -1.
        for (int i = before; i < device.messages.size(); ++i) {
            if (ends.contains(device.messages[i].message))
                return i;
        }
        return -1;
    }

    // Runs the event loop until the condition holds or the time is up.
    template <typename Cond>
    bool waitFor(Cond cond, int timeoutMs = 15000)
    {
        // qWaitFor sleeps between rounds instead of spinning a core.
        return QTest::qWaitFor(cond, timeoutMs);
    }

    QJsonObject dumpState() { return emulator.dumpJson(); }

    // Every message from index on with exactly this code, in order; an index past the end gives an
    // empty list.
    QList<BusMessage> messagesSince(int index, int code) const
    {
        QList<BusMessage> out;
        for (int i = index; i < device.messages.size(); ++i) {
            if (device.messages[i].message == code)
                out.append(device.messages[i]);
        }
        return out;
    }

private:
    bool ended(int before) const
    {
        for (int i = before; i < device.messages.size(); ++i) {
            if (endCodes.contains(device.messages[i].message))
                return true;
        }
        return false;
    }

    // The single-shot guard quits the loop after timeoutMs. loop points at the local loop only
    // while exec() runs, so no callback can quit a loop that is gone.
    void waitLoop(int timeoutMs)
    {
        QEventLoop local;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &local, &QEventLoop::quit);
        guard.start(timeoutMs);
        loop = &local;
        local.exec();
        loop = nullptr;
    }

    QEventLoop* loop = nullptr;
    QList<int> endCodes;
};

// What the decoders must make of a data-set record (raw wire values).
namespace Expected {

// Narrows to float precision, so 0.1 becomes 0.100000001490116 and compares equal to a value read
// as a 32-bit float.
inline double f32(const QJsonValue& v)
{
    return double(float(v.toDouble()));
}

// A string is parsed as an integer (0 if it is not one). A number is rounded to the nearest
// integer, so 2.5 gives 3.
inline qint64 num(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString().toLongLong() : qint64(std::llround(v.toDouble()));
}

// Seconds are cut to 32 bits and read as signed, so 4294967295 becomes -1 and prints as 1969-12-31
// 23:59:59.
inline QString dateText(qint64 secs)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(qint32(quint32(secs))) * 1000, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Drops the 11 characters "yyyy-MM-dd " and keeps hh:mm:ss.
inline QString clockText(qint64 secs)
{
    return dateText(secs).mid(11);
}

inline QJsonObject plain(const QJsonObject& r, bool pressure, bool cadence)
{
    QJsonObject o{{"startTime", dateText(num(r, "startTime"))},
                  {"startTimeNoDate", clockText(num(r, "startTime"))},
                  {"duration", num(r, "duration")},
                  {"distance", f32(r.value("distance"))},
                  {"speed", f32(r.value("speed"))},
                  {"totalClimb", num(r, "totalClimb")},
                  {"calories", f32(r.value("calories"))},
                  {"steps", num(r, "steps")},
                  {"avgHeartbeats", num(r, "avgHeartbeats")},
                  {"maxHeartbeats", num(r, "maxHeartbeats")}};
    if (pressure) {
        o.insert("avgPressure", f32(r.value("avgPressure")));
        o.insert("avgTemperature", f32(r.value("avgTemperature")));
    }
    if (cadence) {
        o.insert("avgStepCadence", num(r, "avgStepCadence"));
        o.insert("highStepCadence", num(r, "highStepCadence"));
    }
    return o;
}

// Without withAvgCount the average stroke count is expected as 0, whatever the record holds.
inline QJsonObject swimStats(const QJsonObject& r, bool withAvgCount)
{
    const QJsonObject s = r.value("swimStats").toObject();
    return QJsonObject{{"strokeCount", num(s, "strokeCount")},
                       {"avgSwolf", num(s, "avgSwolf")},
                       {"avgStrokeRate", num(s, "avgStrokeRate")},
                       {"maxStrokeRate", num(s, "maxStrokeRate")},
                       {"avgStrokeCount", withAvgCount ? num(s, "avgStrokeCount") : 0},
                       {"swimStroke", num(s, "swimStroke")}};
}

inline QJsonObject record(const QJsonObject& r)
{
    // The type picks the layout: activity summaries, multisport and swim summaries, two daily
    // kinds (3 and 4), and otherwise a track point.
    const int type = int(num(r, "recordType"));
    switch (type) {
    case 8:
    case 10:
        return plain(r, false, false);
    case 13:
        return plain(r, true, false);
    case 15:
    case 19:
        return plain(r, false, true);
    case 17:
        return plain(r, true, true);
    case 9:
    case 14:
    case 16:
    case 18: {
        // Pressure only adds the total's pressure and temperature. Cadence only reaches the three
        // segment summaries.
        const bool pressure = type == 14 || type == 18;
        const bool cadence = type == 16 || type == 18;
        // A multisport total expects heart rates, steps, climb and speed as 0; the real figures
        // live in the segment summaries.
        QJsonObject o{{"startTime", dateText(num(r, "startTime"))},
                      {"startTimeNoDate", clockText(num(r, "startTime"))},
                      {"duration", num(r, "duration")},
                      {"distance", f32(r.value("distance"))},
                      {"calories", f32(r.value("calories"))},
                      {"avgHeartbeats", 0},
                      {"steps", 0},
                      {"totalClimb", 0},
                      {"speed", 0},
                      {"maxHeartbeats", 0}};
        if (pressure) {
            o.insert("avgPressure", f32(r.value("avgPressure")));
            o.insert("avgTemperature", f32(r.value("avgTemperature")));
        }
        // Three segments each carry an IEI and a summary. Only the first two carry a change start
        // time and duration, since no change follows the third.
        for (const char* n : {"first", "second", "third"}) {
            const QString p = QLatin1String(n);
            o.insert(p + "IEI", num(r, (p + "IEI").toLatin1().constData()));
            o.insert(p + "Summary", plain(r.value(p + "Summary").toObject(), false, cadence));
            if (p != QLatin1String("third")) {
                o.insert(p + "ChangeStartTime", clockText(num(r, (p + "ChangeStartTime").toLatin1().constData())));
                o.insert(p + "ChangeDuration", num(r, (p + "ChangeDuration").toLatin1().constData()));
            }
        }
        return o;
    }
    case 25:
        return QJsonObject{{"startTime", dateText(num(r, "startTime"))},
                           {"duration", num(r, "duration")},
                           {"distance", f32(r.value("distance"))},
                           {"avgPressure", f32(r.value("avgPressure"))},
                           {"avgTemperature", f32(r.value("avgTemperature"))},
                           {"calories", f32(r.value("calories"))},
                           {"avgHeartbeats", num(r, "avgHeartbeats")},
                           {"steps", 0},
                           {"totalClimb", 0},
                           {"swimStats", swimStats(r, true)}};
    case 26:
        return QJsonObject{{"startTime", dateText(num(r, "startTime"))},
                           {"startTimeNoDate", clockText(num(r, "startTime"))},
                           {"duration", num(r, "duration")},
                           {"distance", f32(r.value("distance"))},
                           {"speed", f32(r.value("speed"))},
                           {"calories", f32(r.value("calories"))},
                           {"avgHeartbeats", num(r, "avgHeartbeats")},
                           {"steps", 0},
                           {"swimStats", swimStats(r, false)}};
    // Both daily kinds expect their numbers as text, not as JSON numbers.
    case 3:
        return QJsonObject{{"score", QString::number(num(r, "score"))}, {"timestamp", dateText(num(r, "timestamp"))}};
    case 4:
        return QJsonObject{{"steps", QString::number(num(r, "steps"))},
                           {"distance", QString::number(num(r, "distance"))},
                           {"calories", QString::number(num(r, "calories"))},
                           {"timestamp", dateText(num(r, "timestamp"))}};
    default:
        break;
    }
    // Any other type is a track point. Types 12 and 245 to 249 use the compact layout, matching
    // the 0x0C and 0xF5 to 0xF9 test in SyncOracle.
    const bool compact = type == 12 || (type >= 245 && type <= 249);
    QJsonObject o{{"timestamp", num(r, "timestamp")},
                  {"speed", f32(r.value("speed"))},
                  {"accumulatedDistance", f32(r.value("accumulatedDistance"))},
                  {"lap", type >= 240 ? type : num(r, "lap")},
                  {"heartRate", num(r, "heartRate")},
                  {"valid", num(r, "valid")},
                  {"flag", num(r, "flag")},
                  {"heading", num(r, "heading")},
                  {"accumulatedDuration", num(r, "accumulatedDuration")},
                  {"gsensorX", num(r, "gsensorX")},
                  {"type", 200},
                  {"gsensorY", 0},
                  {"gsensorZ", 0}};
    if (compact) {
        // Compact coordinates are rounded to six decimals: 12.3456789 gives llround(12345678.9) =
        // 12345679, then 12.345679.
        o.insert("y", double(std::llround(r.value("y").toDouble() * 1e6)) / 1000000.0);
        o.insert("x", double(std::llround(r.value("x").toDouble() * 1e6)) / 1000000.0);
        // Rounded to two decimals, then narrowed to float precision.
        o.insert("ecomposs", double(float(double(std::llround(r.value("ecomposs").toDouble() * 100)) / 100.0)));
        o.insert("elevation", 0.0);
    } else {
        o.insert("y", r.value("y").toDouble());
        o.insert("x", r.value("x").toDouble());
        o.insert("elevation", f32(r.value("elevation")));
        o.insert("ecomposs", f32(r.value("ecomposs")));
    }
    return o;
}

} // namespace Expected
