#pragma once

// Fault knobs of the bootloader, the download agent and the connectivity chip (see README.md).
// Request keys: "bl-info" (81), "bl-write" (82), "agent-AC", "agent-A9", "agent-AD", "agent-A6",
// "agent-A2", "agent-A7", "agent-AE", "agent-AF" and "chip" (a good frame the chip received).
// withhold-ack and reject take a comma-separated list of KEY[:N|:N-M|:N-], N counting that request
// from 1 over the whole run (resends included); a bare KEY hits only the first one.

#include <QHash>
#include <QString>
#include <QVector>

class FirmwareFaults
{
public:
    // Reads the knobs out of the core's table of role knobs; false with a message when one is malformed.
    bool parse(const QHash<QString, QString>& knobs, QString* error);
    // Reads them from the running emulator's knobs; a malformed knob ends the process (exit code 2),
    // so a test never runs without the fault it asked for.
    static FirmwareFaults fromKnobs(const QHash<QString, QString>& knobs);

    bool withholds(const QString& key, int occurrence) const { return hits(m_withhold, key, occurrence); }
    bool rejects(const QString& key, int occurrence) const { return hits(m_reject, key, occurrence); }

    int lateReadyMs = 0;           // delay of the bootloader's ready byte; -1: never sent
    bool agentNoReady = false;     // the started agent never sends its ready byte
    int lateAgentReadyMs = 0;      // delay of the agent's ready byte
    bool chipOpenReply = false;    // the chip answers the tunnel command with an acknowledgement
    int chipSilentAfter = -1;      // the chip answers this many frames, then nothing any more
    bool silentAfterReboot = false; // the watch never comes back after the agent's closing command

private:
    struct Rule {
        QString key;
        int from = 1;
        int to = 1;
    };
    static bool parseRules(const QString& value, QVector<Rule>* rules);
    static bool hits(const QVector<Rule>& rules, const QString& key, int occurrence);

    QVector<Rule> m_withhold;
    QVector<Rule> m_reject;
};
