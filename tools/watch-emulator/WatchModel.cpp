/*
 * Maps an identity text to a WatchModel and answers platform-dependent questions about flash
 * regions and known requests. fromIdentity splits the text into code, version and serial and looks
 * the code up in a fixed table. A code not in the table leaves the platform Unknown, which the
 * other methods treat as they treat Brio and Civa.
 */
#include "WatchModel.h"

#include <QStringList>

namespace {

struct ModelRow {
    const char* code;
    WatchModel::Platform platform;
};

// Every model code a watch of these platforms reports.
const ModelRow modelTable[] = {
    {"arda", WatchModel::Arda}, {"TS02", WatchModel::Arda},
    {"brio", WatchModel::Brio}, {"kav1", WatchModel::Brio}, {"TS03", WatchModel::Brio},
    {"civa", WatchModel::Civa}, {"civc", WatchModel::Civa}, {"civp", WatchModel::Civa},
    {"TS01", WatchModel::Civa}, {"TS04", WatchModel::Civa}, {"TS05", WatchModel::Civa},
};

} // namespace

WatchModel WatchModel::fromIdentity(const QString& identity)
{
    // Missing fields come out empty: "TS02" alone gives an empty version and serial.
    const QStringList fields = identity.split(QLatin1Char(','));
    WatchModel model;
    model.code = fields.value(0);
    model.version = fields.value(1);
    model.serial = fields.value(2);
    for (const ModelRow& row : modelTable) {
        if (model.code == QLatin1String(row.code))
            model.platform = row.platform;
    }
    return model;
}

QString WatchModel::platformName() const
{
    switch (platform) {
    case Arda:
        return QStringLiteral("arda");
    case Brio:
        return QStringLiteral("brio");
    case Civa:
        return QStringLiteral("civa");
    case Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QVector<FlashRegion> WatchModel::regions() const
{
    if (platform == Arda)
        return {{QStringLiteral("assets"), AssetsAddress, FontAddress}, {QStringLiteral("font"), FontAddress, ExtFlashSize}};
    return {{QStringLiteral("assets"), AssetsAddress, ExtFlashSize}};
}

bool WatchModel::knowsSessionRequests() const
{
    // String comparison: "1.01.05" and "1.02.00" qualify, while "1.01.04" and an empty version do
    // not.
    return platform != Arda || version >= QLatin1String("1.01.05");
}

bool WatchModel::wantsShortPointRequest() const
{
    return platform == Arda && version == QLatin1String("1.01.02");
}

QString WatchModel::withVersion(const QString& identity, const QString& version)
{
    QStringList fields = identity.split(QLatin1Char(','));
    // Pads a text without a comma so the version lands in the second field: "arda" with "1.01.05"
    // gives "arda,1.01.05".
    while (fields.size() < 2)
        fields << QString();
    fields[1] = version;
    return fields.join(QLatin1Char(','));
}
