// Settings scrambler on stored values of any kind, including well-formed ones
// whose compressed data claim a length of their choice. Promises: what it
// scrambles reads back unchanged; nothing it reads back is larger than 1 MiB
// or differs from the length the value declares.
#include "FuzzSupport.h"
#include "SettingsScrambler.h"

#include <QtEndian>

namespace {

constexpr quint64 kKey = Q_UINT64_C(0x0123456789abcdef);

// A stored value around the given compressed data, made the way the scrambler
// makes one: version, flags, then the XOR-chained random byte, checksum, data.
QByteArray storedValue(const QByteArray& data, quint8 random)
{
    QByteArray block;
    block.append(char(random));
    const quint16 sum = qChecksum(data.constData(), uint(data.size()));
    block.append(char(sum >> 8));
    block.append(char(sum & 0xFF));
    block.append(data);
    char last = 0;
    for (int i = 0; i < block.size(); ++i) {
        block[i] = char(block[i] ^ char((kKey >> (8 * (i % 8))) & 0xFF) ^ last);
        last = block[i];
    }
    return QByteArray("\x03\x03", 2) + block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    static SettingsScrambler scrambler(kKey);
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {
        const QByteArray plain = Fuzz::takeBytes(input, 2000);
        scrambler.setCompressionMode(input.ConsumeIntegralInRange<int>(0, 2));
        scrambler.setIntegrityMode(input.ConsumeIntegralInRange<int>(0, 2));
        bool ok = false;
        const QByteArray back = scrambler.unscramble(scrambler.scramble(plain), &ok);
        scrambler.setCompressionMode(SettingsScrambler::CompressionAuto);
        scrambler.setIntegrityMode(SettingsScrambler::IntegrityChecksum);
        Fuzz::check(ok && back == plain, "a scrambled value reads back unchanged");
        break;
    }
    case 1: {
        // Highly compressible data of up to 4 MiB, under any declared length.
        const int length = input.ConsumeIntegralInRange<int>(0, 4 * 1024 * 1024);
        const QByteArray unit = Fuzz::takeBytes(input, 8);
        QByteArray plain;
        plain.reserve(length);
        while (!unit.isEmpty() && plain.size() < length)
            plain += unit;
        plain.truncate(length);
        QByteArray compressed = qCompress(plain, 9);
        const quint32 declared = input.ConsumeBool() ? input.ConsumeIntegral<quint32>() : quint32(plain.size());
        qToBigEndian(declared, compressed.data());
        bool ok = false;
        const QByteArray back = scrambler.unscramble(storedValue(compressed, input.ConsumeIntegral<quint8>()), &ok);
        Fuzz::check(back.size() <= 1024 * 1024, "nothing read back is larger than 1 MiB");
        if (ok)
            Fuzz::check(quint32(back.size()) == declared && back == plain, "a value reads back as long as it declares");
        break;
    }
    default: {
        bool ok = false;
        const QByteArray back = scrambler.unscrambleBase64ToBytes(QString::fromLatin1(Fuzz::takeBytes(input, 4000)), &ok);
        Fuzz::check(back.size() <= 1024 * 1024, "nothing read back is larger than 1 MiB");
        Fuzz::check(ok || back.isEmpty(), "a failure reads back empty");
        break;
    }
    }
    return 0;
}
