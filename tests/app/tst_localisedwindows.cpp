// The program started in Russian on the dark look: every window a user meets on the way (the
// serial dialog, the main window, the console, the traffic log) shows Russian texts that fit
// their widgets. Screenshots of each window are left in the build tree for a human look.

#include "../support/modalanswerer.h"

#include "app/startup.h"
#include "config/devuvovivude.h"
#include "serial/monitorsetupdialog.h"
#include "widgets/logwindow.h"
#include "widgets/monitorwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

namespace {

// Names and codes that stay as they are in every language.
const QStringList keptWords{
    "RFID",       "ATI",        "LED",      "Modbus", "RTU",     "RS",     "ID",     "UID",
    "ZODUVAZirU", "Ravozod",    "Material", "Icons",  "Google",  "Apache", "MIFARE", "EM",
    "HEX",        "ASCII",      "TX",       "RX",     "CRC",     "ms",     "bps",    "dB",
    "Classic",    "Ultralight", "NTAG",     "Plus",   "DESFire", "OK",     "CSV"};

// Latin words of two or more letters that are not kept names: English left untranslated.
QStringList englishWords(const QString& text)
{
    QString plain = text;
    plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));           // markup
    plain.remove(QRegularExpression(QStringLiteral("https?://\\S+")));     // links
    // Without this step 0xFF would leave the word "xFF" behind.
    plain.remove(QRegularExpression(QStringLiteral("\\b0x[0-9A-Fa-f]+"))); // numbers
    // The slash has to start the text or follow white space, so both words of "Start/Stop" are
    // still checked.
    plain.remove(QRegularExpression(QStringLiteral("(?:^|\\s)/\\S+")));    // device paths
    plain.remove(QRegularExpression(QStringLiteral("\\b(?:Ctrl|Shift|Alt)\\+\\S+"))); // key names
    QStringList found;
    // Cyrillic letters are outside the class, so Russian text yields nothing. Digits split a
    // token: "RS485" gives just "RS", which is a kept word.
    auto words = QRegularExpression(QStringLiteral("[A-Za-z]{2,}")).globalMatch(plain);
    while (words.hasNext()) {
        const QString word = words.next().captured();
        if (!keptWords.contains(word, Qt::CaseInsensitive))
            found << word;
    }
    return found;
}

// Collects findings instead of failing at the first one, so a single run can report every window.
// The list is never cleared, and an empty list at the end means that all inspected windows passed.
class Inspection
{
public:
    QStringList problems;

