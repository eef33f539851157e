#include "shell/themedetector.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include <optional>

const char* const ThemeDetector::ChoiceKey = "Appearance/Theme";

static bool _is_dark = false;
static bool _is_initialized = false;
// The desktop palette's verdict at the desktop test, kept for the menu's System choice.
static bool _palette_dark = false;
// The dark look is in force (applied and not taken back by a light choice).
static bool _dark_applied = false;
// The settings key init() was given, for the menu's System choice.
static QString& _settingsKey()
{
    static QString key;
    return key;
}

static const char* const ForceDarkOption = "force-dark";
static const char* const ForceLightOption = "force-light";

// What was in force before the dark look, for a return to light.
struct LightLook
{
    QString style;
    QPalette palette;
    QString styleSheet;
};

static std::optional<LightLook>& _lightLook()
{
    static std::optional<LightLook> look;
    return look;
}

// The desktop portal's colour scheme.
enum class PortalScheme
{
    NoPreference,
    Dark,
    Light,
};

// Whether there is a session bus to ask, found where the D-Bus library looks for it: the
// environment, or the per-user bus socket. Without either the library would try to start a bus
// of its own, which is not worth it for a colour scheme.
static bool _hasSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty())
        return false;
    // A socket is neither a file nor a directory.
    const QFileInfo socket(runtimeDir + QStringLiteral("/bus"));
    return socket.exists() && !socket.isFile() && !socket.isDir();
}

// Asks the desktop portal for org.freedesktop.appearance color-scheme. A missing bus, a missing
// or slow portal, an error or an unexpected answer all mean no preference. The connection is a
// private one, closed again at once, so nothing of it lingers. (The D-Bus library reads the
// bus's address once per process.)
static PortalScheme _portalColorScheme()
{
    if (!_hasSessionBus())
        return PortalScheme::NoPreference;

    // A portal that is started on demand, or that hangs, must not hold up the window.
    constexpr int TimeoutMs = 300;
    const QString connectionName = QStringLiteral("zoduvaziru-theme-portal");
    QVariant value;
    {
        // The standard session bus, not one opened by address: the library closes a connection
        // that the bus refuses, where Qt's own connecting by address would abort the program.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.portal.Desktop"),
                QStringLiteral("/org/freedesktop/portal/desktop"),
                QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
            call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
            const QDBusMessage reply = bus.call(call, QDBus::Block, TimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                value = reply.arguments().constFirst();
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);

    // Read answers a variant inside a variant; take off as many wrappings as there are.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.userType() != QMetaType::UInt && value.userType() != QMetaType::Int)
        return PortalScheme::NoPreference;
    switch (value.toLongLong()) {
    case 1:
        return PortalScheme::Dark;
    case 2:
        return PortalScheme::Light;
    default:
        return PortalScheme::NoPreference;
    }
}

// The desktop palette's verdict: a gray level below 100 means dark.
static bool _paletteIsDark()
{
    const QColor window = QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
    // 11R + 16G + 5B is 32 times the usual gray level: dark means a gray level below 100.
    return 11 * window.red() + 16 * window.green() + 5 * window.blue() < 3200;
}

// The desktop test: the portal's preference, else the palette. Once the dark look is applied the
// application palette no longer shows the desktop's, so the test is only meaningful before that;
// callers keep its result in _is_dark. The palette's verdict is kept for the menu.
static bool _isDarkThemeEnabled()
{
    _is_initialized = true;
    _palette_dark = false;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    _palette_dark = _paletteIsDark();
    switch (_portalColorScheme()) {
    case PortalScheme::Dark:
        return true;
    case PortalScheme::Light:
        return false;
    case PortalScheme::NoPreference:
        break;
    }
    return _palette_dark;
}

static void _initDarkPalette()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;

    if (!_dark_applied) {
        // A style sheet hides the style behind a proxy: take it off to see the style itself.
        LightLook look;
        look.styleSheet = app->styleSheet();
        if (!look.styleSheet.isEmpty())
            app->setStyleSheet(QString());
        look.style = QApplication::style()->objectName();
        look.palette = QApplication::palette();
        _lightLook() = look;
    }
    _dark_applied = true;

    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    const QColor darkGray(53, 53, 53);
    const QColor gray(128, 128, 128);
    const QColor blue(42, 130, 218);

    // The order matters: the group-specific colours at the end override the shared ones.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, darkGray);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(25, 25, 25));
    palette.setColor(QPalette::AlternateBase, darkGray);
    palette.setColor(QPalette::ToolTipBase, blue);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, darkGray);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Link, blue);
    palette.setColor(QPalette::Highlight, blue);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Active, QPalette::Button, gray.darker(200));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, gray);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, gray);
    palette.setColor(QPalette::Disabled, QPalette::Text, gray);
    palette.setColor(QPalette::Disabled, QPalette::Light, darkGray);
    QApplication::setPalette(palette);

    app->setStyleSheet(QStringLiteral("QToolTip { color: #ffffff; background-color: #2a82da; "
                                      "border: 1px solid #f0f0f0; border-radius: 2px; }"));
}

