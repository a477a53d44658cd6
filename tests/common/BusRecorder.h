/*
 * Turns each emission on the module bus into a self-contained BusMessage, because the sender's
 * message object is gone once the emission returns. captureMessage does the copying for two users:
 * BusRecorder, which listens to a sender's signals, and RecordingDevice, which copies what a
 * driver's handleMessage receives. Both keep messages in arrival order and call onMessage with the
 * stored copy. LogMark gives the log lines written after set(), either from the logger's file past
 * a saved offset or from a list that a temporary sink fills, so tests can count lines per level.
 */
#pragma once
// Test helpers of the serial link: copies of what crosses the module bus (the
// sender deletes its message object when the emission returns), a device that
// records what reaches its handleMessage, and access to the log file.

#include "BaseDevice.h"
#include "EventArgs.h"
#include "Log.h"
#include "QuorvaLogger.h"

#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// One copied emission. Only the fields of the args class that matched are filled and the rest keep
// their defaults, so a zero length or count can mean either zero or another class.
struct BusMessage
{
    int target = 0;
    int message = 0;
    bool hasArgs = false;
    QString className;
    const QObject* object = nullptr;   // identity only; never dereferenced later
    QByteArray bytes;                  // payload or data
    int length = 0;
    int count = 0;                     // count, bytes of progress
    int value = 0;
    int time = 0;
    QString text;
    QJsonObject record;
};

// Copies target, message and the fields of the first args class that qobject_cast matches, tried
// in the listed order. With null args it sets only target, message, hasArgs false and a null
// object, and className stays empty. An args class not listed still gets its className recorded,
// so tests can check it.
inline BusMessage captureMessage(int target, int message, QObject* args)
{
    BusMessage m;
    m.target = target;
    m.message = message;
    m.hasArgs = args != nullptr;
    m.object = args;
    if (!args)
        return m;
    m.className = QString::fromLatin1(args->metaObject()->className());
    if (auto* a = qobject_cast<EventArgsCupDataReq*>(args)) {
        m.bytes = a->payload;
        m.length = a->length;
    } else if (auto* a = qobject_cast<EventArgsCupDataInd*>(args)) {
        m.bytes = a->payload;
    } else if (auto* a = qobject_cast<EventArgsUartDataReq*>(args)) {
        m.bytes = a->data;
        m.length = a->length;
    } else if (auto* a = qobject_cast<EventArgsUartDataInd*>(args)) {
        m.bytes = a->data;
    } else if (auto* a = qobject_cast<EventArgsActivity*>(args)) {
        m.record = a->record;
    } else if (auto* a = qobject_cast<EventArgsActivityNema*>(args)) {
        m.record = a->record;
        m.count = a->count;
    } else if (auto* a = qobject_cast<EventArgsFitnessDataNema*>(args)) {
        m.record = a->record;
        m.count = a->count;
    } else if (auto* a = qobject_cast<EventArgsActivitySummary*>(args)) {
        m.count = a->count;
    } else if (auto* a = qobject_cast<EventArgsTotalFitnessDataCount*>(args)) {
        m.count = a->count;
    } else if (auto* a = qobject_cast<EventArgsActivityLogTitle*>(args)) {
        m.time = a->time;
    } else if (auto* a = qobject_cast<EventArgsActivityLogData*>(args)) {
        m.bytes = a->data;
    } else if (auto* a = qobject_cast<EventArgsInteger*>(args)) {
        m.value = a->value;
    } else if (auto* a = qobject_cast<EventArgsStringInfo*>(args)) {
        m.text = a->text;
    } else if (auto* a = qobject_cast<EventArgsUpgradeProgressInc*>(args)) {
        // Progress increments land in count, not value, so a test sums count over these messages.
        m.count = a->bytes;
    }
    return m;
}

// Records every transferData and errorMessage of one sender.
struct BusRecorder
{
    QList<BusMessage> messages;
    QList<QPair<int, QString>> errors;
    // Called after the copy is appended, with a reference into messages, so the callback sees the
    // list already holding this message.
    std::function<void(const BusMessage&)> onMessage;

