#pragma once

// Answers modal dialogs for a test: a timer looks for the active modal widget and lets a
// handler deal with it. Every dialog seen is recorded (class, title, text) so the test can
// assert what the user would have been shown.

#include "serial/portchooserdialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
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
    QString detailedText;
    QStringList buttons; // message box buttons, as labelled
    QStringList items;   // the choices of a QInputDialog or a PortChooserDialog, as first shown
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
            s.detailedText = box->detailedText();
            for (QAbstractButton* button : box->buttons())
                s.buttons << button->text();
        }
        if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            s.text = input->labelText();
            s.items = input->comboBoxItems();
        }
        if (auto* chooser = qobject_cast<PortChooserDialog*>(modal)) {
            if (auto* label = chooser->findChild<QLabel*>(QStringLiteral("portLabel")))
                s.text = label->text();
            if (auto* combo = chooser->findChild<QComboBox*>(QStringLiteral("portCombo"))) {
                for (int i = 0; i < combo->count(); ++i)
                    s.items.append(combo->itemText(i));
            }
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
