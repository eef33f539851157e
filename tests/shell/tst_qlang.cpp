/*
 * Checks how a language setting turns into installed translators and into the texts that windows
 * show. A row stores a language, installLanguage returns the translators it installed, and
 * verifyInstalled inspects that list, then builds a window to read its button text. The process
 * runs under a Russian system locale, so an unwanted fallback shows up as Russian text.
 * Translators stay installed in the application until uninstallLanguage gets their list back,
 * which cleanup() does after each test so that the next one starts in English.
 */
#include "shell/qlang.h"
#include "widgets/logwindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

const QString LanguageKey = QStringLiteral("UI/Language");
const QString EmbeddedRussian = QStringLiteral(":/lang/dodezeredozuZ_ru.qm");

// The system locale of this test process; main() sets it before the application exists so that
// falling back to it is visible as Russian texts.
const char SystemLocale[] = "ru_RU.UTF-8";

// Builds a new window on each call, so the text reflects the translators installed at that moment.
// The marker text makes a missing button fail the comparison instead of crashing the test.
QString clearButtonText()
{
    LogWindow window;
    auto* button = window.findChild<QPushButton*>(QStringLiteral("clearButton"));
    return button ? button->text() : QStringLiteral("<no clear button>");
}

// Paths that begin with ":/" lie in the Qt resources compiled into the program, not on disk.
bool isEmbedded(const QTranslator* translator)
{
    return translator->filePath().startsWith(QStringLiteral(":/"));
}

} // namespace

class TestQLang : public QObject
{
    Q_OBJECT

private slots:
    // Confirms the starting point: without a translator the button is English although the system
    // locale is Russian. If the locale did not take effect, the fallback rows would prove nothing.
    void initTestCase();
    void cleanup();

    void embeddedTranslationTexts_data();
    void embeddedTranslationTexts();
    void storedLanguageSelectsTranslation_data();
    void storedLanguageSelectsTranslation();
    void nullSettingsReadTheApplicationStore_data();
    void nullSettingsReadTheApplicationStore();
    void uninstallRemovesAndFreesTranslators();

private:
    QList<QTranslator*> install(const QString& storedLanguage, const QString& dir);
    // Checks what a list returned by installLanguage holds and what the windows then show.
    void verifyInstalled(const QList<QTranslator*>& list, bool russian);

    QTemporaryDir mDir;
    // Holds the translators that cleanup() still has to uninstall. A test that gives its list back
    // itself must empty this one first.
    QList<QTranslator*> mInstalled;
};

void TestQLang::initTestCase()
{
    QVERIFY(mDir.isValid());
    QCOMPARE(QLocale::system().name(), QStringLiteral("ru_RU"));
    QCOMPARE(clearButtonText(), QStringLiteral("&Clear"));
}

// Qt Test calls this after each test function and each data row, even a failed one. Clearing the
// application store keeps a language saved by one row out of the next.
void TestQLang::cleanup()
{
    QLANG::uninstallLanguage(qApp, &mInstalled);
    QSettings().clear();
}

