#pragma once

// The emulated watch's hardware side: a raw pseudo-terminal, the frame
// receiver and sender (F0, u16 length, payload, XOR of the payload, F5),
// output pacing and the line-level fault knobs, the stdin commands, and the
// active role that answers the payloads.

#include "DeadlineTimer.h"
#include "Faults.h"
#include "Role.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QFile;
class QSocketNotifier;

struct EmulatorOptions {
    QString portFile;
    QString identity = QStringLiteral("arda,1.01.05,QA0001");
    QString mode = QStringLiteral("application");
    QString dataset;
    QString flashOut;
    bool throttle = false;
    Faults faults;
    // Options the core does not know, "--name value" -> name: value; roles
    // may read them (see RoleRegistration).
    QHash<QString, QString> extra;
};

class EmulatorCore : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxPayload = 247;
    static constexpr int WireBytesPerSecond = 11520; // 115200 baud, 8N1

    explicit EmulatorCore(const EmulatorOptions& options, QObject* parent = nullptr);
    ~EmulatorCore() override;

    // Creates the pty, writes the port file and prints PORT. False on failure.
    bool start(QString* error);

    EmulatorOptions& options() { return m_options; }
    const EmulatorOptions& options() const { return m_options; }
    Faults& faults() { return m_options.faults; }

    QString portPath() const { return m_slavePath; }
    bool isPlugged() const { return m_master >= 0; }

    // Output. sendPayload frames; sendRaw writes bytes as they are. Both go
    // through the write queue, so the order of calls is the order on the line.
    void sendPayload(const QByteArray& payload, bool badXor = false);
    void sendRaw(const QByteArray& bytes);
    // Applies the request knobs for requestKey (see Role::reply).
    void reply(const QString& requestKey, const QList<QByteArray>& payloads);
    void countRequest(const QString& requestKey);
    // A wait in milliseconds from the role options (--name MS); a bad value ends the process
    // (exit code 2), so a test never runs with a wait it did not ask for.
    int optionMs(const QString& name, int fallback) const;

    // Roles.
    Role* activeRole() const { return m_active; }
    Role* role(const QString& name); // created on first use; null if unknown
    bool switchRole(const QString& name);

    // The baud rate the program set on the port (0 when unknown).
    int lineSpeed() const;

    // Closes the pty: the program sees the device vanish.
    void unplug();
    // A "LOG <text>" line on stdout, for events a test may wait for.
    void logLine(const QString& text);
    // The state as JSON (the `dump` command).
    QJsonObject dump() const;
    // Handles one stdin command line; returns false for an unknown command.
    bool command(const QString& line);

    static QByteArray frame(const QByteArray& payload, bool badXor = false);

signals:
    void quitRequested();

private:
    // The frame receiver, one byte at a time; a copy can look ahead.
    struct FrameReceiver {
        enum Result { Nothing, Frame, Broken };
        QByteArray buffer;
        int length = 0;
        QByteArray payload; // the payload of the frame just completed
        Result push(char c);
    };
    // Bytes the program wrote, read from the pty but not yet through the
    // wire (--throttle): byte k of a chunk arrives at startNs + wireNs(k + 1).
    struct InChunk {
        QByteArray bytes;
        qint64 startNs = 0;
        int fed = 0;
    };
    // Bytes to write; byte k is due at startNs + wireNs(k + 1) (--throttle).
    struct OutChunk {
        QByteArray bytes;
        qint64 startNs = 0;
        int sent = 0;
    };

    void onReadable();
    void onWritable();
    void onStdin();
    void receiveBytes(const QByteArray& bytes);
    void releaseInput();
    void deliver(const QByteArray& payload);
    void handToRole(const std::function<void()>& handle);
    bool rawInput() const { return m_active && m_active->takesRawInput(); }
    void enqueue(const QByteArray& bytes);
    void pump();
    void schedulePump(qint64 delayNs);
    qint64 writeNow(const char* data, qint64 size);
    QByteArray noise() const;
    void unplugWhenDrained();
    void unplugAtRequest();

    EmulatorOptions m_options;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_linkPath;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QSocketNotifier* m_stdinNotifier = nullptr;
    QByteArray m_stdinBuffer;

    // Frame receiver.
    FrameReceiver m_rx;
    // Received bytes on their way through the paced wire.
    std::deque<InChunk> m_inQueue;
    DeadlineTimer m_inTimer;
    qint64 m_inLineFreeNs = 0; // when the last received byte has crossed the wire

    // Write queue: each chunk is one write() call when bytes are split.
    std::deque<OutChunk> m_queue;
    QTimer m_pumpTimer;          // split-bytes gaps without --throttle
    DeadlineTimer m_paceTimer;   // --throttle
    qint64 m_outLineFreeNs = 0;  // when the last queued byte will have left the wire
    bool m_framesWritten = false;
    int m_drainWaits = 0;
    bool m_drainSeen = false;
    bool m_unplugPending = false; // unplug-at: the watch is going, nothing more is answered

    // Counters.
    qint64 m_bytesReceived = 0;
    qint64 m_bytesSent = 0;
    int m_framesReceived = 0;
    int m_framesSent = 0;
    int m_badFrames = 0;
    QHash<QString, int> m_requests;

    std::map<QString, std::unique_ptr<Role>> m_roles;
    Role* m_active = nullptr;
    QString m_pendingRole;
    bool m_delivering = false;
    // --trace-out FILE: every payload received and sent, with the wall-clock time.
    QFile* m_trace = nullptr;
    void trace(const char* direction, const QByteArray& payload);
};
