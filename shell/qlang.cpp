#include "shell/qlang.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

namespace {

QString storedLanguage(QCoreApplication* app, QSettings* settings)
{
    const QString key = QStringLiteral("UI/Language");
    const QString systemName = QLocale::system().name();
    QString language;
    if (settings) {
        language = settings->value(key, systemName).toString();
    } else {
        // Opened explicitly by the names so the store is the one start-up wrote to.
        QSettings store(app->organizationName(), app->applicationName());
        language = store.value(key, systemName).toString();
    }
    return language.isEmpty() ? systemName : language;
}

// Installs the translator when the file loads; otherwise frees it. An installed translator is
// listed even if the application reports it as empty, because the application keeps it anyway.
void installIfLoaded(QCoreApplication* app, QTranslator* translator, bool loaded,
                     QList<QTranslator*>* installed)
{
    if (!loaded) {
        delete translator;
        return;
    }
    app->installTranslator(translator);
    installed->append(translator);
}

} // namespace

QList<QTranslator*> QLANG::installLanguage(QCoreApplication* app, QSettings* settings,
                                           const QString& dir)
{
    QList<QTranslator*> installed;
    if (!app)
        return installed;
    const QString language = storedLanguage(app, settings);

    auto* toolkit = new QTranslator();
    const bool toolkitLoaded = toolkit->load(
        QStringLiteral("qt_") + language, QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    installIfLoaded(app, toolkit, toolkitLoaded, &installed);

    // The embedded files are named by language only (..._ru.qm), so ru_RU and ru both find them.
    const QString code = language.split(QLatin1Char('_')).first();
    const QStringList matches = QDir(QStringLiteral(":/%1/").arg(dir))
                                    .entryList(QStringList(QStringLiteral("*_%1*.qm").arg(code)));
    if (!matches.isEmpty()) {
        auto* own = new QTranslator();
        const bool ownLoaded = own->load(QStringLiteral(":/%1/%2").arg(dir, matches.first()));
        installIfLoaded(app, own, ownLoaded, &installed);
    }
    return installed;
}

void QLANG::uninstallLanguage(QCoreApplication* app, QList<QTranslator*>* translators)
{
    if (!translators)
        return;
    if (app) {
        for (QTranslator* translator : qAsConst(*translators))
            app->removeTranslator(translator);
    }
    qDeleteAll(*translators);
    translators->clear();
}
