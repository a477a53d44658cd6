#pragma once
// What every fuzz target shares: the Qt application and Globals made once per
// process in a private temporary home, a logger that writes nowhere, and a
// check that stops the run with a message when a promise of the code is broken.

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>

namespace Fuzz {

// Creates the application, Globals and a private work folder (idempotent).
void init();

// The private folder of this process (work folder, recorded files, images).
QString scratchDir();

// Aborts with the message when the condition is false: libFuzzer then keeps
// the input as a finding.
void check(bool condition, const char* what);

// The little-endian u32 at the offset (the caller checks the size).
quint32 u32At(const QByteArray& bytes, int at);

// Up to max bytes from the provider.
QByteArray takeBytes(FuzzedDataProvider& input, size_t max);

// Runs the zero-interval timers that are due (the targets set their objects'
// waits to 0 so a run never sleeps); at most rounds passes.
void runTimers(int rounds = 4);

} // namespace Fuzz

namespace Fuzz {

// An Intel HEX text of the bytes: data records of at most 16 bytes, an
// extended linear address record now and then, an end record.
QByteArray hexText(const QByteArray& bytes);

} // namespace Fuzz
