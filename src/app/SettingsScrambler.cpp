/*
 * Turns settings values into a versioned, flagged byte string and back. scramble can compress the
 * value with qCompress, puts a 16-bit checksum or a SHA-1 hash of that data in front, adds one
 * random byte before both, and XOR-chains the whole block with the eight key bytes. unscramble
 * undoes the chain, drops the random byte, checks whichever integrity field the flags name, and
 * then inflates with a size cap. A key must be set, through setKey or the key constructor, before
 * either direction works, and the same key must be used for both directions. The Base64 and string
 * forms only wrap the two byte methods.
 */
#include "SettingsScrambler.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QtDebug>

#include <zlib.h>

namespace {
// Written as the first output byte. unscramble refuses any other first byte, so a change to the
// layout needs a new value here.
constexpr char kVersion = 3;
// Upper bound, 1 MiB, for a decompressed value. It is checked against the declared length before
// any output buffer is allocated.
constexpr quint32 kMaxPlainSize = 1024 * 1024;

// qChecksum gives Qt's 16-bit CRC. scramble stores it as two bytes, high byte first.
quint16 checksumOf(const QByteArray& data)
{
    return qChecksum(data.constData(), static_cast<uint>(data.size()));
}

// The compressed form: 4-byte big-endian plain length, then a zlib stream.
// Inflates into a buffer one byte longer than the declared length, so a stream
// that inflates to more than it declares (or to more than the cap) is refused
// without ever being inflated whole. False for anything but exactly the declared length.
bool inflateDeclared(const QByteArray& compressed, QByteArray* plain)
{
    // Shorter than the four-byte length prefix, so this cannot be qCompress output.
    if (compressed.size() < 4)
        return false;
    // The length is read big-endian: a prefix of 00 00 01 00 declares 256 bytes.
    const quint32 declared = (quint32(quint8(compressed[0])) << 24) | (quint32(quint8(compressed[1])) << 16)
        | (quint32(quint8(compressed[2])) << 8) | quint32(quint8(compressed[3]));
    if (declared > kMaxPlainSize)
        return false;
    if (compressed.size() == 4) {
        // What qCompress makes of an empty value: the length alone.
        plain->clear();
        return declared == 0;
    }
    // The spare byte lets an over-long stream show itself. Take a stream that declares 5 bytes but
    // holds 6: it fills all 6 bytes, so produced (6) differs from declared (5) and the value is
    // refused. A longer stream runs out of room before Z_STREAM_END.
    QByteArray out(static_cast<int>(declared) + 1, Qt::Uninitialized);
    // Zero-initialised, so zalloc, zfree and opaque are null and inflateInit uses zlib's default
    // allocator.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData() + 4));
    stream.avail_in = static_cast<uInt>(compressed.size() - 4);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // A single call with Z_FINISH: either the whole stream ends inside the buffer or the result is
    // not Z_STREAM_END.
    const int result = inflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != declared)
        return false;
    out.truncate(static_cast<int>(declared));
    *plain = out;
    return true;
}
} // namespace

SettingsScrambler::SettingsScrambler()
{
    // With no key yet, keyBytes is empty, so scramble and unscramble only warn and return empty
    // until setKey is called.
    seed();
}

SettingsScrambler::SettingsScrambler(quint64 key)
    : key(key)
{
    splitKey();
    seed();
}

quint64 SettingsScrambler::programKey()
{
    // Fixed for the installation: values stored under another key read back empty.
    return Q_UINT64_C(0x5a1c3e7d9b2f4806);
}

// The generator is held by a shared_ptr, so every copy of the lambda, and so of a copied
// scrambler, draws from the same generator.
void SettingsScrambler::seed()
{
    // Seeded from the low 16 bits of the clock, like the process generator it stands for.
    auto generator = std::make_shared<QRandomGenerator>(
        static_cast<quint32>(QDateTime::currentMSecsSinceEpoch() & 0xFFFF));
    randomByte = [generator]() { return static_cast<quint8>(generator->generate() & 0xFF); };
}

void SettingsScrambler::setKey(quint64 newKey)
{
    key = newKey;
    splitKey();
}

void SettingsScrambler::splitKey()
{
    // Byte i holds bits 8i to 8i+7 of the key, lowest first: the key 0x0102030405060708 gives 08
    // 07 06 05 04 03 02 01.
    keyBytes.resize(8);
    for (int i = 0; i < 8; ++i)
        keyBytes[i] = static_cast<char>((key >> (8 * i)) & 0xFF);
}

