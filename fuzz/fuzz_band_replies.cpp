// The band reply reader that the search's probes and the check before an
// update share: any payload, read by either family's framed or raw probe.
// Promises: a Vela takes only its own two answers (F0 from its application,
// the transfer acknowledgement from its bootloader) and never names another
// model; an info reply is never a Vela's bootloader, whatever name it gives;
// a VelaX takes as its own only the identify reply and the info reply that
// give its own name, and a Vela's answers as another model; a reading that
// names a band describes it.
#include "BandDevice.h"
#include "FuzzSupport.h"

namespace {

using BandReplies::Family;
using BandReplies::Probe;
using BandReplies::Reading;

bool isInfoReply(const QByteArray& payload)
{
    QString name;
    return BandReplies::bootloaderName(payload, &name);
}

void checkVela(Probe probe, const QByteArray& payload, const Reading& r)
{
    Fuzz::check(r.kind != Reading::OtherModel, "a Vela's probe names no other model");
    const bool application = probe == Probe::Framed && !payload.isEmpty() && payload.at(0) == char(0xF0);
    const bool bootloader = probe == Probe::Raw && !payload.isEmpty() && payload.at(0) == 'v';
    Fuzz::check((r.kind == Reading::OwnApplication) == application, "a Vela's application only by F0");
    Fuzz::check((r.kind == Reading::OwnBootloader) == bootloader, "a Vela's bootloader only by its acknowledgement");
    Fuzz::check(!(isInfoReply(payload) && r.kind == Reading::OwnBootloader), "an info reply is no Vela's bootloader");
}

void checkVelaX(Probe probe, const QByteArray& payload, const QString& own, const Reading& r)
{
    QString name;
    if (r.kind == Reading::OwnBootloader)
        Fuzz::check(probe == Probe::Raw && BandReplies::bootloaderName(payload, &name) && name == own,
                    "a VelaX's bootloader only by an info reply with its own name");
    if (r.kind == Reading::OwnApplication)
        Fuzz::check(probe == Probe::Framed && payload.startsWith(QByteArray::fromHex("1116")) && r.model == own,
                    "a VelaX's application only by an identify reply with its own model");
    if (!payload.isEmpty() && (payload.at(0) == char(0xF0) || payload.at(0) == 'v'))
        Fuzz::check(r.kind == Reading::OtherModel || r.kind == Reading::NoBand,
                    "a Vela's answers are never a VelaX's own");
    if (r.kind == Reading::OtherModel)
        Fuzz::check(r.code.isEmpty() || r.code != own, "another model is reported under another name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::init();
    FuzzedDataProvider input(data, size);
    const Family family = input.ConsumeBool() ? Family::VelaX : Family::Vela;
    const Probe probe = input.ConsumeBool() ? Probe::Raw : Probe::Framed;
    // The driver's own model: the table's name, or what the input makes of it.
    const QString own = input.ConsumeBool() ? QStringLiteral("VelaX")
                                            : QString::fromLatin1(Fuzz::takeBytes(input, 8));
    const QByteArray payload = Fuzz::takeBytes(input, 300);

    const Reading r = BandReplies::read(family, probe, payload, own);
    if (family == Family::Vela)
        checkVela(probe, payload, r);
    else
        checkVelaX(probe, payload, own, r);
    Fuzz::check(r.bootloader == (r.kind != Reading::NoBand && probe == Probe::Raw),
                "what the raw probe names is a bootloader");
    if (r.kind != Reading::NoBand)
        Fuzz::check(!r.describe().isEmpty(), "a reading that names a band describes it");
    // The log's hint of what the other family reads in the reply names that family.
    const QString hint = BandReplies::otherFamilyReading(family, probe, payload);
    Fuzz::check(hint.isEmpty()
                    || hint.startsWith(family == Family::Vela ? QStringLiteral("read by the VelaX family's rules: ")
                                                              : QStringLiteral("read by the Vela family's rules: ")),
                "the hint names the other family");
    const Reading again = BandReplies::read(family, probe, payload, own);
    Fuzz::check(again.kind == r.kind && again.model == r.model && again.serial == r.serial,
                "the same reply reads the same");
    return 0;
}
