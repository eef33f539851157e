/*
 * Carries the program from its raw arguments to the event loop. main() scans argv with
 * asksOnlyForInformation(), lets printInformation() answer when it says yes, and otherwise, or
 * when nothing was answered, calls runStartup(). Both routes share CommandLine and
 * handledByParser(), so a command line gets the same verdict on either. runStartup() then stores
 * the language, sets theme and translations, builds the window, settles on a port and connects.
 * Its locals are declared in the reverse of the order in which they must go: the window first,
 * then the demo reader, then the translations.
 */
#include "app/startup.h"

#include "app/appidentity.h"
#include "app/demoreader.h"
#include "config/devuvovivude.h"
#include "link/networkport.h"
#include "serial/portchooserdialog.h"
#include "serial/serialportlist.h"
#include "serial/uartcommunicator.h"
#include "shell/cursorrest.h"
#include "shell/qlang.h"
#include "shell/qmaterialicon.h"
#include "shell/themedetector.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <cstdio>
#include <memory>

namespace {

// Looks the text up in the QApplication context, so callers mark their literals with
// QT_TRANSLATE_NOOP for that same context; the extraction tool cannot see through the variable
// here.
QString shellText(const char* source)
{
    return QApplication::translate("QApplication", source);
}

// A default-constructed QSettings picks its store by these names, so they must be set before
// storeLanguageSetting() runs. The parser's messages print them too.
void setNames()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::OrganisationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::ApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppIdentity::Version));
}

void setIdentity(QApplication& app)
{
    setNames();
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
    app.setWindowIcon(QIcon(QString::fromLatin1(AppIdentity::WindowIcon)));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppIdentity::DesktopFileName));
}

// The options are members so that later code can ask the parser about the same objects instead of
// repeating their names. runStartup() keeps one instance to its end because the port, theme and
// serial options are read at different stages.
struct CommandLine
{
    QCommandLineParser parser;
    QCommandLineOption language{{"l", "lang"}, "Set UI language to <lang>.", "lang"};
    QCommandLineOption port{"port",
                            "Use the serial port <name> (for example ttyUSB0 or /dev/pts/3), "
                            "or the Modbus TCP gateway tcp://HOST:PORT, instead of choosing one.",
                            "name"};
    QCommandLineOption demo{"demo", "Talk to a built-in virtual reader at address 95."};

    CommandLine()
    {
        parser.addVersionOption();
        parser.addHelpOption();
        UARTCommunicator::app_addParserOptions(parser);
        ThemeDetector::addOptions(parser);
        parser.addOption(language);
        parser.addOption(port);
        parser.addOption(demo);
    }
};

void print(FILE* stream, const QString& text)
{
    std::fputs(qPrintable(text), stream);
    std::fflush(stream);
}

// The parser's own help, version and error handling, but returning instead of exiting.
bool handledByParser(CommandLine& cl, const QStringList& arguments, int* exitCode)
{
    if (!cl.parser.parse(arguments)) {
        print(stderr, QStringLiteral("%1: %2\n")
                          .arg(QCoreApplication::applicationName(), cl.parser.errorText()));
        *exitCode = 1;
        return true;
    }
    // Version comes before help and before the checks on other options: --version --demo --port x
    // prints the version and exits with 0.
    if (cl.parser.isSet(QStringLiteral("version"))) {
        print(stdout, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                    QCoreApplication::applicationVersion()));
        *exitCode = 0;
        return true;
    }
    if (cl.parser.isSet(QStringLiteral("help-all"))) {
        // The toolkit's own options are printed only by the parser's own handling, which
        // ends the process: nothing has started yet that could lose anything.
        cl.parser.process(arguments);
    }
    if (cl.parser.isSet(QStringLiteral("help"))) {
        print(stdout, cl.parser.helpText());
        *exitCode = 0;
        return true;
    }
    // The trim makes a value of spaces count as missing as well. Without this check an empty name
    // would reach the connection attempt.
    if (cl.parser.isSet(cl.port) && cl.parser.value(cl.port).trimmed().isEmpty()) {
        print(stderr, QStringLiteral("%1: --port needs the name of a serial port, for example "
                                     "ttyUSB0\n")
                          .arg(QCoreApplication::applicationName()));
        *exitCode = 1;
        return true;
    }
    // A null target asks parse() for the verdict and the error text alone, so a malformed gateway
    // address is turned down before a window exists.
    QString networkError;
    if (cl.parser.isSet(cl.port) && NetworkPort::isNetwork(cl.parser.value(cl.port)) &&
        !NetworkPort::parse(cl.parser.value(cl.port), nullptr, &networkError)) {
        print(stderr, QStringLiteral("%1: --port %2\n")
                          .arg(QCoreApplication::applicationName(), networkError));
        *exitCode = 1;
        return true;
    }
    const QString themeError = ThemeDetector::optionError(cl.parser);
    if (!themeError.isEmpty()) {
        print(stderr,
              QStringLiteral("%1: %2\n").arg(QCoreApplication::applicationName(), themeError));
        *exitCode = 1;
        return true;
    }
    // runStartup() looks at --demo first and would silently ignore the port.
    if (cl.parser.isSet(cl.demo) && cl.parser.isSet(cl.port)) {
        print(stderr, QStringLiteral("%1: --demo and --port cannot be used together\n")
                          .arg(QCoreApplication::applicationName()));
        *exitCode = 1;
        return true;
    }
    return false;
}

