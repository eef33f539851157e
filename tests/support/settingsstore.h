#pragma once

#include <QMap>
#include <QSettings>
#include <QString>

// Every key of the application's settings store, with its value read the way the program
// reads it (as a number).
using Store = QMap<QString, qlonglong>;

inline Store storeContents()
{
    QSettings settings;
    Store contents;
    for (const QString& key : settings.allKeys())
        contents.insert(key, settings.value(key).toLongLong());
    return contents;
}