    void inspect(QWidget* window, const QString& name)
    {
        checkText(name + " title", window->windowTitle());
        const QList<QWidget*> widgets = window->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            // findChildren() also returns the widgets of dialogs parented to this window;
            // comparing window() leaves them to their own inspection. Widgets on hidden pages,
            // such as tabs that are not current, are skipped.
            if (!w->isVisibleTo(window) || w->window() != window)
                continue;
            const QString where = name + "/" + w->objectName();
            checkText(where + " tooltip", w->toolTip());
            // The reader describes itself in its own words.
            if (w->objectName() == QLatin1String("devInfoLabel"))
                continue;
            // The first matching class decides which texts are read. A widget of a class not
            // listed here has just its tooltip checked.
            if (auto* label = qobject_cast<QLabel*>(w)) {
                checkText(where, label->text());
                // A label that elides its text on purpose keeps the whole text in its tooltip.
                if (!label->wordWrap() && label->pixmap(Qt::ReturnByValue).isNull() &&
                    !label->inherits("ElidingLabel"))
                    checkFits(where, w->width(), label->sizeHint().width());
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                checkText(where, button->text());
                // A button that shows an icon alone has no text to cut off.
                if (!button->text().isEmpty())
                    checkFits(where, w->width(), button->sizeHint().width());
            } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
                checkText(where, group->title());
                // The minimum size hint of a group box allows for the width of its title.
                checkFits(where, w->width(), group->minimumSizeHint().width());
            } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
                // Goes through all the items, as those not selected show up once the list is
                // opened.
                for (int i = 0; i < combo->count(); ++i)
                    checkText(where + " item", combo->itemText(i));
            } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
                checkText(where + " placeholder", edit->placeholderText());
            } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
                for (int i = 0; i < tabs->count(); ++i)
                    checkText(where + " tab", tabs->tabText(i));
            } else if (auto* table = qobject_cast<QTableView*>(w)) {
                const QAbstractItemModel* model = table->model();
                // A table without a model counts as having no columns, so the loop is skipped.
                // With 5 columns all 5 headers are checked for English, but widths are compared
                // for columns 0 to 3 alone, using the text of row 0.
                const int columns = model ? model->columnCount() : 0;
                for (int c = 0; c < columns; ++c) {
                    checkText(where + " header", model->headerData(c, Qt::Horizontal).toString());
                    // Every column but the stretched last one must show its cells whole.
                    if (c + 1 < columns && model->rowCount() > 0)
                        checkFits(QStringLiteral("%1 column %2").arg(where).arg(c),
                                  table->columnWidth(c),
                                  table->fontMetrics().horizontalAdvance(
                                      model->index(0, c).data().toString()));
                }
            } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
                for (QAction* menu : bar->actions()) {
                    checkText(where + " menu", menu->text());
                    // An action placed directly on the bar has no menu. Entries are read one level
                    // deep: the title of a submenu is checked, its contents are not.
                    if (menu->menu()) {
                        for (QAction* action : menu->menu()->actions())
                            checkText(where + " action", action->text());
                    }
                }
            }
        }
    }

    static void screenshot(QWidget* window, const QString& name)
    {
        // mkpath() also succeeds when the directory exists, so it can run before each picture.
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        window->grab().save(QStringLiteral(SCREENSHOT_DIR "/%1.png").arg(name));
    }

private:
    void checkText(const QString& where, const QString& text)
    {
        // Empty text contains no words, so callers may pass unset titles and tooltips.
        const QStringList english = englishWords(text);
        if (!english.isEmpty())
            problems << QStringLiteral("%1: \"%2\" has English: %3")
                            .arg(where, text, english.join(QLatin1Char(' ')));
    }

    // A widget narrower than its text needs shows the text cut off.
    void checkFits(const QString& where, int width, int needed)
    {
        // An exact fit passes; a width of 80 against a need of 92 is reported.
        if (width < needed)
            problems << QStringLiteral("%1: %2 px wide, its text needs %3")
                            .arg(where)
                            .arg(width)
                            .arg(needed);
    }
};

// Walks the windows as a user would, once the program has reached each of them.
class Tour : public QObject
{
public:
    Inspection inspection;
    // Window names in the order they were reached. The test compares the whole list, and step()
    // uses it to inspect a modal dialog just once.
    QStringList visited;

    // The timer is started here but ticks only while an event loop runs, so the tour must be
    // created before runStartup() is called.
    Tour()
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
        m_timer.start();
    }

