/*
 * Parses the --fault knob list into the Faults tables and spends per-request uses of those knobs
 * while answering. parse reads each KNOB[=VALUE] in turn and fills the matching table or field. It
 * stops at the first unknown name or bad value and reports it in *error. Names that other code
 * registered beforehand through registerKnob are kept as raw text in other. take and countDeltaFor
 * are the lookups made at answer time: an exact request key is tried before the "*" wildcard. A
 * positive use count falls by one each time it fires, while -1 never runs out.
 */
#include "Faults.h"

#include <QSet>

namespace {

// A function-local static, so KnobRegistration objects built during static initialisation in other
// files find the set already constructed, whatever the order of initialisation.
QSet<QString>& registeredKnobs()
{
    static QSet<QString> knobs;
    return knobs;
}

// Base 0 also accepts "0x1f" (31) or leading-zero octal; *value is left as it was when the text
// does not parse.
bool toInt(const QString& text, int* value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 0);
    if (ok)
        *value = v;
    return ok;
}

// "<key>" or "<key>:<n>" -> key and a use count (-1: every time).
bool parseKeyCount(const QString& value, QString* key, int* count)
{
    const int colon = value.indexOf(':');
    if (colon < 0) {
        *key = value.trimmed();
        *count = -1;
        return !key->isEmpty();
    }
    *key = value.left(colon).trimmed();
    // An explicit count must be positive: "list:3" gives list and 3, while "list:0" or "list:" is
    // rejected.
    return !key->isEmpty() && toInt(value.mid(colon + 1), count) && *count > 0;
}

} // namespace

void Faults::registerKnob(const QString& name)
{
    registeredKnobs().insert(name);
}

bool Faults::take(QHash<QString, int>& table, const QString& key, bool wildcard)
{
    // With {"list": 2}, a call for list fires twice and then, at 0, is skipped, letting a "*"
    // entry answer instead; an entry of -1 is never decremented.
    const QStringList keys = wildcard ? QStringList {key, QStringLiteral("*")} : QStringList {key};
    for (const QString& k : keys) {
        auto it = table.find(k);
        if (it == table.end() || it.value() == 0)
            continue;
        if (it.value() > 0)
            --it.value();
        return true;
    }
    return false;
}

int Faults::countDeltaFor(const QString& key) const
{
    if (countDelta.contains(key))
        return countDelta.value(key);
    return countDelta.value(QStringLiteral("*"), 0);
}

bool Faults::parse(const QStringList& knobs, QString* error)
{
    for (const QString& knob : knobs) {
        const int eq = knob.indexOf('=');
        const QString name = (eq < 0 ? knob : knob.left(eq)).trimmed();
        // The value is not trimmed here; the helpers trim each piece. A repeated knob for the same
        // key replaces the earlier entry in its table.
        const QString value = eq < 0 ? QString() : knob.mid(eq + 1);
        bool ok = true;
        if (name == QLatin1String("silence")) {
            QString key;
            int count = -1;
            ok = parseKeyCount(value, &key, &count);
            if (ok)
                silence.insert(key, count);
        } else if (name == QLatin1String("delay")) {
            // delay=<request>:<ms>[:<n>]
            const QStringList parts = value.split(':');
            int ms = 0;
            int uses = -1;
            ok = (parts.size() == 2 || parts.size() == 3) && !parts.at(0).trimmed().isEmpty()
                && toInt(parts.at(1), &ms) && ms >= 0 && (parts.size() == 2 || (toInt(parts.at(2), &uses) && uses > 0));
            if (ok) {
                delayMs.insert(parts.at(0).trimmed(), ms);
                delayUses.insert(parts.at(0).trimmed(), uses);
            }
        } else if (name == QLatin1String("bad-xor")) {
            QString key = QStringLiteral("*");
            int count = -1;
            if (!value.isEmpty())
                ok = parseKeyCount(value, &key, &count);
            if (ok)
                badXor.insert(key, count);
        } else if (name == QLatin1String("split-bytes")) {
            splitBytes = true;
            // Without a value the earlier gap stays, which is 0 unless it was set before.
            if (!value.isEmpty())
                ok = toInt(value, &splitGapMs) && splitGapMs >= 0;
        } else if (name == QLatin1String("noise")) {
            noiseBytes = 4;
            if (!value.isEmpty())
                ok = toInt(value, &noiseBytes) && noiseBytes > 0;
        } else if (name == QLatin1String("unplug-after")) {
            int n = 0;
            ok = toInt(value, &n) && n >= 0;
            unplugAfter = n;
        } else if (name == QLatin1String("unplug-at")) {
            // unplug-at=<request>[:<n>]: the nth such request (default the first) is never answered.
            QString key;
            int n = -1;
            ok = parseKeyCount(value, &key, &n);
            if (ok)
                unplugAt.insert(key, n < 0 ? 1 : n);
        } else if (name == QLatin1String("count")) {
            // count=<delta> or count=<request>:<delta>
            const int colon = value.lastIndexOf(':');
            int delta = 0;
            const QString key = colon < 0 ? QStringLiteral("*") : value.left(colon).trimmed();
            ok = toInt(colon < 0 ? value : value.mid(colon + 1), &delta) && !key.isEmpty();
            if (ok)
                countDelta.insert(key, delta);
        } else if (name == QLatin1String("epo-status")) {
            ok = toInt(value, &epoStatus) && epoStatus >= 0 && epoStatus <= 255;
        } else if (registeredKnobs().contains(name)) {
            other.insert(name, value);
        } else {
            *error = QStringLiteral("unknown fault knob: %1").arg(knob);
            return false;
        }
        if (!ok) {
            *error = QStringLiteral("bad value for fault knob: %1").arg(knob);
            return false;
        }
    }
    return true;
}
