/*
 * Checks a message box that presses its own default button when a countdown runs out, and that
 * shows the remaining seconds as a suffix on that button. The static functions block until the box
 * is answered, so those tests create a BoxWatcher first; its timer keeps firing inside the box's
 * own event loop, where it records and, if asked, clicks. callStatic() turns a function and an
 * argument order from a data row into the matching overload. Tests that need finer control build
 * the box themselves, show it without blocking and invoke its tick slot or click the button
 * directly.
 */
#include "widgets/qautoclosemessagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

using Button = QMessageBox::StandardButton;
using Buttons = QMessageBox::StandardButtons;

// The three argument orders of each static function, picked out of the overload sets.
struct Family
{
    // Giving an overloaded name to a typed pointer makes the compiler choose the overload with
    // exactly this signature. Default arguments are not part of a pointer's type, so a call
    // through these has to pass every argument.
    Button (*timeoutFirst)(int, QWidget*, const QString&, const QString&, Buttons, Button);
    Button (*timeoutLast)(QWidget*, const QString&, const QString&, Buttons, Button, int);
    Button (*textFirst)(QWidget*, const QString&, int, const QString&, Buttons, Button);
    QMessageBox::Icon icon;
};

// The rows stand in the order of the Function enumerators, which serve as index here: Question is
// 2 and picks the third row. Change both together, or a test would run one function under
// another's name.
const Family families[] = {
    {&QAutoCloseMessageBox::critical, &QAutoCloseMessageBox::critical,
     &QAutoCloseMessageBox::critical, QMessageBox::Critical},
    {&QAutoCloseMessageBox::information, &QAutoCloseMessageBox::information,
     &QAutoCloseMessageBox::information, QMessageBox::Information},
    {&QAutoCloseMessageBox::question, &QAutoCloseMessageBox::question,
     &QAutoCloseMessageBox::question, QMessageBox::Question},
    {&QAutoCloseMessageBox::warning, &QAutoCloseMessageBox::warning, &QAutoCloseMessageBox::warning,
     QMessageBox::Warning},
};
// Unscoped, so a value converts to an array index without a cast.
enum Function
{
    Critical,
    Information,
    Question,
    Warning
};
// Says where the timeout stands among the arguments. TextFirst also puts the text before the
// title.
enum class Form
{
    TimeoutFirst,
    TimeoutLast,
    TextFirst
};

// Returns only once the box has been answered, so a caller needs either a countdown that ends or a
// BoxWatcher already running.
Button callStatic(Function function, Form form, QWidget* parent, const QString& title,
                  Buttons buttons, Button defaultButton, int timeout)
{
    const Family& f = families[function];
    const QString text = QStringLiteral("Connection parameters change");
    switch (form) {
    case Form::TimeoutFirst:
        return f.timeoutFirst(timeout, parent, title, text, buttons, defaultButton);
    case Form::TimeoutLast:
        return f.timeoutLast(parent, title, text, buttons, defaultButton, timeout);
    case Form::TextFirst:
        // Title and text are both strings, so swapping them here would still compile.
        return f.textFirst(parent, text, timeout, title, buttons, defaultButton);
    }
    // Reached only with a value that is none of the enumerators; it also gives the compiler a
    // return on every path.
    return QMessageBox::NoButton;
}

// Watches the modal message box that a static function runs: records what it shows and lets
// the test answer it. A box still up after several seconds is closed, so a box that never
// answers itself fails the test instead of hanging it.
class BoxWatcher : public QObject
{
public:
    // Called on every look at the box with the milliseconds since it was first seen.
    std::function<void(QMessageBox*, qint64)> act;

    // Stays false if no look ever found a box, for instance because the function returned without
    // showing one.
    bool seen = false;
    // Check this before the result: a box closed by the time limit returns a value nobody chose.
    bool gaveUp = false;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Stays NoButton for a box without a default button too, as standardButton() gives that for a
    // null pointer.
    Button defaultButton = QMessageBox::NoButton;
    QStringList defaultTexts; // each text the default button showed, in order
    QStringList allTexts;     // every text any button showed

    // The timer starts at once, but it can fire only when an event loop runs, which in these tests
    // is the box's own. Looking every 5 ms is frequent enough to catch each text of a countdown
    // that changes once a second.
    BoxWatcher()
    {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [this] { look(); });
        timer.start();
    }

