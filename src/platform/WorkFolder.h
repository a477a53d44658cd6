#pragma once
#include <QString>

namespace Platform {

// The per-user work folder: $XDG_DATA_HOME/QuorvaCONNECT on Linux, the user's
// local application-data folder on Windows. Always absolute.
QString workFolderPath();

// Creates path (with parents) and makes it readable by the owner only.
bool makePrivateFolder(const QString& path);

} // namespace Platform
