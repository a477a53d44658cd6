#pragma once

// Which watch the emulator plays, read from the identity text ("model,version,serial"): the model
// code names one of the three firmware platforms, which decides the flash layout and the few
// requests a platform's older versions do not know. Versions compare as plain strings, as the
// watches' own version texts do; an empty version is below every other.

#include <QString>
#include <QVector>

struct FlashRegion {
    QString name;    // "assets", "font"
    quint32 start;
    quint32 end;     // exclusive
};

class WatchModel {
public:
    enum Platform { Unknown, Arda, Brio, Civa };

    // The application image always starts here in the internal flash.
    static constexpr quint32 AppAddress = 0x8000;
    static constexpr quint32 AssetsAddress = 0x200000;
    static constexpr quint32 FontAddress = 0x400000;
    static constexpr quint32 ExtFlashSize = 16u * 1024u * 1024u;

    static WatchModel fromIdentity(const QString& identity);

    QString code;
    QString version;
    QString serial;
    Platform platform = Unknown;

    QString platformName() const;
    // The external-flash regions of the model, ascending; together they reach the end of the flash.
    QVector<FlashRegion> regions() const;

    // The Arda platform below "1.01.05" has no session, per-activity removal or clear
    // confirmation: its activities go with the removal list.
    bool knowsSessionRequests() const;
    // The Arda platform's "1.01.02" asks for track points in the 15-byte form only.
    bool wantsShortPointRequest() const;
    // Identity text with the version replaced (fields after it kept).
    static QString withVersion(const QString& identity, const QString& version);
};
