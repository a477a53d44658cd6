#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

class QFile;

// Reads an Intel HEX file as one contiguous image: the data bytes of all data
// records in file order (load addresses are not used), followed by 00 bytes up
// to a multiple of 4. scan() gives size and CRC-16; read() hands the image out.
//
// Only well-formed files are accepted: ':' at each record start, upper-case
// hexadecimal digits, at most 16 data bytes per data record, every record
// checksum right and an end record reached. Anything else, or an image of
// size 0, makes the file invalid: imageSize() is then 0 and read() gives nothing.
class IntelHexInputStream : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxRecordData = 16;

    explicit IntelHexInputStream(const QString& path);
    ~IntelHexInputStream() override;

    // The first pass; may run again, it starts from the beginning of the file.
    // Returns whether the file could be rewound.
    bool scan();
    bool isValid() const { return valid; }
    // Set when read() met a record that failed its checks (the file changed after scan()).
    bool hasError() const { return failed; }
    int imageSize() const;
    int crc() const;

    // Writes up to count further image bytes into out from index offset on;
    // returns how many, fill bytes included; 0 once the image is exhausted.
    int read(QByteArray& out, int offset, int count);

    static quint16 crc16(const QByteArray& data, int length, quint16 crc);

private:
    int readRecord();
    int readHexByte();
    int skip(int n);
    bool nextChar(char* c);
    int markFailed();

    QFile* file = nullptr;
    int paddedSize = -1;
    int imageCrc = -1;
    QByteArray recordBuffer;
    int readPosition = 0;
    bool atEnd = false;
    int recordLength = 0;
    int deliveredBytes = 0;

    bool valid = false;
    bool failed = false;
    bool endReached = false;
};
