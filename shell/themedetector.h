#pragma once

#include <QColor>
#include <QString>

class QCommandLineParser;

// Decides whether the interface is dark and, when it is, replaces the application's look by a
// fixed dark palette on the Fusion style with blue tooltips.
//
// init() takes the decision at start-up from the first of these that has one:
//   1. the command line: "force-dark" or "force-light" (given both, "force-dark" wins; start-up
//      refuses that command line, see optionError());
//   2. the theme the user picked in the View > Theme menu, remembered under ChoiceKey
//      ("light" or "dark"; "system", absent or unreadable values leave it to the next steps);
//   3. the stored boolean under the settings key given to init() (none when it is empty);
//   4. the desktop portal's colour-scheme setting (org.freedesktop.appearance color-scheme,
//      read over the session bus with a short timeout when a session bus is reachable):
//      prefer dark or prefer light;
//   5. the desktop's palette: a dark Window colour means dark.
// Steps 4 and 5 form the desktop test, which runs once per run (on first use of
// isDarkThemeEnabled() or in init()) and only with an application object; without one it
// counts as light.
class ThemeDetector
{
public:
    ThemeDetector() = delete;

    // The View > Theme menu's choice.
    enum class Choice
    {
        System, // follow the stored boolean, the portal or the desktop (steps 3 to 5)
        Light,
        Dark,
    };
    // The settings key of the remembered choice: "system", "light" or "dark".
    static const char* const ChoiceKey;

    // Adds the "force-dark" and "force-light" flags; false when the parser already has an
    // option of either name (nothing more is added once "force-dark" is refused).
    static bool addOptions(QCommandLineParser& parser);
    // What is wrong with the theme flags of a processed command line (both given), for the
    // user; empty when nothing is.
    static QString optionError(const QCommandLineParser& parser);
    // Takes the decision and applies the dark look if the interface is dark. `parser` may be null
    // and must have processed the command line otherwise; an empty `settingsKey` means no stored
    // boolean is consulted. Always returns true.
    static bool init(const QCommandLineParser* parser, const QString& settingsKey);
    // Runs the desktop test on first use if init() has not done so.
    static bool isDarkThemeEnabled();
    static QColor iconColor();
    // Applies the dark look again, for when something else has replaced the style or palette.
    static void reinit();

    // The remembered menu choice; System when none or an unknown value is stored.
    static Choice storedChoice();
    // Remembers the choice and applies the look it gives at once: the dark look, or the style,
    // palette and style sheet that were in force before the dark look was first applied. System
    // asks the portal again and otherwise keeps the desktop test's result from start-up, since
    // the palette no longer shows the desktop's once the dark look was applied.
    static void setChoice(Choice choice);

    // For tests only: forgets the decision and the look saved for a return to light, so the next
    // call takes them anew. The look already applied to the application stays as it is.
    static void resetForTesting();
};
