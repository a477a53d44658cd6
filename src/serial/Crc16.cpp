#include "Crc16.h"

namespace Crc16 {

quint16 ccittFalse(const char* data, int length, quint16 crc)
{
    // Bit-wise on purpose: blocks are at most a few hundred bytes, no table needed.
    for (int i = 0; i < length; ++i) {
        crc ^= static_cast<quint16>(static_cast<quint8>(data[i]) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    return crc;
}

} // namespace Crc16
