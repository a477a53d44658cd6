#pragma once
#include <QString>

#include <functional>

class QByteArray;
class QuorvaLogger;

// The logging entry of the lower layers. Lines go to the program's logger once
// Globals has installed it; before that (and in a module's unit test, which
// never builds Globals) they go to a sink a test may set, else to stderr.
// The raw data logs exist only with the program's logger.
namespace Log {

enum class Level { Info, Warn, Error };
using Sink = std::function<void(Level level, const QString& message)>;

void info(const QString& message);
void warn(const QString& message);
void error(const QString& message);
// Debug lines are dropped, as the log file keeps none.
inline void debug(const QString&) {}

// Globals installs its logger here; null uninstalls it.
void setLogger(QuorvaLogger* logger);
QuorvaLogger* logger();
// Where lines go while no logger is installed; an empty sink restores stderr.
void setSink(Sink sink);

void openActivityLog(const QString& path, bool overwrite);
void writeActivityLog(const QByteArray& data);
void closeActivityLog();
void openAssetsLog(const QString& path, bool overwrite);
void writeAssetsLog(const QByteArray& data);
void closeAssetsLog();

} // namespace Log
