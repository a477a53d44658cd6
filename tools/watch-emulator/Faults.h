#pragma once

// Fault knobs, given as `--fault KNOB[=VALUE]` (repeatable). See README.md.

#include <QHash>
#include <QString>
#include <QStringList>

struct Faults {
    // Request keys (e.g. "list", "identity") -> how many answers to drop or
    // delay; -1 means every one.
    QHash<QString, int> silence;
    QHash<QString, int> delayMs;
    QHash<QString, int> delayUses;
    // The first frame of the answers to these request keys gets a wrong
    // checksum; key "*" (the bare knob) corrupts every frame written.
    QHash<QString, int> badXor;
    // Count fields announced by count replies are off by this much; key "*"
    // applies to every count reply.
    QHash<QString, int> countDelta;
    bool splitBytes = false;
    int splitGapMs = 0;
    int noiseBytes = 0;
    qint64 unplugAfter = -1;
    // Request key -> the occurrence (from 1) at which the watch goes away instead of answering.
    QHash<QString, int> unplugAt;
    int epoStatus = 1;
    // Knobs registered by other roles (name -> value, "" when none).
    QHash<QString, QString> other;

    bool parse(const QStringList& knobs, QString* error);

    // Consumes one use of a per-request knob: true when it applies to this answer.
    static bool take(QHash<QString, int>& table, const QString& key, bool wildcard = true);
    int countDeltaFor(const QString& key) const;

    // Lets a role accept a knob of its own (read back from `other`).
    static void registerKnob(const QString& name);
};

struct KnobRegistration {
    explicit KnobRegistration(const QString& name) { Faults::registerKnob(name); }
};
