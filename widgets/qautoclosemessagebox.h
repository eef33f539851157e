/*
 * Declares a QMessageBox with a timeout in seconds, usable as an object or through static
 * functions that show a box and return the button chosen. An object is given its buttons, default
 * button and timeout first, then shown with exec() or show(). The static functions do all of this
 * in one call and block until the box is answered. No parameter of theirs has a default value, so
 * each call spells out its buttons and timeout.
 */
#pragma once

// A message box that answers itself: its default button counts down the seconds in its text
// and is clicked when the countdown runs out.

#include <QMessageBox>
#include <QTimer>

class QAutoCloseMessageBox : public QMessageBox
{
    Q_OBJECT
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged)

public:
    // Starts with a timeout of 0, so the box waits until setTimeout() is given a positive number.
    explicit QAutoCloseMessageBox(QWidget* parent = nullptr);
    QAutoCloseMessageBox(Icon icon, const QString& title, const QString& text,
                         StandardButtons buttons = NoButton, QWidget* parent = nullptr,
                         Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    ~QAutoCloseMessageBox() override;

    // The full time set, not the seconds left.
    int timeout() const { return m_timeout; }
    // Emits timeoutChanged only if the value differs from the present one.
    void setTimeout(int seconds);

    // Shared end of all the static functions. NoButton as `defaultButton` lets the first button
    // with the accept role be the default; a result of -1 from exec() is returned as Cancel.
    static StandardButton showNewMessageBox(QWidget* parent, Icon icon, const QString& title,
                                            const QString& text, StandardButtons buttons,
                                            StandardButton defaultButton, int timeout);

    // Each function comes in three forms: timeout first, timeout last, and text first (where
    // an empty title takes the parent's window title).
    static StandardButton critical(int timeout, QWidget* parent, const QString& title,
                                   const QString& text, StandardButtons buttons,
                                   StandardButton defaultButton);
    // Here the timeout is the last argument and the title comes before the text.
    static StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                   StandardButtons buttons, StandardButton defaultButton,
                                   int timeout);
    // Here the text comes before the timeout and the title after it, so the place of the integer
    // tells the overloads apart.
    static StandardButton critical(QWidget* parent, const QString& text, int timeout,
                                   const QString& title, StandardButtons buttons,
                                   StandardButton defaultButton);
    static StandardButton information(int timeout, QWidget* parent, const QString& title,
                                      const QString& text, StandardButtons buttons,
                                      StandardButton defaultButton);
    static StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                      StandardButtons buttons, StandardButton defaultButton,
                                      int timeout);
    static StandardButton information(QWidget* parent, const QString& text, int timeout,
                                      const QString& title, StandardButtons buttons,
                                      StandardButton defaultButton);
    static StandardButton question(int timeout, QWidget* parent, const QString& title,
                                   const QString& text, StandardButtons buttons,
                                   StandardButton defaultButton);
    static StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                   StandardButtons buttons, StandardButton defaultButton,
                                   int timeout);
    static StandardButton question(QWidget* parent, const QString& text, int timeout,
                                   const QString& title, StandardButtons buttons,
                                   StandardButton defaultButton);
    static StandardButton warning(int timeout, QWidget* parent, const QString& title,
                                  const QString& text, StandardButtons buttons,
                                  StandardButton defaultButton);
    static StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                  StandardButtons buttons, StandardButton defaultButton,
                                  int timeout);
    static StandardButton warning(QWidget* parent, const QString& text, int timeout,
                                  const QString& title, StandardButtons buttons,
                                  StandardButton defaultButton);

signals:
    void timeoutChanged(int value);

public slots:
    int exec() override;
    // QWidget::show() is not virtual, so this hides it rather than overriding it. A call through a
    // QWidget or QMessageBox pointer shows the box without a countdown.
    virtual void show();

protected slots:
    // One tick of the countdown, once a second while the timer runs.
    virtual void d_timeout();
    virtual void d_finished(int result);

protected:
    // Called by exec() and show() before the box appears.
    void timeoutHelper();

private:
    static StandardButton textFirst(QWidget* parent, Icon icon, const QString& text, int timeout,
                                    const QString& title, StandardButtons buttons,
                                    StandardButton defaultButton);
    void setUpTimer();
    void showCountdown(int seconds);

    // A child of the box, deleted with it.
    QTimer* m_timer = nullptr;
    // Seconds; zero or less means no countdown.
    int m_timeout = 0;
    // Seconds left, reset from m_timeout at each showing.
    int m_countdown = 0;
    // The default button's text without the number, saved before the first one is added.
    QString m_baseText;
};
