/*
 * Builds the record description of each serial platform. Arda sets the first flag, Brio and Civa
 * the second, and only Civa takes its device name from the caller.
 */
#include "RecordTypes.h"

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