private:
    void look()
    {
        // Null before the box opens and after it closes; the cast also passes over a modal widget
        // of another kind.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (!seen) {
            seen = true;
            // Time counts from this first look, not from the moment the box was shown, so it lags
            // by up to about one interval.
            shown.start();
            title = box->windowTitle();
            icon = box->icon();
            defaultButton = box->standardButton(box->defaultButton());
        }
        // A text is added only when it differs from the last one, so the many looks within a
        // second leave one entry. A countdown from 2 leaves two entries, ending in (2) and (1).
        if (QPushButton* button = box->defaultButton()) {
            if (defaultTexts.isEmpty() || defaultTexts.last() != button->text())
                defaultTexts << button->text();
        }
        for (QAbstractButton* button : box->buttons()) {
            if (!allTexts.contains(button->text()))
                allTexts << button->text();
        }
        // The limit has to stay above the longest timeout a test uses, which is 5 seconds.
        // Returning here keeps act from touching a box that was just closed.
        if (shown.elapsed() > 8000) {
            gaveUp = true;
            box->done(-1);
            return;
        }
        // With no act set, the box is left to answer itself.
        if (act)
            act(box, shown.elapsed());
    }

    QTimer timer;
    // Has no meaning until seen is set; look() starts it before the first reading.
    QElapsedTimer shown;
};

// Answers the box with `answer` the first time it is seen, after at least `afterMs`.
std::function<void(QMessageBox*, qint64)> clickAfter(Button answer, qint64 afterMs)
{
    // The values are copied, as the function is kept in the watcher after clickAfter() has
    // returned. The box must contain the answer button, because button() gives null for one it
    // lacks. The visibility check avoids a second click on a box already hidden by the first.
    return [answer, afterMs](QMessageBox* box, qint64 elapsed) {
        if (elapsed >= afterMs && box->isVisible())
            box->button(answer)->click();
    };
}

// A box built by hand gets its default button here, since the countdown needs one to press. The
// box owns the button.
QAbstractButton* addOkAsDefault(QAutoCloseMessageBox& box)
{
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    return ok;
}

} // namespace

// Needed before these types can be test data columns, which store their values in QVariant. The
// macro has to stand at global scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(Function)
Q_DECLARE_METATYPE(Form)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

class tst_QAutoCloseMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void countdownStartsOnShowAndTicksDown();
    void defaultButtonAnswersWhenTheCountdownEnds_data();
    void defaultButtonAnswersWhenTheCountdownEnds();
    void userAnswerEndsTheCountdown();
    void noTickChangesAFinishedBox();
    void noCountdownWithoutTimeoutOrDefault_data();
    void noCountdownWithoutTimeoutOrDefault();
    void textFirstFormTakesTheParentsTitle_data();
    void textFirstFormTakesTheParentsTitle();
    void timeoutPropertySignalsOnlyChanges();
};

void tst_QAutoCloseMessageBox::countdownStartsOnShowAndTicksDown()
{
    QAutoCloseMessageBox box(QMessageBox::Warning, QStringLiteral("Title"), QStringLiteral("Text"));
    QAbstractButton* ok = addOkAsDefault(box);
    const QString base = ok->text();
    QSignalSpy finished(&box, &QDialog::finished);
    box.setTimeout(5);

    box.show();
    // The suffix must be there when show() returns, before any event has been handled.
    QCOMPARE(ok->text(), base + QStringLiteral(" (5)"));

    // The ticks are driven by hand so the test does not wait for the clock.
    for (int left = 4; left >= 1; --left) {
        // The slot is called by name, so invokeMethod() returns false if it is renamed. Within one
        // thread the call runs directly, and the new text can be checked on the next line.
        QVERIFY(QMetaObject::invokeMethod(&box, "d_timeout"));
        QCOMPARE(ok->text(), base + QStringLiteral(" (%1)").arg(left));
    }
    QCOMPARE(finished.count(), 0);
    QVERIFY(QMetaObject::invokeMethod(&box, "d_timeout"));
    // The fifth tick ends a countdown from 5. The wait lets the event loop run, in case the click
    // is completed there.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(box.clickedButton(), ok);
    QVERIFY(box.isHidden());
    // The last tick leaves the text at (1); no (0) is ever put on the button.
    QCOMPARE(ok->text(), base + QStringLiteral(" (1)"));
}

