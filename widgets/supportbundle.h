#pragma once

// A support bundle: a few text files packed into one gzip-compressed tar archive by the system's
// tar, all in one folder so that unpacking it leaves nothing scattered.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class SupportBundle
{
public:
    explicit SupportBundle(const QString& folder) : m_folder(folder) {}

    void add(const QString& name, const QByteArray& contents);
    QList<QPair<QString, QByteArray>> files() const { return m_files; }

    // Writes the archive to fileName, replacing it only once it is complete. False with the
    // reason in *error.
    bool write(const QString& fileName, QString* error) const;

private:
    QString m_folder;
    QList<QPair<QString, QByteArray>> m_files;
};
