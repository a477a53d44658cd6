/*
 * Builds the RecordPlatform of each watch platform; the braces fill sourceName,
 * dailySourceNameAtTop, logPrefix and dailyLogWithTime, in that order.
 */
#include "RecordTypes.h"

#include "ModelTable.h"

RecordPlatform RecordPlatform::arda(const QString& sourceName)
{
    return {sourceName, true, QStringLiteral("TessorArda"), false};
}

RecordPlatform RecordPlatform::brio(const QString& sourceName)
{
    return {sourceName, false, QStringLiteral("TessorBrio"), true};
}

RecordPlatform RecordPlatform::civa(const QString& deviceName, const QString& sourceName)
{
    return {sourceName, false, deviceName, true};
}

RecordPlatform RecordPlatform::forModel(const ModelInfo& model)
{
    // An empty platform text falls back to the class name; any other platform gets the Civa
    // parameters with the class name as log prefix.
    const QLatin1String platform(*model.platform ? model.platform : model.className);
    const QString sourceName = QLatin1String(model.sourceName);
    if (platform == QLatin1String("TessorArda"))
        return arda(sourceName);
    if (platform == QLatin1String("TessorBrio"))
        return brio(sourceName);
    return civa(QLatin1String(model.className), sourceName);
}
