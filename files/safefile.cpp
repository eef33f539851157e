#include "files/safefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The texts' translation context.
struct SafeFileText
{
    Q_DECLARE_TR_FUNCTIONS(SafeFile)
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool fail(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return false;
}

QString kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    if (S_ISDIR(mode))
        return SafeFileText::tr("it is a folder, not a regular file");
    if (S_ISFIFO(mode))
        return SafeFileText::tr("it is a named pipe, not a regular file");
    if (S_ISSOCK(mode))
        return SafeFileText::tr("it is a socket, not a regular file");
    return SafeFileText::tr("it is a device, not a regular file");
}

// The new name of a file is only as durable as its folder's entry: without this, a crash right
// after the rename may bring back the old file (or none) although the write was reported done.
void syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // some file systems cannot sync a folder; the file itself is on the disk already
    ::close(fd);
}

} // namespace

QString SafeFile::notRegularReason(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString(); // nothing there (yet): opening it tells what is wrong
    return kindOf(info.st_mode);
}

bool SafeFile::write(const QString& path, const std::function<bool(QIODevice&)>& produce,
                     Access access, QString* reason)
{
    const QString refusal = notRegularReason(path);
    if (!refusal.isEmpty())
        return fail(reason, refusal);

    QSaveFile file(path);
    // Never written in place, not even where the folder refuses the temporary file: a file
    // written where it stands is lost when the write fails half way.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(reason, file.errorString());
    // Before the first byte goes in, so the secret is never readable by others, not even for a
    // moment; the old file's permissions, which the temporary file took over, do not count.
    if (access == Access::OwnerOnly &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(reason, why);
    }
    // The toolkit keeps the bytes in a buffer and does not notice when writing that buffer out
    // at the end fails (a full disk): it would put the short file in the old one's place. So
    // the buffer is written out here, and the outcome looked at.
    if (!produce(file) || !file.flush()) {
        // A short write leaves no reason behind (or "Unknown error"); writing the rest once
        // more fails outright and names it (disk full, file too large).
        file.flush();
        const QString why = file.error() != QFileDevice::NoError
                                ? file.errorString()
                                : SafeFileText::tr("not everything could be written");
        file.cancelWriting();
        return fail(reason, why);
    }
    // On the disk before the rename, or a crash could leave an empty file in the old one's place.
    if (::fsync(file.handle()) != 0) {
        const QString why = systemError(errno);
        file.cancelWriting();
        return fail(reason, why);
    }
    if (!file.commit())
        return fail(reason, file.errorString());
    syncFolderOf(path);
    return true;
}

bool SafeFile::write(const QString& path, const QByteArray& bytes, Access access, QString* reason)
{
    return write(
        path, [&bytes](QIODevice& device) { return device.write(bytes) == bytes.size(); }, access,
        reason);
}

std::optional<QByteArray> SafeFile::readRegular(const QString& path, qint64 maxBytes,
                                                QString* reason)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0) {
        fail(reason, systemError(errno));
        return std::nullopt;
    }
    // Looked at before opening: opening a named pipe waits for a writer, opening a device may
    // do something to it.
    QString refusal = kindOf(info.st_mode);
    if (!refusal.isEmpty()) {
        fail(reason, refusal);
        return std::nullopt;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        fail(reason, systemError(errno));
        return std::nullopt;
    }
    // The name may have been given to something else in between.
    if (::fstat(fd, &info) != 0 || !(refusal = kindOf(info.st_mode)).isEmpty()) {
        fail(reason, refusal.isEmpty() ? systemError(errno) : refusal);
        ::close(fd);
        return std::nullopt;
    }
    const QString tooLarge =
        SafeFileText::tr("the file is larger than %1 bytes, more than is ever read").arg(maxBytes);
    if (info.st_size > maxBytes) {
        fail(reason, tooLarge);
        ::close(fd);
        return std::nullopt;
    }
    // The size said is not trusted (files under /proc say 0, a file may grow): one byte more
    // than allowed is asked for, and its arrival means the file is too large.
    QByteArray bytes;
    bytes.resize(int(maxBytes + 1));
    qint64 have = 0;
    while (have <= maxBytes) {
        const ssize_t got = ::read(fd, bytes.data() + have, size_t(maxBytes + 1 - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            fail(reason, systemError(errno));
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        have += got;
    }
    ::close(fd);
    if (have > maxBytes) {
        fail(reason, tooLarge);
        return std::nullopt;
    }
    bytes.truncate(int(have));
    return bytes;
}
