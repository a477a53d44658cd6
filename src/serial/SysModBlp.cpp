#include "SysModBlp.h"

void SysModBlp::handleEvent(int, int, QObject*) {}
void SysModBlp::stop() {}
