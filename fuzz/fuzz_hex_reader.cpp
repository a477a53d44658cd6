// Intel HEX reader on any text. Promises: scanning twice gives the same size
// and CRC; a read never hands out more than it was asked for; a valid file's
// image, read in pieces of any size, is exactly imageSize() bytes with the
// scanned CRC; an invalid file hands out nothing.
#include "Crc16.h"
#include "FuzzSupport.h"
#include "IntelHexInputStream.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QString path = Fuzz::scratchDir() + QStringLiteral("/reader.hex");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        const QByteArray bytes = Fuzz::takeBytes(input, 3000);
        file.write(input.ConsumeBool() ? Fuzz::hexText(bytes) : bytes);
    }
    IntelHexInputStream reader(path);
    reader.scan();
    const int imageSize = reader.imageSize();
    const int crc = reader.crc();
    reader.scan();
    Fuzz::check(reader.imageSize() == imageSize && reader.crc() == crc, "scanning twice gives the same size and CRC");
    Fuzz::check(imageSize % 4 == 0 && (imageSize > 0) == reader.isValid(), "a valid image has a size, a multiple of 4");

    QByteArray image;
    for (int guard = 0; guard < 100000; ++guard) {
        const int count = input.remaining_bytes() ? input.ConsumeIntegralInRange<int>(-2, 300) : 232;
        const int offset = input.remaining_bytes() ? input.ConsumeIntegralInRange<int>(0, 8) : 0;
        QByteArray out(offset + qMax(count, 0), '\x5A');
        const int n = reader.read(out, offset, count);
        Fuzz::check(n >= 0 && n <= qMax(count, 0), "a read never hands out more than it was asked for");
        image += out.mid(offset, n);
        if (n == 0 && count > 0)
            break;
        Fuzz::check(image.size() <= imageSize, "reads never pass the image");
    }
    Fuzz::check(image.size() == imageSize, "the bytes handed out are the whole image");
    if (reader.isValid())
        Fuzz::check(Crc16::ccittFalse(image.constData(), image.size()) == crc, "the image handed out has the scanned CRC");
    return 0;
}
