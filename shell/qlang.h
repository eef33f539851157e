#pragma once

#include <QList>
#include <QString>

class QCoreApplication;
class QSettings;
class QTranslator;

// Puts the interface language stored under "UI/Language" into effect: the toolkit's own
// translation and the application's embedded one. Windows built afterwards come up translated;
// a change of the setting applies from the next start on.
class QLANG
{
public:
    QLANG() = delete;

    // Reads the language from `settings`, or from the application's default store when it is null,
    // and installs the matching translations found in the toolkit's translations directory and in
    // the resource directory ":/<dir>/". Returns the installed translators in the order of
    // installation (the application's last, so it wins); the caller owns them and hands them back
    // to uninstallLanguage(). A language without translations leaves the texts in English.
    static QList<QTranslator*> installLanguage(QCoreApplication* app, QSettings* settings,
                                               const QString& dir);
    // Removes and frees the translators and empties the list.
    static void uninstallLanguage(QCoreApplication* app, QList<QTranslator*>* translators);
};
