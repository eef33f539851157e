// DEVUVOVivude: the View > Theme menu. The choice is remembered for the next start and applied
// at once, to the look and to the icons of the window and of its console and log windows.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "shell/qmaterialicon.h"
#include "shell/themedetector.h"
#include "widgets/commandconsoledialog.h"
#include "widgets/logwindow.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QPair>

namespace {

// The font icons of the windows, by the button's object name: an icon keeps the colours it was
// made with, so a change of theme makes them anew.
struct FontIcon
{
    const char* button;
    const char* glyph;
};

constexpr FontIcon MainWindowIcons[] = {
    {"consoleTool", "developer_mode"},
    {"fwTool", "system_update"},
    {"logTool", "table_chart"},
};

constexpr FontIcon ConsoleIcons[] = {
    {"closeTool", "close"},
    {"sendTool", "send"},
    {"clearTool", "backspace"},
    {"clearLogTool", "clear_all"},
};

constexpr FontIcon LogWindowIcons[] = {
    {"clearButton", "clear_all"},
    {"exportButton", "save"},
};

QIcon fontIcon(const char* glyph)
{
    return QMaterialIcon::icon(QLatin1String(glyph), QColor(), QString());
}

template <size_t N> void remakeIcons(QWidget* window, const FontIcon (&icons)[N])
{
    if (!window)
        return;
    for (const FontIcon& entry : icons) {
        if (auto* button = window->findChild<QAbstractButton*>(QLatin1String(entry.button)))
            button->setIcon(fontIcon(entry.glyph));
    }
}

} // namespace

void DEVUVOVivude::setUpThemeMenu()
{
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    const QPair<QAction*, ThemeDetector::Choice> choices[] = {
        {ui->actionThemeSystem, ThemeDetector::Choice::System},
        {ui->actionThemeLight, ThemeDetector::Choice::Light},
        {ui->actionThemeDark, ThemeDetector::Choice::Dark},
    };
    const ThemeDetector::Choice stored = ThemeDetector::storedChoice();
    for (const auto& entry : choices) {
        QAction* action = entry.first;
        const ThemeDetector::Choice choice = entry.second;
        group->addAction(action);
        action->setChecked(choice == stored);
        // triggered, not toggled: only the user's pick is remembered and applied.
        QObject::connect(action, &QAction::triggered, this, [this, choice] {
            ThemeDetector::setChoice(choice);
            QMaterialIcon::instance()->setDefaultColors(ThemeDetector::isDarkThemeEnabled());
            remakeIcons(this, MainWindowIcons);
            remakeIcons(console, ConsoleIcons);
            if (console)
                console->setWindowIcon(fontIcon("developer_mode"));
            remakeIcons(logWindow, LogWindowIcons);
        });
    }
}