// A null storedLanguage leaves the key absent, while an empty but non-null one is written as a
// value, so the two cases can be told apart. The ini file is shared by all rows and is therefore
// cleared first.
QList<QTranslator*> TestQLang::install(const QString& storedLanguage, const QString& dir)
{
    QSettings settings(mDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings.clear();
    if (!storedLanguage.isNull())
        settings.setValue(LanguageKey, storedLanguage);
    mInstalled = QLANG::installLanguage(qApp, &settings, dir);
    return mInstalled;
}

// A failed QVERIFY or QCOMPARE returns only from this helper and not from the test function, so
// callers make it their last statement.
void TestQLang::verifyInstalled(const QList<QTranslator*>& list, bool russian)
{
    // The toolkit's own translation is there only where its translation files are installed.
    const QString toolkitDir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    // Russian allows the toolkit's translation plus the embedded one; any other outcome allows the
    // toolkit's alone.
    QVERIFY(list.size() <= (russian ? 2 : 1));
    for (const QTranslator* translator : list) {
        QVERIFY(translator);
        QVERIFY2(isEmbedded(translator) || translator->filePath().startsWith(toolkitDir),
                 qPrintable(translator->filePath()));
        // With no parent to delete them, the translators are freed through uninstallLanguage.
        QVERIFY(!translator->parent());
    }
    if (russian) {
        QVERIFY(!list.isEmpty());
        // The embedded file has to come last, so in a list of two the first entry must be the
        // toolkit's.
        QCOMPARE(list.last()->filePath(), EmbeddedRussian);
        QCOMPARE(list.last()->language(), QStringLiteral("ru_RU"));
        if (list.size() == 2)
            QVERIFY(!isEmbedded(list.first()));
        QCOMPARE(clearButtonText(), QStringLiteral("&Очистить"));
        QCOMPARE(QCoreApplication::translate("UARTCommunicator", "Invalid address %1"),
                 QStringLiteral("Адрес %1 неверен"));
    } else {
        for (const QTranslator* translator : list)
            QVERIFY(!isEmbedded(translator));
        QCOMPARE(clearButtonText(), QStringLiteral("&Clear"));
        // QCoreApplication::translate returns the source text when no installed translator knows
        // it.
        QCOMPARE(QCoreApplication::translate("UARTCommunicator", "Invalid address %1"),
                 QStringLiteral("Invalid address %1"));
    }
}

void TestQLang::embeddedTranslationTexts_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("russian");

    // The row name keeps at most 40 bytes of the source, which shortens the long HTML text. The
    // source is passed as an argument, so a "%1" in it is not read as a format.
    auto row = [](const char* context, const char* source, const char* russian) {
        QTest::addRow("%s: %.40s", context, source)
            << QString::fromLatin1(context) << QString::fromUtf8(source)
            << QString::fromUtf8(russian);
    };
    row("LogWindow", "&Clear", "&Очистить");
    row("LogWindow", "Cannot write to %1: %2", "Не удалось записать в %1: %2");
    row("LogWindow",
        "<html><head/><body><p><span style=\" font-weight:600; color:#ef2929;\">WARNING</span>"
        "<span style=\" color:#ef2929;\">: these are the </span><span style=\" font-weight:600; "
        "color:#ef2929;\">calculated</span><span style=\" color:#ef2929;\"> values (what should "
        "have been sent and received), not the actual data.</span></p></body></html>",
        "<html><head/><body><p><span style=\" font-weight:600; color:#ef2929;\">ВНИМАНИЕ</span>"
        "<span style=\" color:#ef2929;\">: здесь показаны </span><span style=\" font-weight:600; "
        "color:#ef2929;\">расчётные</span><span style=\" color:#ef2929;\"> значения (то, что "
        "должно было быть отправлено и получено), а не фактические данные.</span></p></body>"
        "</html>");
    row("UARTCommunicator", "Invalid address %1", "Адрес %1 неверен");
    row("UARTCommunicator", "Invalid baudrate %1", "Скорость %1 неверна");
    row("UARTCommunicator", "Invalid baudrate %1 (accepted rates: %2)",
        "Скорость %1 неверна (допустимые скорости: %2)");
    row("CommandConsoleDialog", "Command Console", "Командная консоль");
    row("CommandConsoleDialog", "&Poll", "&Опрос");
    row("RS485SetupDialog", "Serial Port Config", "Настройка последовательного порта");
    row("RS485SetupDialog", "&Stop Bits:", "Стоп-&биты:");
    // Equal texts still test something: QTranslator::translate returns an empty string for an
    // entry the file lacks.
    row("RS485SetupDialog", "1.5", "1.5");
    row("DEVUVOVivude", "Read", "Прочитать");
    row("DEVUVOVivude", "Write", "Записать");
    row("DEVUVOVivude", "The device is not responding", "Устройство не отвечает");
    row("DEVUVOVivude", "Serial port error: %1", "Ошибка последовательного порта: %1");
    row("DEVUVOVivude", "ZODUVAZirU v%1", "ZODUVAZirU v%1");
}