private:
    void step()
    {
        // Modal dialogs come first: while one is up, the main window is not looked at.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal) {
            const QString name = QString::fromLatin1(modal->metaObject()->className());
            if (!visited.contains(name)) {
                visited << name;
                Inspection::screenshot(modal, name);
                inspection.inspect(modal, name);
            }
            // Stands outside the check above, so a dialog still open at the next tick is answered
            // again without being inspected twice. The inspection comes first because the answer
            // may close the dialog.
            ModalAnswerer::acceptDefault(modal);
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The main window counts as reached once it is visible and its controlWidget is
            // enabled. Until then each tick returns without effect and the next one tries again.
            auto* window = qobject_cast<DEVUVOVivude*>(w);
            if (!window || !window->isVisible() ||
                !window->findChild<QWidget*>(QStringLiteral("controlWidget"))->isEnabled())
                continue;
            // Must precede the visit: visitMainWindow() processes events, and a tick arriving
            // there would enter step() again and repeat the tour.
            m_timer.stop();
            visitMainWindow(window);
            window->close();
        }
    }

    void visitMainWindow(DEVUVOVivude* window)
    {
        // Both clicks have to come before the list below is built, since trafficLog() and the
        // search for the console rely on the windows they open.
        window->findChild<QToolButton*>(QStringLiteral("consoleTool"))->click();
        window->findChild<QToolButton*>(QStringLiteral("logTool"))->click();
        // The bus monitor, with the message of a port that cannot be opened, and its dialog.
        BusMonitor::Settings nowhere;
        nowhere.port = QStringLiteral("/dev/zoduvaziru-no-such-port");
        QString error;
        window->monitorBus(nowhere, &error);
        MonitorSetupDialog monitorSetup([] { return QStringList(); }, window);
        // Being non-modal, the dialog can be shown beside the other windows without blocking them.
        // It lives on the stack and is destroyed when this function returns, before its parent is
        // closed.
        monitorSetup.setModal(false);
        monitorSetup.show();
        // Lets pending show and layout events run, so the widths measured below are the final
        // ones.
        QApplication::processEvents();
        const QList<QPair<QString, QWidget*>> windows{
            {QStringLiteral("DEVUVOVivude"), static_cast<QWidget*>(window)},
            {QStringLiteral("LogWindow"), static_cast<QWidget*>(window->trafficLog())},
            {QStringLiteral("MonitorWindow"), static_cast<QWidget*>(window->busMonitor())},
            {QStringLiteral("MonitorSetupDialog"), static_cast<QWidget*>(&monitorSetup)}};
        for (const auto& entry : windows) {
            visited << entry.first;
            Inspection::screenshot(entry.second, entry.first);
            inspection.inspect(entry.second, entry.first);
        }
        // The console is found by class name among the top-level widgets. If it did not open, its
        // name is missing from visited and the test fails on that comparison.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->inherits("CommandConsoleDialog")) {
                visited << QStringLiteral("CommandConsoleDialog");
                Inspection::screenshot(w, QStringLiteral("CommandConsoleDialog"));
                inspection.inspect(w, QStringLiteral("CommandConsoleDialog"));
            }
        }
    }

    QTimer m_timer;
};

} // namespace

class tst_LocalisedWindows : public QObject
{
    Q_OBJECT

private slots:
    void russianOnTheDarkLook()
    {
        // The names must be set before QSettings is constructed, as they select the store it
        // opens. Clearing that store keeps values saved by an earlier run from changing the
        // language, look or window sizes.
        QCoreApplication::setOrganizationName(QStringLiteral("ravozod.example"));
        QCoreApplication::setApplicationName(QStringLiteral("ZODUVAZirU"));
        QSettings().clear();

        Tour tour;
        const int code = runStartup(*qobject_cast<QApplication*>(qApp),
                                    {"zoduvaziru", "--demo", "-l", "ru", "--force-dark"});
        QCOMPARE(code, 0);
        // Compares order as well as content, so a window that never appeared, or an unexpected
        // modal dialog such as a message box, fails here.
        QCOMPARE(tour.visited,
                 QStringList({"RS485SetupDialog", "DEVUVOVivude", "LogWindow", "MonitorWindow",
                              "MonitorSetupDialog", "CommandConsoleDialog"}));
        QVERIFY2(tour.inspection.problems.isEmpty(),
                 qPrintable(tour.inspection.problems.join(QLatin1Char('\n'))));

        // Lightness runs from 0 to 255, so the background must be at most 99 and the text at least
        // 156.
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 100);
        QVERIFY(QApplication::palette().color(QPalette::WindowText).lightness() > 155);
    }
};

QTEST_MAIN(tst_LocalisedWindows)
#include "tst_localisedwindows.moc"
