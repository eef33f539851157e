#pragma once

// Every file the programs write (profiles, log exports, the support bundle, CSV) goes through
// here, so that no failure costs the user a file and none passes for a success:
//  - the new contents go to a temporary file beside the target, are flushed to the disk, and
//    only then take the target's place; when anything fails on the way (a full disk, a file size
//    limit, a folder that lets nobody create a file) the old file stays exactly as it was;
//  - only regular files are written: a device, a named pipe, a socket or a folder is refused,
//    never replaced by a file of the same name;
//  - a file that holds secrets is created readable by its owner only (0600), also when it
//    replaces a file that others could read.
// Standard output ("-") is the command-line tool's business, not a path this writes to.
//
// Profiles are read through here too: whole, from a regular file, and no more than a limit.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

namespace SafeFile {

enum class Access
{
    Usual,     // as the user's umask makes new files; a replaced file keeps its permissions
    OwnerOnly, // read and write for the owner only: the file holds card keys
};

// Writes what `produce` writes into the device as the new contents of `path`. `produce`
// returns false when it could not write everything. False, with the reason (without the path)
// in *reason, when the file could not be written completely; the old file is then untouched
// and no temporary file is left behind.
bool write(const QString& path, const std::function<bool(QIODevice&)>& produce, Access access,
           QString* reason);
bool write(const QString& path, const QByteArray& bytes, Access access, QString* reason);

// Why `path` names something that is not a regular file ("it is a named pipe, not a regular
// file"), or an empty text when it is a regular file or does not exist.
QString notRegularReason(const QString& path);

// The whole contents of the regular file `path`, at most `maxBytes` long. Nothing, with the
// reason in *reason, when it cannot be read, is not a regular file (a named pipe is not even
// opened for reading, so nothing waits for a writer) or holds more than `maxBytes`.
std::optional<QByteArray> readRegular(const QString& path, qint64 maxBytes, QString* reason);

} // namespace SafeFile
