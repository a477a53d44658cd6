#pragma once
#include <QtGlobal>

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no reflection,
// no final XOR ("123456789" gives 0x29B1). The download agent, the connectivity
// chip's transfer and the HEX reader all use this one routine.
namespace Crc16 {

constexpr quint16 initialValue = 0xFFFF;

// Continues crc over length bytes of data; a length of 0 or less changes nothing.
quint16 ccittFalse(const char* data, int length, quint16 crc = initialValue);

} // namespace Crc16
