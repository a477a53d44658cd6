#pragma once
// The cells of the fault matrix: each fault the watch emulator can inject, at
// each step of identifying a watch, importing its data, updating its firmware
// and updating a band, with the outcome the program must end in. A fault that
// a step cannot meet has no cell (the table shows a dot).
//
// Outcomes:
//   identify      found | bootloader (a watch in bootloader mode is listed) |
//                 parked (one probe round without an answer) | gone (unplugged, nothing kept)
//   import        ok | failed, with the activities the service took
//   (band) update done | retry, done (a retry offer, accepted, then done) |
//                 offer (declined: nothing goes on) | exhausted (five failures) |
//                 failed (views 108) | no package (the download failed) |
//                 sync first (the watch seems to hold activities)
// Waits in the cells are those of the matrix's timing profile (MatrixWaits).

#include <QList>
#include <QString>
#include <QStringList>

namespace FaultMatrix {

enum class Operation { Identify, Import, Update, BandUpdate };

// What a cell does beyond the emulator's knobs.
enum class Special {
    None,
    UnplugAfterWatchProbe,        // the band goes once the watch probe has given up on it
    UnplugAtFirstProgress,        // the band goes once its transfer reported progress
    ServiceFailsSecondUpload,     // 500 for the second activity upload
    ServiceDuplicateFirstUpload,  // 409 for the first activity upload
    ServiceFailsDailyUpload,      // 500 for the first daily-record upload
    ServiceFailsDownload,         // 500 for the firmware download
};

// The protocol waits a fault is measured against (the matrix shortens only the
// two long waits of the data module; the others keep the program's values).
struct MatrixWaits
{
    static constexpr int reply = 2000;        // identity, data requests, bootloader, chip acknowledgements
    static constexpr int agentReply = 3000;   // download-agent requests
    static constexpr int dailyReply = 3000;   // daily count and removal (shortened)
    static constexpr int trackInfoReply = 3000; // track-point count (shortened)
    static constexpr int late = 600;          // an answer that comes late, yet in time
    static constexpr int overdue = 700;       // how far past its wait an answer comes too late
};

struct Cell
{
    Operation op = Operation::Identify;
    QString step;
    QString fault;     // the column
    QStringList knobs; // "--fault" values, and options given as "--name", "value"
    QString model = QStringLiteral("brio"); // the watch's model code (identify, import, update)
    QStringList watch; // the emulator's own arguments, when not the operation's usual watch
    QString expected;
    int expectedAdded = -1; // import: activities the service took (-1: not checked)
    bool ci = false;        // in the subset CI runs
    bool declineRetries = false;
    Special special = Special::None;

    QString row() const;
    QString name() const { return row() + QStringLiteral(" x ") + fault; }
};

// The columns, in the table's order.
inline QStringList faultColumns()
{
    return {"silence", "late", "too late", "bad xor", "split bytes", "noise", "count", "unplug", "lost ack",
            "refused", "chip silent", "no reboot", "stray reply", "service"};
}

inline QString operationName(Operation op)
{
    switch (op) {
    case Operation::Identify: return QStringLiteral("identify");
    case Operation::Import: return QStringLiteral("import");
    case Operation::Update: return QStringLiteral("update");
    case Operation::BandUpdate: return QStringLiteral("band update");
    }
    return QString();
}

inline QString Cell::row() const
{
    return operationName(op) + QStringLiteral(": ") + step;
}

namespace Build {

inline QString ms(int value)
{
    return QString::number(value);
}

// A silent, late, overdue and garbled answer to one request key, and an unplug at it.
struct KeyFaults
{
    QString key;
    int wait = MatrixWaits::reply;
    int unplugAt = 1;
};

class Table
{
public:
    Operation op = Operation::Identify;
    QString step;
    QList<Cell> cells;

    Table& at(Operation operation, const QString& name)
    {
        op = operation;
        step = name;
        watch.clear();
        model = QStringLiteral("brio");
        return *this;
    }

    // A step of another model's watch, with the operation's usual arguments.
    Table& of(const QString& modelCode)
    {
        model = modelCode;
        return *this;
    }

    QStringList watch;
    QString model = QStringLiteral("brio");

    Table& at(Operation operation, const QString& name, const QStringList& watchArguments)
    {
        at(operation, name);
        watch = watchArguments;
        return *this;
    }

