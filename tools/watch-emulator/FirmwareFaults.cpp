/*
 * Turns the bootloader, agent and chip knobs, held as raw text in the core's table of role knobs,
 * into occurrence rules and plain settings. The file-scope KnobRegistration objects register each
 * name at static initialisation, so that Faults::parse stores these knobs instead of rejecting
 * them. parse reads only the knobs present and stops at the first malformed one; fromKnobs wraps
 * it for the running emulator. A role then asks withholds or rejects with a request key and its
 * occurrence count, and hits matches that against the parsed ranges.
 */
#include "FirmwareFaults.h"

#include "Faults.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {
const KnobRegistration withholdKnob(QStringLiteral("withhold-ack"));
const KnobRegistration rejectKnob(QStringLiteral("reject"));
const KnobRegistration lateReadyKnob(QStringLiteral("late-ready"));
const KnobRegistration agentNoReadyKnob(QStringLiteral("agent-no-ready"));
const KnobRegistration chipSilentKnob(QStringLiteral("chip-silent"));
const KnobRegistration lateAgentReadyKnob(QStringLiteral("late-agent-ready"));
const KnobRegistration chipOpenReplyKnob(QStringLiteral("chip-open-reply"));
const KnobRegistration silentAfterRebootKnob(QStringLiteral("silent-after-reboot"));
}

bool FirmwareFaults::parseRules(const QString& value, QVector<Rule>* rules)
{
    // A trailing comma or an empty item gives an empty key, and that fails the whole list.
    for (const QString& item : value.split(QLatin1Char(','))) {
        const QStringList parts = item.trimmed().split(QLatin1Char(':'));
        if (parts.size() > 2 || parts.at(0).isEmpty())
            return false;
        Rule rule;
        rule.key = parts.at(0);
        if (parts.size() == 2) {
            const QString range = parts.at(1);
            const int dash = range.indexOf(QLatin1Char('-'));
            bool ok = false;
            // Example: "bl-write:2-5" gives from 2 and to 5, and "bl-write:3-" runs to the largest
            // int, so from the third on. A bare key keeps the defaults of 1 to 1.
            rule.from = (dash < 0 ? range : range.left(dash)).toInt(&ok);
            if (!ok || rule.from < 1)
                return false;
            if (dash < 0) {
                rule.to = rule.from;
            } else if (dash == range.size() - 1) {
                rule.to = std::numeric_limits<int>::max();
            } else {
                rule.to = range.mid(dash + 1).toInt(&ok);
                if (!ok || rule.to < rule.from)
                    return false;
            }
        }
        // Rules are appended, so parsing twice into the same object accumulates them.
        rules->append(rule);
    }
    return true;
}

bool FirmwareFaults::hits(const QVector<Rule>& rules, const QString& key, int occurrence)
{
    for (const Rule& r : rules) {
        // Keys match regardless of case and the range is inclusive; any one matching rule is
        // enough.
        if (r.key.compare(key, Qt::CaseInsensitive) == 0 && occurrence >= r.from && occurrence <= r.to)
            return true;
    }
    return false;
}

bool FirmwareFaults::parse(const QHash<QString, QString>& knobs, QString* error)
{
    if (knobs.contains(QStringLiteral("withhold-ack"))
        && !parseRules(knobs.value(QStringLiteral("withhold-ack")), &m_withhold)) {
        *error = QStringLiteral("withhold-ack wants KEY[:N|:N-M|:N-],...");
        return false;
    }
    if (knobs.contains(QStringLiteral("reject")) && !parseRules(knobs.value(QStringLiteral("reject")), &m_reject)) {
        *error = QStringLiteral("reject wants KEY[:N|:N-M|:N-],...");
        return false;
    }
    if (knobs.contains(QStringLiteral("late-ready"))) {
        const QString value = knobs.value(QStringLiteral("late-ready"));
        bool ok = true;
        // "never" skips toInt, so ok stays true and -1 passes the check; an empty value fails.
        lateReadyMs = value == QLatin1String("never") ? -1 : value.toInt(&ok);
        if (!ok || lateReadyMs < -1) {
            *error = QStringLiteral("late-ready wants milliseconds or \"never\"");
            return false;
        }
    }
    // These three are flags: their presence alone turns them on, whatever value they carry.
    agentNoReady = knobs.contains(QStringLiteral("agent-no-ready"));
    chipOpenReply = knobs.contains(QStringLiteral("chip-open-reply"));
    silentAfterReboot = knobs.contains(QStringLiteral("silent-after-reboot"));
    if (knobs.contains(QStringLiteral("late-agent-ready"))) {
        bool ok = false;
        lateAgentReadyMs = knobs.value(QStringLiteral("late-agent-ready")).toInt(&ok);
        if (!ok || lateAgentReadyMs < 0) {
            *error = QStringLiteral("late-agent-ready wants milliseconds");
            return false;
        }
    }
    if (knobs.contains(QStringLiteral("chip-silent"))) {
        const QString value = knobs.value(QStringLiteral("chip-silent"));
        bool ok = true;
        // A bare chip-silent gives 0, so the chip answers zero frames.
        chipSilentAfter = value.isEmpty() ? 0 : value.toInt(&ok);
        if (!ok || chipSilentAfter < 0) {
            *error = QStringLiteral("chip-silent wants a frame count");
            return false;
        }
    }
    return true;
}

FirmwareFaults FirmwareFaults::fromKnobs(const QHash<QString, QString>& knobs)
{
    FirmwareFaults faults;
    QString error;
    if (!faults.parse(knobs, &error)) {
        // Prints to stderr and exits with code 2 instead of returning, so a caller only ever gets
        // a fully parsed set.
        std::fprintf(stderr, "watch-emulator: bad fault knob: %s\n", qPrintable(error));
        std::exit(2);
    }
    return faults;
}
