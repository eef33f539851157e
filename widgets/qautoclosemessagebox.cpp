/*
 * Runs a countdown on the default button of a message box and clicks that button at zero. exec()
 * and show() both go through timeoutHelper(), which notes the button's text and starts a
 * one-second timer; d_timeout() then counts down and d_finished() stops the timer when the box
 * ends. The static functions all lead to showNewMessageBox(), which picks the default button, sets
 * the timeout and runs the box. The default button and the timeout must be set before the box is
 * shown, or no countdown starts.
 */
#include "widgets/qautoclosemessagebox.h"

#include <QDialogButtonBox>
#include <QPushButton>

QAutoCloseMessageBox::QAutoCloseMessageBox(QWidget* parent) : QMessageBox(parent)
{
    setUpTimer();
}

QAutoCloseMessageBox::QAutoCloseMessageBox(Icon icon, const QString& title, const QString& text,
                                           StandardButtons buttons, QWidget* parent,
                                           Qt::WindowFlags flags)
    : QMessageBox(icon, title, text, buttons, parent, flags)
{
    setUpTimer();
}

QAutoCloseMessageBox::~QAutoCloseMessageBox() = default;

// Only prepares the timer; it starts in timeoutHelper(). Both constructors must call this, since
// the timer is used without a null check.
void QAutoCloseMessageBox::setUpTimer()
{
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    m_timer->setSingleShot(false);
    connect(m_timer, &QTimer::timeout, this, &QAutoCloseMessageBox::d_timeout);
    connect(this, &QDialog::finished, this, &QAutoCloseMessageBox::d_finished);
}

// Does not start the timer. If a countdown is under way, the next tick goes on from the new number
// of seconds.
void QAutoCloseMessageBox::setTimeout(int seconds)
{
    if (seconds == m_timeout)
        return;
    m_timeout = seconds;
    m_countdown = seconds;
    emit timeoutChanged(seconds);
}

int QAutoCloseMessageBox::exec()
{
    // Has to come first, as the call below returns only when the box is answered.
    timeoutHelper();
    return QMessageBox::exec();
}

void QAutoCloseMessageBox::show()
{
    timeoutHelper();
    QMessageBox::show();
}

// The caller makes sure there is a default button. The text is built from the saved base each
// time, so "OK (5)" becomes "OK (4)" and not "OK (5) (4)".
void QAutoCloseMessageBox::showCountdown(int seconds)
{
    defaultButton()->setText(m_baseText + QStringLiteral(" (%1)").arg(seconds));
}

// Without a default button there is nothing to click, and with a timeout of zero or less nothing
// to count, so the box then waits for the user.
void QAutoCloseMessageBox::timeoutHelper()
{
    if (!defaultButton())
        return;
    m_baseText = defaultButton()->text();
    if (m_timeout <= 0)
        return;
    // Starts from the full timeout at each showing. With 3 seconds the button shows (3) at once,
    // (2) and (1) after the first and second tick, and is clicked at the third.
    m_countdown = m_timeout;
    showCountdown(m_countdown);
    m_timer->start();
}

void QAutoCloseMessageBox::d_timeout()
{
    if (m_timeout <= 0)
        return;
    --m_countdown;
    if (m_countdown > 0) {
        if (defaultButton())
            showCountdown(m_countdown);
    } else if (defaultButton()) {
        // Goes through a real click, so the box closes and records its clicked button as if the
        // user had pressed it. The timer is stopped by d_finished(), not here.
        defaultButton()->animateClick(1);
    } else {
        // The default button is gone, so further ticks would have nothing to do.
        m_timer->stop();
    }
}

// Runs however the box was ended, so a user's early answer leaves no timer ticking in a hidden
// box.
void QAutoCloseMessageBox::d_finished(int result)
{
    Q_UNUSED(result)
    m_timer->stop();
}

QMessageBox::StandardButton
QAutoCloseMessageBox::showNewMessageBox(QWidget* parent, Icon icon, const QString& title,
                                        const QString& text, StandardButtons buttons,
                                        StandardButton defaultButton, int timeout)
{
    // Created without buttons: they are added one at a time below, so that the default can be
    // chosen from them along the way.
    QAutoCloseMessageBox box(icon, title, text, NoButton, parent,
                             Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto* buttonBox = box.findChild<QDialogButtonBox*>();
    // Each standard button is one bit, so doubling the flag visits them in order of value. The
    // first match becomes the default, and later buttons are just added.
    for (uint flag = FirstButton; flag <= LastButton; flag <<= 1) {
        const auto standard = StandardButton(flag);
        if (!(buttons & standard))
            continue;
        QPushButton* button = box.addButton(standard);
        if (box.defaultButton())
            continue;
        const bool accepts =
            buttonBox && buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole;
        // With no default named, the first button with the accept role is taken: Ok for Ok and
        // Cancel. Yes and No have roles of their own, so a box with just these needs a named
        // default to count down. The same holds if the named default is not among the buttons.
        if ((defaultButton == NoButton && accepts) || defaultButton == standard)
            box.setDefaultButton(button);
    }
    // Must precede exec(), which reads the timeout as it starts the countdown.
    box.setTimeout(timeout);
    if (box.exec() == -1)
        return Cancel;
    return box.standardButton(box.clickedButton());
}

QMessageBox::StandardButton QAutoCloseMessageBox::textFirst(QWidget* parent, Icon icon,
                                                            const QString& text, int timeout,
                                                            const QString& title,
                                                            StandardButtons buttons,
                                                            StandardButton defaultButton)
{
    // Without a parent an empty title stays empty.
    const QString shownTitle = title.isEmpty() && parent ? parent->windowTitle() : title;
    return showNewMessageBox(parent, icon, shownTitle, text, buttons, defaultButton, timeout);
}

// Writes the three overloads of one function; `name` is the method and `icon` the QMessageBox
// icon. The first two differ only in the order of their parameters, the third goes through
// textFirst() for the title. A line comment inside the body would swallow the lines joined to it
// by the backslashes.
#define AUTOCLOSE_FAMILY(name, icon)                                                               \
    QMessageBox::StandardButton QAutoCloseMessageBox::name(                                        \
        int timeout, QWidget* parent, const QString& title, const QString& text,                   \
        StandardButtons buttons, StandardButton defaultButton)                                     \
    {                                                                                              \
        return showNewMessageBox(parent, icon, title, text, buttons, defaultButton, timeout);      \
    }                                                                                              \
    QMessageBox::StandardButton QAutoCloseMessageBox::name(                                        \
        QWidget* parent, const QString& title, const QString& text, StandardButtons buttons,       \
        StandardButton defaultButton, int timeout)                                                 \
    {                                                                                              \
        return showNewMessageBox(parent, icon, title, text, buttons, defaultButton, timeout);      \
    }                                                                                              \
    QMessageBox::StandardButton QAutoCloseMessageBox::name(                                        \
        QWidget* parent, const QString& text, int timeout, const QString& title,                   \
        StandardButtons buttons, StandardButton defaultButton)                                     \
    {                                                                                              \
        return textFirst(parent, icon, text, timeout, title, buttons, defaultButton);              \
    }

// Each line defines three functions that the header must declare with the same parameter order. A
// further kind needs a line here and three declarations there.
AUTOCLOSE_FAMILY(critical, Critical)
AUTOCLOSE_FAMILY(information, Information)
AUTOCLOSE_FAMILY(question, Question)
AUTOCLOSE_FAMILY(warning, Warning)

#undef AUTOCLOSE_FAMILY
