// Bootloader protocol: answers of any shape to the model query and to the
// writing of the download agent, t501 expiring in between.
// Promises: an answer while nothing is asked changes nothing; the agent goes
// out block by block from 0x20002000 on, each block fitting a frame, and the
// run command follows only the last acknowledged block of the whole image.
#include "BusCapture.h"
#include "EventArgs.h"
#include "FuzzSupport.h"
#include "MessageEnum.h"
#include "SysModBlp.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QString agentPath = Fuzz::scratchDir() + QStringLiteral("/agent.bin");
    QByteArray agent;
    SysModBlp blp;
    blp.t501.setInterval(0);
    BusCapture bus(&blp);
    bus.captureErrors(&blp);

    QByteArray written;   // agent bytes sent so far in this attempt
    bus.onEmission = [&](const BusEmission& e) {
        if (e.message != MessageEnum::MsgCupDataReq || e.bytes.isEmpty())
            return;
        Fuzz::check(e.bytes.size() <= 247, "every request fits a frame");
        const quint8 command = quint8(e.bytes.at(0));
        if (command == 0x82) {
            Fuzz::check(e.bytes.size() > 9, "a block carries data");
            Fuzz::check(Fuzz::u32At(e.bytes, 1) == SysModBlp::AgentLoadAddress + quint32(written.size()),
                        "blocks follow one another from the load address");
            Fuzz::check(int(Fuzz::u32At(e.bytes, 5)) == e.bytes.size() - 9, "a block's length is its data");
            written += e.bytes.mid(9);
        } else if (command == 0x83) {
            Fuzz::check(!written.isEmpty() && written == agent, "the agent runs only once written whole");
        }
    };

    for (int step = 0; step < 48 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            blp.handleEvent(7, MessageEnum::MsgBlpStartReq, nullptr);
            break;
        case 1:
            blp.handleEvent(7, MessageEnum::MsgBlpQueryInfoReq, nullptr);
            break;
        case 2: {
            const QByteArray image = Fuzz::takeBytes(input, 700);
            EventArgsBlpTransferDownloadAgentReq req;
            req.filePath = agentPath + QStringLiteral(".refused");
            if (blp.state == SysModBlp::StateStarted) {
                // A new attempt gets a file of its own: one still being read is never changed.
                agent = image;
                written.clear();
                req.filePath = agentPath + QString::number(step);
                QFile file(req.filePath);
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    file.write(agent);
            }
            blp.handleEvent(7, MessageEnum::MsgBlpTransferDownloadAgentReq, &req);
            break;
        }
        case 3:
        case 4: {
            EventArgsCupDataInd ind;
            if (input.ConsumeIntegralInRange<int>(0, 3) > 0) {
                ind.payload.append(char(0x90));
                ind.payload.append(char(input.ConsumeBool() ? 0x81 : 0x82));
                ind.payload.append(char(input.ConsumeIntegralInRange<int>(0, 3)));
            }
            ind.payload += Fuzz::takeBytes(input, 40);
            const int stateBefore = blp.state;
            const bool asked = stateBefore == SysModBlp::StateAgentInfo || stateBefore == SysModBlp::StateQuery
                               || stateBefore == SysModBlp::StateWriting;
            const bool isAnswer = !ind.payload.isEmpty() && quint8(ind.payload.at(0)) == 0x90;
            const int emitted = bus.emissions.size();
            const int errors = bus.errors.size();
            blp.handleEvent(7, MessageEnum::MsgCupDataInd, &ind);
            if (isAnswer && !asked) {
                Fuzz::check(bus.emissions.size() == emitted && bus.errors.size() == errors,
                            "an answer while nothing is asked raises nothing");
                Fuzz::check(blp.state == stateBefore, "an answer while nothing is asked changes nothing");
            }
            break;
        }
        case 5:
            Fuzz::runTimers(1);
            break;
        default:
            blp.stop();
            break;
        }
    }
    bus.onEmission = nullptr;
    return 0;
}