    Cell& add(const QString& fault, const QStringList& knobs, const QString& expected)
    {
        Cell c;
        c.op = op;
        c.step = step;
        c.watch = watch;
        c.model = model;
        c.fault = fault;
        c.knobs = knobs;
        c.expected = expected;
        cells.append(c);
        return cells.last();
    }

    // The five faults every answered request can meet; `inTime` and `overdue`
    // are the outcomes of a late answer within and beyond its wait.
    void answerFaults(const KeyFaults& k, const QString& lost, const QString& inTime, const QString& unplugged)
    {
        add("silence", {"silence=" + k.key + ":1"}, lost);
        add("late", {"delay=" + k.key + ":" + ms(MatrixWaits::late) + ":1"}, inTime);
        add("too late", {"delay=" + k.key + ":" + ms(k.wait + MatrixWaits::overdue) + ":1"}, lost);
        add("bad xor", {"bad-xor=" + k.key + ":1"}, lost);
        add("unplug", {"unplug-at=" + k.key + ":" + QString::number(k.unplugAt)}, unplugged);
    }
};

} // namespace Build

// Every cell, in table order. Marks: ci (in the CI subset), added (import
// counts), decline (retry offers declined, for faults that stay).
inline QList<Cell> allCells()
{
    using namespace Build;
    using O = Operation;
    Table t;
    auto mark = [&t](const QString& fault) -> Cell& {
        for (Cell& c : t.cells) {
            if (c.op == t.op && c.step == t.step && c.fault == fault)
                return c;
        }
        qFatal("no cell %s", qPrintable(fault));
    };

    // ---- identify: a TessorBrio found through the TessorArda probe ----------
    // A lost identity answer leaves the port without a driver for its one probe
    // round; a lost clock answer is tolerated.
    t.at(O::Identify, "identity").answerFaults({"identity"}, "parked", "found", "gone");
    mark("silence").ci = true;
    mark("unplug").ci = true;
    t.at(O::Identify, "clock").answerFaults({"time"}, "found", "found", "gone");
    mark("silence").ci = true;
    // A watch in bootloader mode answers only the bootloader question.
    t.at(O::Identify, "bootloader mode", {"--mode", "bootloader", "--bootloader-model", "QBL-BRIO"})
        .answerFaults({"bl-info"}, "parked", "bootloader", "gone");
    t.add("lost ack", {"withhold-ack=bl-info"}, "parked");
    t.add("refused", {"reject=bl-info"}, "parked").ci = true;
    mark("bad xor").ci = true;
    // A band: the watch probe gets nothing, the VelaX probe is answered.
    t.at(O::Identify, "band probe", {"--mode", "band", "--band-model", "VelaX"});
    t.add("silence", {"silence=band-probe"}, "parked").ci = true;
    t.add("split bytes", {"split-bytes"}, "found");
    t.add("unplug", {}, "gone").special = Special::UnplugAfterWatchProbe;
    // Each probe answer comes twice: the band is filed once.
    t.add("stray reply", {"band-repeat-reply=100"}, "found");
    t.at(O::Identify, "band probe (Vela)", {"--mode", "band", "--band-model", "Vela"});
    t.add("silence", {"silence=band-probe"}, "parked");
    t.add("split bytes", {"split-bytes"}, "found").ci = true;
    t.add("stray reply", {"band-repeat-reply=100"}, "found");
    // A band in its bootloader answers only the raw probe, at its own speed, and is
    // filed as its band, ready for an update.
    t.at(O::Identify, "band bootloader", {"--mode", "band", "--band-model", "VelaX", "--band-mode", "bootloader"});
    t.add("silence", {"silence=band-raw-probe"}, "parked").ci = true;
    t.add("split bytes", {"split-bytes"}, "found");
    t.add("unplug", {}, "gone").special = Special::UnplugAfterWatchProbe;
    t.at(O::Identify, "every step");
    t.add("split bytes", {"split-bytes"}, "found").ci = true;
    t.add("noise", {"noise=6"}, "found").ci = true;
    // Every frame garbled: nothing is filed.
    t.add("bad xor", {"bad-xor"}, "parked").ci = true;
    // A TessorCiva: found through the probes of the two older platforms.
    t.at(O::Identify, "identity (Civa)").of("civa").answerFaults({"identity"}, "parked", "found", "gone");
    mark("late").ci = true;
    t.add("noise", {"noise=6"}, "found");

    // ---- import: a TessorBrio with daily records and three activities --------
    // Any lost answer ends the import as failed; what the service took before
    // stays taken (and off the watch). The removals' answers are tolerated.
    auto importFaults = [&](const QString& step, const KeyFaults& k, int addedBefore, bool counted) {
        t.at(O::Import, step).answerFaults(k, "failed", "ok", "failed");
        for (Cell& c : t.cells) {
            if (c.op == O::Import && c.step == step)
                c.expectedAdded = c.expected == QLatin1String("ok") ? 3 : addedBefore;
        }
        if (counted)
            t.add("count", {"count=" + k.key + ":1"}, "failed").expectedAdded = addedBefore;
    };
    importFaults("session", {"session"}, 0, false);
    mark("silence").ci = true;
    importFaults("daily count", {"dailycount", MatrixWaits::dailyReply}, 0, true);
    mark("count").ci = true;
    importFaults("daily records", {"daily"}, 0, true);
    mark("unplug").ci = true;
    t.at(O::Import, "daily upload");
    t.add("service", {}, "failed").special = Special::ServiceFailsDailyUpload;
    t.cells.last().expectedAdded = 0;
    t.cells.last().ci = true;
    importFaults("activity list", {"list"}, 0, true);
    mark("late").ci = true;
    // The second activity's request is where an unplug comes: the first is on the service by then.
    importFaults("summary", {"summary", MatrixWaits::reply, 2}, 0, false);
    mark("silence").ci = true;
    mark("unplug").expectedAdded = 1;
    importFaults("laps", {"laps", MatrixWaits::reply, 2}, 0, true);
    mark("bad xor").ci = true;
    mark("unplug").expectedAdded = 1;
    importFaults("track count", {"gpsinfo", MatrixWaits::trackInfoReply, 2}, 0, true);
    mark("too late").ci = true;
    // Fewer points than announced: the end reply's count is what the points are checked against.
    mark("count").expected = QStringLiteral("ok");
    mark("count").expectedAdded = 3;
    mark("unplug").expectedAdded = 1;
    importFaults("track points", {"points", MatrixWaits::reply, 2}, 0, true);
    mark("count").ci = true;
    mark("unplug").expectedAdded = 1;
    t.at(O::Import, "activity upload");
    t.add("service", {}, "failed").special = Special::ServiceFailsSecondUpload;
    t.cells.last().expectedAdded = 1;
    t.cells.last().ci = true;
    t.at(O::Import, "upload answered 409");
    t.add("service", {}, "ok").special = Special::ServiceDuplicateFirstUpload;
    t.cells.last().expectedAdded = 2;
    t.cells.last().ci = true;
    // The watch not confirming a removal does not stop the import.
    t.at(O::Import, "activity removal").answerFaults({"removeactivity", MatrixWaits::reply, 2}, "ok", "ok", "failed");
    for (Cell& c : t.cells) {
        if (c.op == O::Import && c.step == QLatin1String("activity removal"))
            c.expectedAdded = c.expected == QLatin1String("ok") ? 3 : 2;
    }
    mark("silence").ci = true;
    t.at(O::Import, "daily removal").answerFaults({"removedaily", MatrixWaits::dailyReply}, "ok", "ok", "ok");
    mark("unplug").ci = true;
    t.at(O::Import, "clear").answerFaults({"clear"}, "ok", "ok", "ok");
    mark("bad xor").ci = true;
    // TessorArda below 1.01.05 removes its activities with one list at the end.
    t.at(O::Import, "removal list (Arda)", {"--identity", "arda,1.01.04,MXAR01"}).answerFaults({"removal"}, "ok", "ok", "ok");
    mark("silence").ci = true;
    for (Cell& c : t.cells) {
        if (c.op == O::Import && c.expectedAdded < 0)
            c.expectedAdded = 3;
    }
    t.at(O::Import, "every step");
    t.add("split bytes", {"split-bytes"}, "ok").ci = true;
    t.add("noise", {"noise=6"}, "ok").ci = true;
    for (Cell& c : t.cells) {
        if (c.op == O::Import && c.step == QLatin1String("every step"))
            c.expectedAdded = 3;
    }
    // The watch goes in the middle of a frame, wherever its bytes run out: the
    // import fails; how many activities the service had by then is not fixed.
    t.add("unplug", {"unplug-after=3000"}, "failed").ci = true;
    // A TessorCiva imports as a TessorBrio does: the same promises at its steps.
    t.at(O::Import, "session (Civa)").of("civa").answerFaults({"session"}, "failed", "ok", "failed");
    for (Cell& c : t.cells) {
        if (c.op == O::Import && c.step == QLatin1String("session (Civa)"))
            c.expectedAdded = c.expected == QLatin1String("ok") ? 3 : 0;
    }
    mark("bad xor").ci = true;
    t.at(O::Import, "track points (Civa)").of("civa").answerFaults({"points", MatrixWaits::reply, 2}, "failed", "ok", "failed");
    t.add("count", {"count=points:1"}, "failed");
    for (Cell& c : t.cells) {
        if (c.op == O::Import && c.step == QLatin1String("track points (Civa)"))
            c.expectedAdded = c.expected == QLatin1String("ok") ? 3 : c.fault == QLatin1String("unplug") ? 1 : 0;
    }
    mark("unplug").ci = true;
    t.at(O::Import, "upload answered 409 (Civa)").of("civa");
    t.add("service", {}, "ok").special = Special::ServiceDuplicateFirstUpload;
    t.cells.last().expectedAdded = 2;
    t.cells.last().ci = true;
    t.at(O::Import, "activity upload (Civa)").of("civa");
    t.add("service", {}, "failed").special = Special::ServiceFailsSecondUpload;
    t.cells.last().expectedAdded = 1;
    t.cells.last().ci = true;
    t.at(O::Import, "every step (Civa)").of("civa");
    t.add("split bytes", {"split-bytes"}, "ok").expectedAdded = 3;
    t.add("noise", {"noise=6"}, "ok").expectedAdded = 3;
    t.cells.last().ci = true;

    // ---- update: a TessorBrio from 1.02.05 to 1.02.09 -----------------------
    // A fault that hits one request costs one attempt: the retry goes through.
    // A fault that stays is declined at its first offer, and nothing goes on.
    t.at(O::Update, "download");
    t.add("service", {}, "no package").special = Special::ServiceFailsDownload;
    t.cells.last().ci = true;
    t.at(O::Update, "activity check").answerFaults({"list"}, "retry, done", "done", "offer");
    // The activity count alone decides: the watch seems to hold an activity.
    t.add("count", {"count=list:1"}, "sync first");
    mark("silence").ci = true;
    mark("count").ci = true;
    t.at(O::Update, "bootloader");
    // The ready byte only hastens the agent: without it the wait sends it.
    t.add("silence", {"late-ready=never"}, "done");
    t.add("late", {"late-ready=100"}, "done");
    t.add("too late", {"late-ready=350"}, "done").ci = true;
    t.add("unplug", {"unplug-at=bootloader:1"}, "offer");
    auto updateFaults = [&](const QString& step, const QString& key, int wait, int lostAt,
                            const QString& model = QStringLiteral("brio")) {
        t.at(O::Update, step).of(model).answerFaults({key, wait, lostAt}, "retry, done", "done", "offer");
        t.add("lost ack", {"withhold-ack=" + key + ":" + QString::number(lostAt)}, "retry, done");
        t.add("refused", {"reject=" + key + ":" + QString::number(lostAt)}, "retry, done");
    };
    updateFaults("bootloader info", "bl-info", MatrixWaits::reply, 1);
    mark("lost ack").ci = true;
    updateFaults("agent load", "bl-write", MatrixWaits::reply, 3);
    mark("bad xor").ci = true;
    t.at(O::Update, "agent start");
    t.add("silence", {"agent-no-ready"}, "offer");
    t.add("late", {"late-agent-ready=200"}, "done");
    t.add("too late", {"late-agent-ready=700"}, "offer").ci = true;
    t.add("unplug", {"unplug-at=bl-run"}, "offer");
    updateFaults("transaction", "agent-AC", MatrixWaits::agentReply, 1);
    // Refused at every attempt: five failures, then the end of the road.
    mark("refused").knobs = QStringList{"reject=agent-AC:1-"};
    mark("refused").expected = QStringLiteral("exhausted");
    mark("refused").ci = true;
    // The chip's acknowledgements: the transfer engine starts again by itself.
    t.at(O::Update, "connectivity chip").answerFaults({"chip", MatrixWaits::reply, 3}, "done", "done", "offer");
    t.add("lost ack", {"withhold-ack=chip:3"}, "done").ci = true;
    t.add("chip silent", {"chip-silent=4"}, "offer").ci = true;
    // The chip answers the tunnel command itself: what came back is dropped before the transfer.
    t.add("stray reply", {"chip-open-reply"}, "done").ci = true;
    updateFaults("flash erase", "agent-A9", MatrixWaits::agentReply, 1);
    mark("refused").ci = true;
    updateFaults("assets", "agent-AD", MatrixWaits::agentReply, 2);
    mark("silence").ci = true;
    // The agent module sends a refused block again four times by itself; the fifth refusal is the failure.
    mark("refused").knobs = QStringList{"reject=agent-AD:2-6"};
    updateFaults("application header", "agent-A6", MatrixWaits::agentReply, 1);
    mark("too late").ci = true;
    updateFaults("application blocks", "agent-A2", MatrixWaits::agentReply, 2);
    mark("unplug").ci = true;
    updateFaults("application check", "agent-A7", MatrixWaits::agentReply, 1);
    mark("late").ci = true;
    t.at(O::Update, "reboot command");
    t.add("unplug", {"unplug-at=agent-A4"}, "failed").ci = true;
    t.at(O::Update, "after the reboot");
    t.add("no reboot", {"silent-after-reboot"}, "failed").ci = true;
    t.add("unplug", {"unplug-at=identity:3"}, "failed");
    t.at(O::Update, "every step");
    t.add("split bytes", {"split-bytes"}, "done").ci = true;
    t.add("noise", {"noise=6"}, "done").ci = true;
    // A TessorCiva takes the same road.
    t.at(O::Update, "activity check (Civa)").of("civa").answerFaults({"list"}, "retry, done", "done", "offer");
    t.add("count", {"count=list:1"}, "sync first");
    mark("unplug").ci = true;
    updateFaults("transaction (Civa)", "agent-AC", MatrixWaits::agentReply, 1, QStringLiteral("civa"));
    mark("lost ack").ci = true;
    t.at(O::Update, "connectivity chip (Civa)").of("civa");
    t.add("lost ack", {"withhold-ack=chip:3"}, "done").ci = true;
    t.add("chip silent", {"chip-silent=4"}, "offer");
    t.at(O::Update, "after the reboot (Civa)").of("civa");
    t.add("no reboot", {"silent-after-reboot"}, "failed").ci = true;
    t.at(O::Update, "every step (Civa)").of("civa");
    t.add("split bytes", {"split-bytes"}, "done");
    t.add("noise", {"noise=6"}, "done").ci = true;
    // A TessorArda does not take the ready byte and writes its font image too.
    t.at(O::Update, "bootloader (Arda)").of("arda");
    t.add("silence", {"late-ready=never"}, "done").ci = true;
    t.add("unplug", {"unplug-at=bootloader:1"}, "offer");
    updateFaults("external flash (Arda)", "agent-AD", MatrixWaits::agentReply, 2, QStringLiteral("arda"));
    mark("refused").knobs = QStringList{"reject=agent-AD:2-6"};
    mark("lost ack").ci = true;
    t.at(O::Update, "after the reboot (Arda)").of("arda");
    t.add("no reboot", {"silent-after-reboot"}, "failed").ci = true;
    t.at(O::Update, "every step (Arda)").of("arda");
    t.add("split bytes", {"split-bytes"}, "done");
    t.add("noise", {"noise=6"}, "done").ci = true;
    for (Cell& c : t.cells) {
        if (c.op == O::Update && c.expected == QLatin1String("offer"))
            c.declineRetries = true;
    }

    // ---- band update: a VelaX -------------------------------------------------
    t.at(O::BandUpdate, "download");
    t.add("service", {}, "no package").special = Special::ServiceFailsDownload;
    t.cells.last().ci = true;
    t.at(O::BandUpdate, "bootloader command");
    t.add("silence", {"band-stay-in-application"}, "offer").ci = true;
    t.at(O::BandUpdate, "transfer");
    t.add("lost ack", {"withhold-ack=chip:6"}, "done").ci = true;
    t.add("chip silent", {"chip-silent=3"}, "offer");
    t.add("split bytes", {"split-bytes"}, "done");
    t.add("unplug", {}, "offer").special = Special::UnplugAtFirstProgress;
    t.cells.last().ci = true;
    for (Cell& c : t.cells) {
        if (c.op == O::BandUpdate && c.expected == QLatin1String("offer"))
            c.declineRetries = true;
    }
    return t.cells;
}

} // namespace FaultMatrix
