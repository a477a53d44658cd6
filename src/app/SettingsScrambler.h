#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

// Scrambles saved settings values (not a cipher: it only keeps them from being
// plain text). Layout: 03, flags, then an XOR-chained block of
// random byte, integrity field, data. The key must never change once values are stored.
class SettingsScrambler
{
public:
    enum CompressionMode { CompressionAuto = 0, CompressionAlways = 1, CompressionNever = 2 };
    enum IntegrityMode { IntegrityNone = 0, IntegrityChecksum = 1, IntegrityHash = 2 };
    enum Flag { FlagCompressed = 0x01, FlagChecksum = 0x02, FlagHash = 0x04 };

    SettingsScrambler();
    explicit SettingsScrambler(quint64 key);

    void setKey(quint64 key);
    void splitKey();

    void setCompressionMode(int mode) { compressionMode = mode; }
    void setIntegrityMode(int mode) { integrityMode = mode; }

    QByteArray scramble(const QByteArray& plain);
    QByteArray scramble(const QString& text);
    QString scrambleToBase64(const QString& text);
    QString scrambleToBase64(const QByteArray& plain);

    // ok (optional) tells a failure from a value that really is empty.
    QByteArray unscramble(const QByteArray& scrambled, bool* ok = nullptr);
    QString unscrambleToString(const QByteArray& scrambled);
    QString unscrambleFromBase64(const QString& text, bool* ok = nullptr);
    QByteArray unscrambleBase64ToBytes(const QString& text, bool* ok = nullptr);

    // The source of the random first byte; replaceable so a fixed vector can be tested.
    void setRandomSource(std::function<quint8()> source) { randomByte = std::move(source); }

    // The key the program stores its settings with.
    static quint64 programKey();

private:
    void seed();

    quint64 key = 0;
    QByteArray keyBytes;
    int compressionMode = CompressionAuto;
    int integrityMode = IntegrityChecksum;
    std::function<quint8()> randomByte;
};
