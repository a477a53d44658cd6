#pragma once
#include <QtGlobal>

// Lengths of the data-protocol records: the bytes that follow the record type,
// by reply IEI and record type. The reply parser and the replay of recorded
// files both read them here, so a recorded record is replayed exactly as long
// as the parser takes it.
namespace RecordLengths {

struct Row {
    quint8 iei;
    quint8 firstType;
    quint8 lastType;
    int length;
};

constexpr Row kRows[] = {
    {0x31, 0x06, 0x06, 6},   // activity header: start time, type, time zone
    {0x31, 0x07, 0x07, 4},   // activity count
    {0x33, 0x08, 0x08, 34},  // summary
    {0x33, 0x0D, 0x0D, 42},  // summary with pressure and temperature
    {0x33, 0x0F, 0x0F, 36},  // summary with cadence
    {0x33, 0x11, 0x11, 44},  // summary with all
    {0x33, 0x19, 0x19, 49},  // swim summary
    {0x33, 0x09, 0x09, 138}, // multisport summaries
    {0x33, 0x0E, 0x0E, 145},
    {0x33, 0x10, 0x10, 143},
    {0x33, 0x12, 0x12, 151},
    {0x35, 0x0A, 0x0A, 34},  // laps
    {0x35, 0x13, 0x13, 36},
    {0x35, 0x1A, 0x1A, 33},
    {0x35, 0x07, 0x07, 4},   // lap count
    {0x37, 0x07, 0x07, 4},   // track-point count
    {0x3D, 0x0B, 0x0B, 54},  // track points
    {0x3D, 0xF0, 0xF4, 54},
    {0x3D, 0x0C, 0x0C, 33},  // compact track points
    {0x3D, 0xF5, 0xF9, 33},
    {0x3D, 0x07, 0x07, 4},   // end of the track
    {0x44, 0x07, 0x07, 4},   // daily-data count
    {0x46, 0x03, 0x03, 7},   // sleep record
    {0x46, 0x04, 0x04, 11},  // daily record
    {0x46, 0x07, 0x07, 4},   // end of the daily data
};

// The record's length, or -1 when the watch sends no such record.
constexpr int of(int iei, int type)
{
    for (const Row& row : kRows) {
        if (row.iei == iei && type >= row.firstType && type <= row.lastType)
            return row.length;
    }
    return -1;
}

} // namespace RecordLengths