    // The lambdas hold this without a context object, so the recorder has to stay alive as long as
    // the sender can emit.
    template <typename Sender>
    void attach(Sender* sender)
    {
        QObject::connect(sender, &Sender::transferData, [this](int target, int message, QObject* args) {
            messages.append(captureMessage(target, message, args));
            if (onMessage)
                onMessage(messages.last());
        });
        QObject::connect(sender, &Sender::errorMessage, [this](int code, const QString& text) {
            errors.append(qMakePair(code, text));
        });
    }

    // Message numbers in arrival order, duplicates kept, so a whole sequence can be compared at
    // once.
    QList<int> codes() const
    {
        QList<int> out;
        for (const BusMessage& m : messages)
            out.append(m.message);
        return out;
    }

    void clear()
    {
        messages.clear();
        errors.clear();
    }
};

// A driver that keeps a copy of everything reaching its handleMessage.
class RecordingDevice : public BaseDevice
{
public:
    RecordingDevice()
    {
        // Errors the device emits go to a lambda that drops them; errors fills only through
        // recordError.
        QObject::connect(this, &BaseDevice::errorMessage, [](int, const QString&) {});
    }

    // Each message is copied before the call returns, because the args object is not kept; source
    // lands in the target field.
    void handleMessage(int source, int event, QObject* args) override
    {
        messages.append(captureMessage(source, event, args));
        if (onMessage)
            onMessage(messages.last());
    }

    void recordError(int code, const QString& text) { errors.append(qMakePair(code, text)); }

    QList<int> codes() const
    {
        QList<int> out;
        for (const BusMessage& m : messages)
            out.append(m.message);
        return out;
    }

    QList<BusMessage> messages;
    QList<QPair<int, QString>> errors;
    std::function<void(const BusMessage&)> onMessage;
};

// Log lines written since the mark: from the log file once Globals has
// installed the program's logger, else caught through the logging sink (a
// module's unit test that never builds Globals).
struct LogMark
{
    // Size of the log file at set(); lines() reads from here on. It is zero when the file did not
    // exist yet.
    qint64 offset = 0;
    // Exists only when no logger existed at set(). Its presence switches lines() and the
    // destructor to the sink path.
    std::shared_ptr<QStringList> caught;

    LogMark() = default;
    // Not copyable: the destructor clears the global sink, so a copy would clear it a second time
    // or clear it under the other mark.
    LogMark(const LogMark&) = delete;
    LogMark& operator=(const LogMark&) = delete;
    ~LogMark()
    {
        // Only the mark that installed a sink takes it off, by setting an empty one.
        if (caught)
            Log::setSink({});
    }

    static QString path() { return Log::logger() ? Log::logger()->path() : QString(); }

    void set()
    {
        // With a logger installed, only the offset is recorded and no sink is installed.
        if (Log::logger()) {
            QFile file(path());
            offset = file.exists() ? file.size() : 0;
            return;
        }
        caught = std::make_shared<QStringList>();
        // The lambda shares caught through a shared_ptr, so the list stays valid for as long as
        // the sink holds it. Each line is written as "[Warn] text", with tags indexed by the
        // level's integer value, so count() matches these lines with the same tag test it uses on
        // file lines.
        Log::setSink([lines = caught](Log::Level level, const QString& message) {
            static const char* const tags[] = {"Info", "Warn", "Error"};
            lines->append(QStringLiteral("[%1] ").arg(QLatin1String(tags[static_cast<int>(level)])) + message);
        });
    }

    QStringList lines() const
    {
        if (caught)
            return *caught;
        // A missing or unopenable file gives no lines. Example: an offset of 120 on a 300-byte
        // file returns the lines in the last 180 bytes, with empty lines dropped.
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        file.seek(offset);
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Lines of one level ("Info", "Warn", "Error") whose message contains text.
    int count(const char* level, const QString& text) const
    {
        int n = 0;
        // Example: level "Warn" and text "timeout" count the lines that start with "[Warn]" and
        // contain "timeout" anywhere, the tag included.
        const QString tag = QStringLiteral("[") + QLatin1String(level) + QStringLiteral("]");
        for (const QString& line : lines()) {
            if (line.startsWith(tag) && line.contains(text))
                ++n;
        }
        return n;
    }
};

inline QByteArray hexBytes(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}
