#include "TestSupport.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace TestSupport {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList logLines(const QString& path)
{
    QStringList lines = QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString settingsFilePath()
{
    return QSettings(QStringLiteral("Quorva"), QStringLiteral("CONNECT")).fileName();
}

void clearSettings()
{
    QSettings settings(QStringLiteral("Quorva"), QStringLiteral("CONNECT"));
    settings.clear();
    settings.sync();
}

MemorySecretStore::Result MemorySecretStore::read(const QString& key, QString* value)
{
    if (!available)
        return Result::Unavailable;
    if (!values.contains(key))
        return Result::NotFound;
    *value = values.value(key);
    return Result::Ok;
}

MemorySecretStore::Result MemorySecretStore::write(const QString& key, const QString& value)
{
    if (!available)
        return Result::Unavailable;
    values.insert(key, value);
    return Result::Ok;
}

MemorySecretStore::Result MemorySecretStore::remove(const QString& key)
{
    if (!available)
        return Result::Unavailable;
    values.remove(key);
    return Result::Ok;
}

QString python3()
{
    const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return system.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : system;
}

} // namespace TestSupport
