#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A small file system of its own (a tmpfs), filled to the last byte, with `existing` files in
// it written before it was filled: any write there fails for lack of space. Mounting needs the
// power to mount (root, as in the container the tests run in); without it the test skips with
// why() as its reason.
class FullFileSystem
{
public:
    explicit FullFileSystem(const QMap<QString, QByteArray>& existing = {})
    {
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray where = QFile::encodeName(m_dir.path());
        if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            m_why = QStringLiteral("a small file system cannot be mounted here (%1): it needs root")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
        for (auto it = existing.begin(); it != existing.end(); ++it) {
            QFile file(path(it.key()));
            if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size()) {
                m_why = QStringLiteral("cannot prepare %1").arg(it.key());
                return;
            }
        }
        // Ballast up to the last byte.
        const int fd = ::open(QFile::encodeName(path(QStringLiteral(".ballast"))).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray block(512, 'b');
        while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        while (fd >= 0 && ::write(fd, block.constData(), 1) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~FullFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    bool isValid() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The names in it besides the ballast: a temporary file left behind shows here.
    QStringList entries() const
    {
        QStringList names =
            QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral(".ballast"));
        return names;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};
