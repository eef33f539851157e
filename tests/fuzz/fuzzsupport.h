#pragma once

// What the fuzz targets share: one application object for the whole run, with the program's
// identity and a settings store of its own in a temporary folder (the user's settings are never
// touched), and a check that turns a broken promise into a crash libFuzzer reports.

#include "app/appidentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace fuzz {

// Qt's warnings about odd input would only slow the run down; fatal messages still abort.
inline void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

// The folder that holds the settings store; removed when the run ends. In memory where the system
// offers it: the store is written in nearly every run, and each write is synced to disk.
inline QString settingsHome()
{
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    const QString base =
        memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
    static QTemporaryDir home(base + QStringLiteral("/zoduvaziru-fuzz-XXXXXX"));
    return home.path();
}

// Call once from LLVMFuzzerInitialize. The object lives until the process ends.
inline QCoreApplication* application()
{
    static int argc = 1;
    static char name[] = "zoduvaziru-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = nullptr;
    if (app)
        return app;
    qInstallMessageHandler(quietMessages);
    // Qt's own event dispatcher turns over faster than GLib's, and a fixed time zone spares the C
    // library a look at the system's zone file whenever a file time is converted.
    qputenv("QT_NO_GLIB", "1");
    qputenv("TZ", "UTC");
    app = new QCoreApplication(argc, argv);
    app->setOrganizationName(QString::fromLatin1(AppIdentity::OrganisationName));
    app->setApplicationName(QString::fromLatin1(AppIdentity::ApplicationName));
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, settingsHome() + QStringLiteral("/user"));
        QSettings::setPath(format, QSettings::SystemScope,
                           settingsHome() + QStringLiteral("/system"));
    }
    return app;
}

// The file behind a default-constructed QSettings.
inline QString settingsFile()
{
    return QSettings().fileName();
}

} // namespace fuzz
