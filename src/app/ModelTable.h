#pragma once
#include <QString>
#include <QVector>

// Every per-model fact in one table, one row per device type. Drivers set their
// identity and image names from their row, the servers controller picks the
// version client by it, the windows read the firmware page key; nothing else
// writes a device-type number.
struct ModelInfo
{
    int deviceType;
    const char* className;       // deviceName: the driver's class name
    const char* platform;        // the class it derives from ("" for a platform itself)
    const char* modelCode;       // compared with the identity the watch reports
    const char* modelName;
    const char* sourceName;      // "sourceName" of every record it uploads ("" when it uploads none)
    const char* replayPrefix;    // file-name prefix of its recorded data
    const char* firmwarePageKey; // which firmware page table of Globals ("" for none)
    const char* versionClient;   // class of its version client ("" for none)
    const char* versionPath;     // path and query start its version client asks
    const char* connectivityImage;
    const char* assetsImage;
    const char* unifontImage;    // only the Arda platform has one
    const char* appImage;
    const char* agentResource;   // download-agent image in the program's resources
};

namespace ModelTable {

const QVector<ModelInfo>& all();
// Null when no row matches.
const ModelInfo* byType(int deviceType);
const ModelInfo* byClassName(const QString& className);
const ModelInfo* byModelCode(const QString& modelCode);
const ModelInfo* byVersionClient(const QString& clientClass);

} // namespace ModelTable
