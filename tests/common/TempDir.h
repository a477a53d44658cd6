#pragma once
#include <QDir>
#include <QTemporaryDir>

// A private temporary folder for a test. QTemporaryDir's default name starts
// with the application name, and the program's ("Quorva CONNECT/2.0") holds a
// slash: once Globals has set it, a default QTemporaryDir cannot be made and
// its empty path sends the test's files to the root folder, shared by every
// test running at the time.
class TestTempDir : public QTemporaryDir
{
public:
    TestTempDir() : QTemporaryDir(QDir::tempPath() + QStringLiteral("/quorva-XXXXXX")) {}
};