QByteArray SettingsScrambler::scramble(const QByteArray& plain)
{
    if (keyBytes.isEmpty()) {
        qWarning("No key set.");
        return {};
    }
    QByteArray data = plain;
    char flags = 0;
    // Auto keeps the compressed form only when it is strictly shorter. A 10-byte value grows by
    // qCompress's 4-byte prefix plus zlib framing, so it is stored plain.
    if (compressionMode == CompressionAuto) {
        const QByteArray compressed = qCompress(plain, 9);
        if (compressed.size() < plain.size()) {
            data = compressed;
            flags |= FlagCompressed;
        }
    } else if (compressionMode == CompressionAlways) {
        // Always compresses even when the result is larger. Any mode other than Auto and Always
        // leaves the data plain with no compression flag.
        data = qCompress(plain, 9);
        flags |= FlagCompressed;
    }

    QByteArray integrity;
    // The integrity field covers the data as stored, compressed if it was, so unscramble checks it
    // before inflating.
    if (integrityMode == IntegrityChecksum) {
        flags |= FlagChecksum;
        const quint16 sum = checksumOf(data);
        integrity.append(static_cast<char>(sum >> 8));
        integrity.append(static_cast<char>(sum & 0xFF));
    } else if (integrityMode == IntegrityHash) {
        flags |= FlagHash;
        integrity = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    }

    QByteArray block;
    block.reserve(1 + integrity.size() + data.size());
    // The random byte changes every later byte through the chain, so the same value scrambled
    // twice gives different output.
    block.append(static_cast<char>(randomByte()));
    block.append(integrity);
    block.append(data);

    // Each output byte is the plain byte XOR key byte (i mod 8) XOR the previous output byte. With
    // key bytes 01 02 and block 10 20: c0 = 10^01 = 11, and c1 = 20^02^11 = 33.
    char last = 0;
    for (int i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(block[i] ^ keyBytes[i % 8] ^ last);
        last = block[i];
    }

    QByteArray result;
    result.reserve(2 + block.size());
    // Version and flags stay outside the chain, so unscramble can read them before undoing it.
    result.append(kVersion);
    result.append(flags);
    result.append(block);
    return result;
}

QByteArray SettingsScrambler::scramble(const QString& text)
{
    return scramble(text.toUtf8());
}

QString SettingsScrambler::scrambleToBase64(const QString& text)
{
    return QString::fromLatin1(scramble(text).toBase64());
}

QString SettingsScrambler::scrambleToBase64(const QByteArray& plain)
{
    return QString::fromLatin1(scramble(plain).toBase64());
}

QByteArray SettingsScrambler::unscramble(const QByteArray& scrambled, bool* ok)
{
    if (ok)
        *ok = false;
    if (keyBytes.isEmpty()) {
        qWarning("No key set.");
        return {};
    }
    // Fewer than three bytes cannot hold the version, the flags and the random byte.
    if (scrambled.size() < 3)
        return {};
    if (scrambled.at(0) != kVersion) {
        qWarning("Invalid version or not a cyphertext.");
        return {};
    }
    const char flags = scrambled.at(1);
    QByteArray block = scrambled.mid(2);
    // The chain is undone with the previous scrambled byte, which is saved before block[i] is
    // overwritten. In the example above, c1 gives 33^02^11 = 20.
    char last = 0;
    for (int i = 0; i < block.size(); ++i) {
        const char current = block[i];
        block[i] = static_cast<char>(current ^ keyBytes[i % 8] ^ last);
        last = current;
    }
    block.remove(0, 1); // the random byte

    // The checksum is tested before the hash, so with both flags set only the checksum is
    // verified. With neither flag set the data passes unchecked.
    if (flags & FlagChecksum) {
        if (block.size() < 2)
            return {};
        const quint16 stored = static_cast<quint16>((static_cast<quint8>(block[0]) << 8) | static_cast<quint8>(block[1]));
        block.remove(0, 2);
        if (stored != checksumOf(block))
            return {};
    } else if (flags & FlagHash) {
        if (block.size() < 20)
            return {};
        const QByteArray stored = block.left(20);
        block.remove(0, 20);
        if (stored != QCryptographicHash::hash(block, QCryptographicHash::Sha1))
            return {};
    }

    if (flags & FlagCompressed) {
        // A settings value is small: neither the declared length nor what the
        // data really inflate to may pass the cap, and the two must agree.
        QByteArray plain;
        if (!inflateDeclared(block, &plain))
            return {};
        block = plain;
    }
    // ok turns true only here. An empty value scrambled with the default modes comes back empty
    // with ok true, which is how a caller tells it from a failure.
    if (ok)
        *ok = true;
    return block;
}

QString SettingsScrambler::unscrambleToString(const QByteArray& scrambled)
{
    // Without ok, a failure and a truly empty value both give an empty string.
    return QString::fromUtf8(unscramble(scrambled));
}

QString SettingsScrambler::unscrambleFromBase64(const QString& text, bool* ok)
{
    return QString::fromUtf8(unscrambleBase64ToBytes(text, ok));
}

QByteArray SettingsScrambler::unscrambleBase64ToBytes(const QString& text, bool* ok)
{
    // Base64 text is ASCII, so toLatin1 loses nothing. Bytes that decode to a wrong layout are
    // refused by unscramble.
    return unscramble(QByteArray::fromBase64(text.toLatin1()), ok);
}
