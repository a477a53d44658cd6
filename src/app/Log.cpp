/*
 * Sends each line to the installed logger if there is one, else to the sink a test set, else to
 * stderr. The raw activity and assets log calls do nothing while no logger is installed. The
 * logger pointer and the sink are function-local statics, so both exist from the first call
 * whatever the order of static setup.
 */
#include "Log.h"

#include "QuorvaLogger.h"

#include <cstdio>

namespace Log {

namespace {

// Returns a reference so that setLogger can assign through it and write reads the same slot.
QuorvaLogger*& installed()
{
    static QuorvaLogger* logger = nullptr;
    return logger;
}

Sink& sink()
{
    static Sink s;
    return s;
}

void write(Level level, const QString& message)
{
    if (QuorvaLogger* logger = installed()) {
        switch (level) {
        case Level::Info: logger->info(message); break;
        case Level::Warn: logger->warn(message); break;
        case Level::Error: logger->error(message); break;
        }
        return;
    }
    if (sink()) {
        sink()(level, message);
        return;
    }
    // The tags follow the enum order Info, Warn, Error, so Level::Warn prints as "[Warn] message".
    static const char* const tags[] = {"Info", "Warn", "Error"};
    std::fprintf(stderr, "[%s] %s\n", tags[static_cast<int>(level)], message.toLocal8Bit().constData());
}

} // namespace

void info(const QString& message) { write(Level::Info, message); }
void warn(const QString& message) { write(Level::Warn, message); }
void error(const QString& message) { write(Level::Error, message); }

void setLogger(QuorvaLogger* logger) { installed() = logger; }
QuorvaLogger* logger() { return installed(); }
// An empty function makes sink() test false, so lines fall back to stderr.
void setSink(Sink s) { sink() = std::move(s); }

void openActivityLog(const QString& path, bool overwrite)
{
    if (QuorvaLogger* l = installed())
        l->openActivityLogger(path, overwrite);
}

void writeActivityLog(const QByteArray& data)
{
    if (QuorvaLogger* l = installed())
        l->writeActivityLog(data);
}

void closeActivityLog()
{
    if (QuorvaLogger* l = installed())
        l->closeActivityLogger();
}

void openAssetsLog(const QString& path, bool overwrite)
{
    if (QuorvaLogger* l = installed())
        l->openAssetsLogger(path, overwrite);
}

void writeAssetsLog(const QByteArray& data)
{
    if (QuorvaLogger* l = installed())
        l->writeAssetsLog(data);
}

void closeAssetsLog()
{
    if (QuorvaLogger* l = installed())
        l->closeAssetsLogger();
}

} // namespace Log
