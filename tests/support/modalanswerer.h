#pragma once

// Answers modal dialogs for a test: a timer looks for the active modal widget and lets a
// handler deal with it. Every dialog seen is recorded (class, title, text) so the test can
// assert what the user would have been shown.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

struct SeenDialog
{
    QString className;
    QString title;
    QString text;
    QString informativeText;
    QStringList items; // QInputDialog combo items
};

class ModalAnswerer : public QObject
{
public:
    // Returns true when it has dealt with the dialog.
    using Handler = std::function<bool(QWidget* dialog)>;

    explicit ModalAnswerer(Handler handler = acceptDefault) : m_handler(std::move(handler))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    QList<SeenDialog> seen;

    // Clicks the default (or first) button of a message box, accepts anything else.
    static bool acceptDefault(QWidget* dialog)
    {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            QAbstractButton* button = box->defaultButton();
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
            if (button)
                button->click();
            else
                box->accept();
            return true;
        }
        if (auto* d = qobject_cast<QDialog*>(dialog)) {
            d->accept();
            return true;
        }
        return false;
    }

    static bool reject(QWidget* dialog)
    {
        if (auto* d = qobject_cast<QDialog*>(dialog)) {
            d->reject();
            return true;
        }
        return false;
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        SeenDialog s;
        s.className = QString::fromLatin1(modal->metaObject()->className());
        s.title = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            s.text = box->text();
            s.informativeText = box->informativeText();
        }
        if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            s.text = input->labelText();
            s.items = input->comboBoxItems();
        }
        if (m_handler(modal)) {
            seen.append(s);
            m_last = modal;
        }
    }

    Handler m_handler;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};
