/*
 * Collects named contents in memory and, on write(), lays them out in a temporary folder, has the
 * system's tar pack that folder, and hands the finished archive to SafeFile for the destination.
 * Each stage stops at its first failure with a reason in *error, so the destination is reached
 * only with a complete archive read back.
 */
#include "widgets/supportbundle.h"

#include "files/safefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The texts' translation context.
struct BundleText
{
    Q_DECLARE_TR_FUNCTIONS(SupportBundle)
};

constexpr int TarTimeoutMs = 60000;

} // namespace

void SupportBundle::add(const QString& name, const QByteArray& contents)
{
    m_files.append({name, contents});
}

bool SupportBundle::write(const QString& fileName, QString* error) const
{
    // Removed with its contents when it goes out of scope, so each return below cleans up.
    QTemporaryDir work;
    if (!work.isValid()) {
        *error = work.errorString();
        return false;
    }
    const QDir folder(work.filePath(m_folder));
    if (!QDir(work.path()).mkpath(m_folder)) {
        *error = BundleText::tr("cannot create a temporary folder");
        return false;
    }
    // Each file closes at the end of its pass, which flushes it before tar starts reading.
    for (const auto& file : m_files) {
        QFile out(folder.filePath(file.first));
        if (!out.open(QIODevice::WriteOnly) || out.write(file.second) != file.second.size()) {
            *error = out.errorString();
            return false;
        }
    }

    // Owner and group are left out: the archive goes to someone else's machine.
    const QString archive = work.filePath(QStringLiteral("bundle.tar.gz"));
    QProcess tar;
    // tar's complaints go to standard error; merged, they are in readAll() for the message below.
    tar.setProcessChannelMode(QProcess::MergedChannels);
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("--create"), QStringLiteral("--gzip"), QStringLiteral("--owner=0"),
               QStringLiteral("--group=0"), QStringLiteral("--numeric-owner"),
               QStringLiteral("--file"), archive, QStringLiteral("--directory"), work.path(),
               m_folder});
    // A tar that cannot start also ends up here, with no output, so errorString() supplies the
    // reason.
    if (!tar.waitForFinished(TarTimeoutMs) || tar.exitStatus() != QProcess::NormalExit ||
        tar.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(tar.readAll()).trimmed();
        *error =
            BundleText::tr("tar failed: %1").arg(output.isEmpty() ? tar.errorString() : output);
        return false;
    }

    QFile packed(archive);
    if (!packed.open(QIODevice::ReadOnly)) {
        *error = packed.errorString();
        return false;
    }
    return SafeFile::write(fileName, packed.readAll(), SafeFile::Access::Usual, error);
}
