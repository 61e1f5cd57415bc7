#pragma once

#include <QByteArray>
#include <QString>

#include "platform/result.h"

// Reading and replacing the files the program keeps (the data file, the settings file) without
// losing them to a full disk, and without being held by something that is not a file.

struct FileRead {
    enum class Outcome {
        Read,       // bytes holds the whole file
        Missing,    // nothing at the path (or a folder on the way is missing)
        NotRegular, // a FIFO, a device, a socket: not read, not even opened
        TooLarge,   // larger than the limit: not read
        Failed,     // exists but could not be read (a folder, say); error says why
    };
    Outcome outcome = Outcome::Missing;
    QByteArray bytes;
    QString error;
};

// Reads the regular file at path when it holds at most maxSize bytes. What the path names is
// checked before it is opened, and it is opened so that a FIFO or a device put there meanwhile
// cannot make the call wait.
[[nodiscard]] FileRead ReadRegularFile(const QString& path, qint64 maxSize);

// Replaces the file at path (the target of a symbolic link, when it is one) with data in one
// step: the data goes to a new file beside it ("<name>.xxxxxx", six hex digits), every write is checked, the
// new file is synced to the disk and only then renamed over the old one. On any failure the old file stays as
// it was, the new one is removed, and the failure says why (the system's text). An existing file that may
// not be written is not replaced. The copies earlier saves left behind are removed first.
Result<> WriteFileAtomically(const QString& path, const QByteArray& data);

// Removes the new files that earlier saves of the file at path left beside it unfinished (the
// program was killed between writing and renaming): regular files named as
// WriteFileAtomically names them, "<name>.xxxxxx", in the file's own folder, and no other.
// A copy that a save is writing right now is left alone. Returns how many were removed.
int RemoveLeftoverCopies(const QString& path);
