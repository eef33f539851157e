#pragma once

#include <QColor>
#include <QString>

class QCommandLineParser;

// Decides once per run whether the interface is dark and, when it is, replaces the application's
// look by a fixed dark palette on the Fusion style with blue tooltips. A dark desktop is followed;
// the "force-dark" flag or a stored boolean setting can override the desktop.
class ThemeDetector
{
public:
    ThemeDetector() = delete;

    // Adds the "force-dark" flag; false when the parser already has an option of that name.
    static bool addOptions(QCommandLineParser& parser);
    // Takes the decision and applies the dark look if the interface is dark. `parser` may be null
    // and must have processed the command line otherwise; an empty `settingsKey` means no stored
    // choice is consulted. Always returns true.
    static bool init(const QCommandLineParser* parser, const QString& settingsKey);
    // Runs the desktop test on first use if init() has not done so.
    static bool isDarkThemeEnabled();
    static QColor iconColor();
    // Applies the dark look again, for when something else has replaced the style or palette.
    static void reinit();

    // For tests only: forgets the decision so the next call takes it anew. The look already
    // applied to the application stays as it is.
    static void resetForTesting();
};