// Puts back what was in force before the dark look; nothing to do when it is not in force.
static void _restoreLightLook()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || !_dark_applied || !_lightLook())
        return;
    const LightLook& look = *_lightLook();
    app->setStyleSheet(QString());
    if (QStyle* style = QStyleFactory::create(look.style))
        QApplication::setStyle(style);
    QApplication::setPalette(look.palette);
    app->setStyleSheet(look.styleSheet);
    _dark_applied = false;
}

static QString _choiceName(ThemeDetector::Choice choice)
{
    switch (choice) {
    case ThemeDetector::Choice::Light:
        return QStringLiteral("light");
    case ThemeDetector::Choice::Dark:
        return QStringLiteral("dark");
    case ThemeDetector::Choice::System:
        break;
    }
    return QStringLiteral("system");
}

// Steps 3 to 5 of the decision: the stored boolean, else the desktop test's result.
static bool _systemDecision(bool desktopDark)
{
    if (!_settingsKey().isEmpty())
        return QSettings().value(_settingsKey(), desktopDark).toBool();
    return desktopDark;
}

bool ThemeDetector::addOptions(QCommandLineParser& parser)
{
    if (!parser.addOption(QCommandLineOption(QString::fromLatin1(ForceDarkOption),
                                             "Force the application to use the dark theme.")))
        return false;
    return parser.addOption(QCommandLineOption(QString::fromLatin1(ForceLightOption),
                                               "Force the application to use the light theme."));
}

QString ThemeDetector::optionError(const QCommandLineParser& parser)
{
    if (parser.isSet(QString::fromLatin1(ForceDarkOption)) &&
        parser.isSet(QString::fromLatin1(ForceLightOption)))
        return QStringLiteral("--force-dark and --force-light cannot be used together");
    return QString();
}

bool ThemeDetector::init(const QCommandLineParser* parser, const QString& settingsKey)
{
    _settingsKey() = settingsKey;
    if (!_is_initialized)
        _is_dark = _isDarkThemeEnabled();

    if (parser && parser->isSet(QString::fromLatin1(ForceDarkOption))) {
        _is_dark = true;
        _initDarkPalette();
        return true;
    }
    if (parser && parser->isSet(QString::fromLatin1(ForceLightOption))) {
        _is_dark = false;
        return true;
    }

    switch (storedChoice()) {
    case Choice::Dark:
        _is_dark = true;
        break;
    case Choice::Light:
        _is_dark = false;
        break;
    case Choice::System:
        _is_dark = _systemDecision(_is_dark);
        break;
    }

    if (_is_dark)
        _initDarkPalette();
    return true;
}

bool ThemeDetector::isDarkThemeEnabled()
{
    if (!_is_initialized)
        _is_dark = _isDarkThemeEnabled();
    return _is_dark;
}

QColor ThemeDetector::iconColor()
{
    return _is_dark ? QColor(226, 226, 226) : QColor(58, 58, 58);
}

void ThemeDetector::reinit()
{
    if (_is_dark)
        _initDarkPalette();
}

ThemeDetector::Choice ThemeDetector::storedChoice()
{
    const QString value = QSettings().value(QString::fromLatin1(ChoiceKey)).toString();
    for (const Choice choice : {Choice::Light, Choice::Dark}) {
        if (value == _choiceName(choice))
            return choice;
    }
    return Choice::System;
}

void ThemeDetector::setChoice(Choice choice)
{
    QSettings().setValue(QString::fromLatin1(ChoiceKey), _choiceName(choice));
    if (!_is_initialized)
        _is_dark = _isDarkThemeEnabled();

    switch (choice) {
    case Choice::Dark:
        _is_dark = true;
        break;
    case Choice::Light:
        _is_dark = false;
        break;
    case Choice::System: {
        // The portal can be asked again; the palette's verdict is the one from the desktop test.
        bool desktopDark = _palette_dark;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            const PortalScheme scheme = _portalColorScheme();
            if (scheme != PortalScheme::NoPreference)
                desktopDark = scheme == PortalScheme::Dark;
        }
        _is_dark = _systemDecision(desktopDark);
        break;
    }
    }

    if (_is_dark)
        _initDarkPalette();
    else
        _restoreLightLook();
}

void ThemeDetector::resetForTesting()
{
    _is_dark = false;
    _is_initialized = false;
    _palette_dark = false;
    _dark_applied = false;
    _lightLook().reset();
    _settingsKey().clear();
}