void TestQLang::embeddedTranslationTexts()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, russian);

    // Loaded directly and never installed, so a failure here points to the translation file and
    // not to installLanguage.
    QTranslator translator;
    QVERIFY(translator.load(EmbeddedRussian));
    QCOMPARE(translator.translate(context.toLatin1().constData(), source.toUtf8().constData()),
             russian);
}

void TestQLang::storedLanguageSelectsTranslation_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("russian");

    const QString lang = QStringLiteral("lang");
    QTest::newRow("language and territory") << QStringLiteral("ru_RU") << lang << true;
    QTest::newRow("bare language code") << QStringLiteral("ru") << lang << true;
    // Only the language part has to match; the file found is the same one, and its language()
    // remains ru_RU.
    QTest::newRow("other territory") << QStringLiteral("ru_UA") << lang << true;
    QTest::newRow("English") << QStringLiteral("en_US") << lang << false;
    QTest::newRow("C locale") << QStringLiteral("C") << lang << false;
    // A stored language without a translation stays in English; it does not fall back to the
    // Russian system locale.
    QTest::newRow("unknown language") << QStringLiteral("xx_YY") << lang << false;
    QTest::newRow("empty falls back to system locale") << QString::fromLatin1("") << lang << true;
    QTest::newRow("absent falls back to system locale") << QString() << lang << true;
    QTest::newRow("directory without translations")
        << QStringLiteral("ru_RU") << QStringLiteral("nolang") << false;
}

void TestQLang::storedLanguageSelectsTranslation()
{
    QFETCH(QString, stored);
    QFETCH(QString, dir);
    QFETCH(bool, russian);

    verifyInstalled(install(stored, dir), russian);
}

void TestQLang::nullSettingsReadTheApplicationStore_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("russian");

    QTest::newRow("Russian") << QStringLiteral("ru") << true;
    // The system locale is Russian, so English can only come from the store.
    QTest::newRow("English") << QStringLiteral("en_US") << false;
}

void TestQLang::nullSettingsReadTheApplicationStore()
{
    QFETCH(QString, stored);
    QFETCH(bool, russian);

    {
        // The inner block destroys the writing object, which saves its changes before
        // installLanguage reads the store.
        QSettings store;
        store.setValue(LanguageKey, stored);
    }
    mInstalled = QLANG::installLanguage(qApp, nullptr, QStringLiteral("lang"));
    verifyInstalled(mInstalled, russian);
}

void TestQLang::uninstallRemovesAndFreesTranslators()
{
    QList<QTranslator*> list = install(QStringLiteral("ru_RU"), QStringLiteral("lang"));
    // Otherwise cleanup() would pass on pointers to translators that are already deleted.
    mInstalled.clear(); // this test hands the list back itself
    QVERIFY(!list.isEmpty());
    QList<QPointer<QTranslator>> watched;
    for (QTranslator* translator : list)
        watched.append(translator);

    QLANG::uninstallLanguage(qApp, &list);

    QVERIFY(list.isEmpty());
    // A QPointer turns null when its object is destroyed, so the translators must be deleted by
    // the time the call returns, not at a later turn of the event loop.
    for (const QPointer<QTranslator>& translator : watched)
        QVERIFY(translator.isNull());
    QCOMPARE(QCoreApplication::translate("LogWindow", "&Clear"), QStringLiteral("&Clear"));
    QCOMPARE(clearButtonText(), QStringLiteral("&Clear"));

    // An empty list and a second call are harmless.
    QLANG::uninstallLanguage(qApp, &list);
    QVERIFY(list.isEmpty());
}

int main(int argc, char** argv)
{
    qputenv("LC_ALL", SystemLocale);
    QApplication app(argc, argv);
    // A default-constructed QSettings finds its store by these two names, so they must be set
    // before the tests run; cleanup() clears that store.
    app.setOrganizationName(QStringLiteral("tst-qlang.example"));
    app.setApplicationName(QStringLiteral("tst_qlang"));
    TestQLang test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qlang.moc"