// An explicit --lang wins and is remembered: after one start with --lang de, later starts without
// the option keep de. The system locale's name is stored only while the key is absent.
void storeLanguageSetting(const CommandLine& cl)
{
    QSettings settings;
    const QString key = QStringLiteral("UI/Language");
    if (cl.parser.isSet(cl.language))
        settings.setValue(key, cl.parser.value(cl.language));
    else if (!settings.contains(key))
        settings.setValue(key, QLocale::system().name());
}

// Empty when the user cancelled or there is no port (after telling the user).
QString choosePort(DEVUVOVivude* window)
{
    const QStringList ports = window->availableDevices();
    if (ports.isEmpty()) {
        QMessageBox::critical(
            window, shellText(QT_TRANSLATE_NOOP("QApplication", "RFID Config")),
            shellText(QT_TRANSLATE_NOOP("QApplication", "No serial ports detected")));
        return QString();
    }
    // A single candidate is used without asking. With two or more the dialog gets a function
    // instead of this list, so that it can fetch the devices afresh.
    if (ports.size() == 1)
        return ports.first();
    // The gateway used last stays among the choices, as it is in the count above.
    PortChooserDialog chooser(
        [window] { return window->availableDevices(); },
        shellText(QT_TRANSLATE_NOOP("QApplication", "RFID Config")),
        shellText(QT_TRANSLATE_NOOP("QApplication", "Select a serial device:")), window);
    return chooser.exec() == QDialog::Accepted ? chooser.selectedPort() : QString();
}

// True when the user found the reader from here and the window is connected to it.
bool showConnectionFailed(DEVUVOVivude* window)
{
    QMessageBox box(
        QMessageBox::Critical, shellText(QT_TRANSLATE_NOOP("QApplication", "RFID Config")),
        shellText(QT_TRANSLATE_NOOP("QApplication", "Connection failed")), QMessageBox::Ok, window);
    box.setInformativeText(window->lastConnectError());
    // A gateway's line settings are the gateway's: there is nothing to search through it.
    QPushButton* find =
        NetworkPort::isNetwork(window->portName())
            ? nullptr
            : box.addButton(DEVUVOVivude::tr("Find reader..."), QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // find is null for a gateway, so it is tested first. The search starts only after its button
    // was pressed; OK or closing the box gives false, and runStartup() ends with 1.
    return find && box.clickedButton() == find && window->findReader();
}

// The installed translations, handed back when start-up ends. Declared before the main window
// so that on every way out the window is deleted first.
struct InstalledLanguage
{
    QApplication& app;
    QList<QTranslator*> translators;

    ~InstalledLanguage() { QLANG::uninstallLanguage(&app, &translators); }
};

} // namespace

// Works on raw argv because it runs before an application object exists. It may say yes too often:
// in --port -h the parser takes -h as the port's name, so printInformation() returns false and
// main() goes on to a normal start.
bool asksOnlyForInformation(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h" || argument == "-?" ||
            argument == "--help-all" || argument == "--version" || argument == "-v")
            return true;
    }
    return false;
}

bool printInformation(QCoreApplication& app, const QStringList& arguments, int* exitCode)
{
    Q_UNUSED(app)
    setNames();
    CommandLine cl;
    return handledByParser(cl, arguments, exitCode);
}

int runStartup(QApplication& app, const QStringList& arguments)
{
    setIdentity(app);

    CommandLine cl;
    int exitCode = 0;
    if (handledByParser(cl, arguments, &exitCode))
        return exitCode;

    // Placed after the checks so that a rejected command line leaves the stored language as it
    // was.
    storeLanguageSetting(cl);
    ThemeDetector::init(&cl.parser, QString());
    QMaterialIcon::instance()->setDefaultColors(ThemeDetector::isDarkThemeEnabled());
    InstalledLanguage language{app, QLANG::installLanguage(&app, nullptr, QStringLiteral("lang"))};

    // Waiting costs nothing: not even a text cursor blinking at nobody.
    CursorRest cursorRest;
    // Declared before the window and so destroyed after it: the pseudo-terminal outlives the
    // connection that uses it.
    std::unique_ptr<DemoReader> demo;
    std::unique_ptr<DEVUVOVivude> window(new DEVUVOVivude(nullptr));

    QString port;
    if (cl.parser.isSet(cl.demo)) {
        demo = std::make_unique<DemoReader>();
        QString error;
        if (!demo->start(&error)) {
            QMessageBox::critical(
                window.get(), shellText(QT_TRANSLATE_NOOP("QApplication", "RFID Config")), error);
            return 1;
        }
        port = demo->devicePath();
        SerialPortList::addNamedPort(port);
    } else if (cl.parser.isSet(cl.port)) {
        port = cl.parser.value(cl.port);
        if (NetworkPort::isNetwork(port))
            port = port.trimmed();
        else
            SerialPortList::addNamedPort(port);
    } else {
        port = choosePort(window.get());
        if (port.isEmpty())
            return 1;
    }

    // Must come before the visibility test further down, which would otherwise end each start with
    // 0.
    window->show();

    QString optionError;
    if (!UARTCommunicator::app_processParserOptions(cl.parser, optionError)) {
        QMessageBox::warning(
            window.get(), shellText(QT_TRANSLATE_NOOP("QApplication", "RFID Config")), optionError);
        return 1;
    }
    // The failure box opens only when connect() returns false. If its search finds the reader, the
    // start carries on as though the first attempt had worked.
    if (!window->connect(port, UARTCommunicator::app_parserOptionsSet(cl.parser)) &&
        !showConnectionFailed(window.get()))
        return 1;
    // The user closed the window while the connection ran: the quit request could not end a
    // loop that had not started yet, but the program must not live on without a window.
    if (!window->isVisible())
        return 0;

    exitCode = app.exec();
    window.reset();
    return exitCode;
}
