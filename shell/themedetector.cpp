#include "shell/themedetector.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

static bool _is_dark = false;
static bool _is_initialized = false;

static const char* const ForceDarkOption = "force-dark";

// Once the dark look is applied the application palette no longer shows the desktop's, so the
// test is only meaningful before that; callers keep its result in _is_dark.
static bool _isDarkThemeEnabled()
{
    _is_initialized = true;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QColor window = QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
    // 11R + 16G + 5B is 32 times the usual gray level: dark means a gray level below 100.
    return 11 * window.red() + 16 * window.green() + 5 * window.blue() < 3200;
}

static void _initDarkPalette()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;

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

bool ThemeDetector::addOptions(QCommandLineParser& parser)
{
    return parser.addOption(QCommandLineOption(QString::fromLatin1(ForceDarkOption),
                                               "Force the application to use the dark theme."));
}

bool ThemeDetector::init(const QCommandLineParser* parser, const QString& settingsKey)
{
    if (!_is_initialized)
        _is_dark = _isDarkThemeEnabled();

    if (parser && parser->isSet(QString::fromLatin1(ForceDarkOption))) {
        _is_dark = true;
        _initDarkPalette();
        return true;
    }

    if (!settingsKey.isEmpty()) {
        QSettings settings;
        _is_dark = settings.value(settingsKey, _is_dark).toBool();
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

void ThemeDetector::resetForTesting()
{
    _is_dark = false;
    _is_initialized = false;
}