void tst_QAutoCloseMessageBox::defaultButtonAnswersWhenTheCountdownEnds_data()
{
    QTest::addColumn<Function>("function");
    QTest::addColumn<Form>("form");
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<Button>("requestedDefault");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<Button>("expected");

    // The one row that counts through more than one text; the others use 1 to keep the wait short.
    QTest::newRow("warning, OK only, counts from 2")
        << Warning << Form::TimeoutFirst << Buttons(QMessageBox::Ok) << QMessageBox::NoButton << 2
        << QMessageBox::Ok;
    QTest::newRow("question, Yes/No, default No")
        << Question << Form::TimeoutLast << (QMessageBox::Yes | QMessageBox::No) << QMessageBox::No
        << 1 << QMessageBox::No;
    // No default is asked for, so the box picks OK, which has the accept role, over Cancel, which
    // has the reject role.
    QTest::newRow("critical, OK/Cancel, accept role wins")
        << Critical << Form::TextFirst << (QMessageBox::Ok | QMessageBox::Cancel)
        << QMessageBox::NoButton << 1 << QMessageBox::Ok;
    QTest::newRow("warning, OK/Cancel, default Cancel")
        << Warning << Form::TimeoutLast << (QMessageBox::Ok | QMessageBox::Cancel)
        << QMessageBox::Cancel << 1 << QMessageBox::Cancel;
    // Retry and Ignore both have the accept role and Abort has the reject role. Retry has the
    // lower flag value of the two, so it is chosen.
    QTest::newRow("information, first accept role in flag order")
        << Information << Form::TimeoutFirst
        << (QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore) << QMessageBox::NoButton
        << 1 << QMessageBox::Retry;
}

void tst_QAutoCloseMessageBox::defaultButtonAnswersWhenTheCountdownEnds()
{
    QFETCH(Function, function);
    QFETCH(Form, form);
    QFETCH(Buttons, buttons);
    QFETCH(Button, requestedDefault);
    QFETCH(int, timeout);
    QFETCH(Button, expected);

    // No act is set, so a result can come only from the countdown or from the watcher's time
    // limit.
    BoxWatcher watcher;
    const Button result = callStatic(function, form, nullptr, QStringLiteral("ZODUVAZirU"), buttons,
                                     requestedDefault, timeout);

    QVERIFY(watcher.seen);
    QVERIFY(!watcher.gaveUp);
    QCOMPARE(result, expected);
    QCOMPARE(watcher.icon, families[function].icon);
    QCOMPARE(watcher.defaultButton, expected);
    // The suffix is there as soon as the box is shown, then counts down once a second.
    QCOMPARE(watcher.defaultTexts.size(), timeout);
    const QString first = watcher.defaultTexts.first();
    const QString suffix = QStringLiteral(" (%1)").arg(timeout);
    QVERIFY2(first.endsWith(suffix), qPrintable(first));
    // The label is taken from what was shown, because a button's wording can depend on style and
    // language. With timeout 2 the loop then expects the label with (2) followed by the label with
    // (1).
    const QString base = first.chopped(suffix.size());
    for (int i = 0; i < timeout; ++i)
        QCOMPARE(watcher.defaultTexts.at(i), base + QStringLiteral(" (%1)").arg(timeout - i));
}

void tst_QAutoCloseMessageBox::userAnswerEndsTheCountdown()
{
    BoxWatcher watcher;
    // Clicks at the first look, long before the first tick is due.
    watcher.act = clickAfter(QMessageBox::Ok, 0);
    const Button result = QAutoCloseMessageBox::warning(5, nullptr, QStringLiteral("ZODUVAZirU"),
                                                        QStringLiteral("Text"), QMessageBox::Ok,
                                                        QMessageBox::NoButton);

    QVERIFY(!watcher.gaveUp);
    QCOMPARE(result, QMessageBox::Ok);
    // A single text means that neither a tick nor the click itself changed the label.
    QCOMPARE(watcher.defaultTexts.size(), 1);
    QVERIFY2(watcher.defaultTexts.first().endsWith(QStringLiteral(" (5)")),
             qPrintable(watcher.defaultTexts.first()));
}

void tst_QAutoCloseMessageBox::noTickChangesAFinishedBox()
{
    QAutoCloseMessageBox box(QMessageBox::Warning, QStringLiteral("Title"), QStringLiteral("Text"));
    QAbstractButton* ok = addOkAsDefault(box);
    QSignalSpy finished(&box, &QDialog::finished);
    // Counts clicks separately, so a late click by the countdown would show even if the box did
    // not finish again.
    QSignalSpy clicked(ok, &QAbstractButton::clicked);
    box.setTimeout(1);
    box.show();
    const QString shown = ok->text();

    ok->click();
    QCOMPARE(finished.count(), 1);

    // Past the moment the countdown would have clicked by itself.
    QTest::qWait(1300);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(ok->text(), shown);
}

