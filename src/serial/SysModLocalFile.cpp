#include "SysModLocalFile.h"

SysModLocalFile::SysModLocalFile(QString prefix)
    : prefix(std::move(prefix))
{
}

void SysModLocalFile::handleEvent(int, int, QObject*) {}
