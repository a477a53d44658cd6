#include "SysModDap.h"

void SysModDap::handleEvent(int, int, QObject*) {}
void SysModDap::reset() {}