void tst_QAutoCloseMessageBox::noCountdownWithoutTimeoutOrDefault_data()
{
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<Button>("expectedDefault");
    QTest::addColumn<Button>("answer");

    // Zero and negative timeouts switch the countdown off, but OK is still made the default
    // button.
    QTest::newRow("timeout 0") << Buttons(QMessageBox::Ok) << 0 << QMessageBox::Ok
                               << QMessageBox::Ok;
    QTest::newRow("negative timeout")
        << Buttons(QMessageBox::Ok) << -3 << QMessageBox::Ok << QMessageBox::Ok;
    // Yes has the yes role, not the accept role, so no default is picked and the 5 seconds have no
    // button to press.
    QTest::newRow("Yes/No, no accept role, no default")
        << (QMessageBox::Yes | QMessageBox::No) << 5 << QMessageBox::NoButton << QMessageBox::Yes;
}

void tst_QAutoCloseMessageBox::noCountdownWithoutTimeoutOrDefault()
{
    QFETCH(Buttons, buttons);
    QFETCH(int, timeout);
    QFETCH(Button, expectedDefault);
    QFETCH(Button, answer);

    // Answered only after a tick would have come, so an unwanted countdown shows.
    BoxWatcher watcher;
    watcher.act = clickAfter(answer, 1200);
    const Button result =
        QAutoCloseMessageBox::question(timeout, nullptr, QStringLiteral("ZODUVAZirU"),
                                       QStringLiteral("Text"), buttons, QMessageBox::NoButton);

    QVERIFY(!watcher.gaveUp);
    QCOMPARE(result, answer);
    QCOMPARE(watcher.defaultButton, expectedDefault);
    // Looks at all buttons, not just the default, for a suffix. The labels themselves must
    // therefore contain no parenthesis.
    for (const QString& text : qAsConst(watcher.allTexts))
        QVERIFY2(!text.contains(QLatin1Char('(')), qPrintable(text));
}

void tst_QAutoCloseMessageBox::textFirstFormTakesTheParentsTitle_data()
{
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty title, parent") << true << QString() << QStringLiteral("X");
    QTest::newRow("own title, parent") << true << QStringLiteral("Own") << QStringLiteral("Own");
    QTest::newRow("empty title, no parent") << false << QString() << QString();
}

void tst_QAutoCloseMessageBox::textFirstFormTakesTheParentsTitle()
{
    QFETCH(bool, withParent);
    QFETCH(QString, title);
    QFETCH(QString, expected);

    // Never shown; only its title matters here.
    QWidget parent;
    parent.setWindowTitle(QStringLiteral("X"));
    BoxWatcher watcher;
    watcher.act = clickAfter(QMessageBox::Ok, 0);
    // Timeout 0 leaves the answer to the watcher, so the title is tested without a countdown.
    const Button result = callStatic(Warning, Form::TextFirst, withParent ? &parent : nullptr,
                                     title, QMessageBox::Ok, QMessageBox::NoButton, 0);

    QVERIFY(!watcher.gaveUp);
    QCOMPARE(result, QMessageBox::Ok);
    QCOMPARE(watcher.title, expected);
}

void tst_QAutoCloseMessageBox::timeoutPropertySignalsOnlyChanges()
{
    QAutoCloseMessageBox box;
    QSignalSpy changed(&box, &QAutoCloseMessageBox::timeoutChanged);

    // setProperty() returns true only for a declared property that accepts the value. No signal
    // follows, which shows that a new box already has timeout 0.
    QVERIFY(box.setProperty("timeout", 0));
    QCOMPARE(changed.count(), 0);

    QVERIFY(box.setProperty("timeout", 5));
    QCOMPARE(changed.count(), 1);
    // The signal carries the new value as its first argument.
    QCOMPARE(changed.at(0).at(0).toInt(), 5);

    QVERIFY(box.setProperty("timeout", 5));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(box.property("timeout").toInt(), 5);
}

// Creates the QApplication that widgets need. The moc output is included after the class because
// it refers to the class declared in this source file.
QTEST_MAIN(tst_QAutoCloseMessageBox)
#include "tst_qautoclosemessagebox.moc"
