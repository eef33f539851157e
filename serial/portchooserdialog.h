#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

namespace Ui {
class PortChooserDialog;
}

// Asks which serial port to use. The list comes from `listPorts`, read when the dialog is built,
// again each time it opens and whenever the user asks for it, so an adapter plugged in while the
// question is up can still be chosen. A network gateway can be typed in as tcp://HOST:PORT. OK is
// offered only while there is a port to choose.
class PortChooserDialog : public QDialog
{
    Q_OBJECT

public:
    using PortLister = std::function<QStringList()>;

    // `title` and `labelText` come from the caller, which owns their translations.
    PortChooserDialog(PortLister listPorts, const QString& title, const QString& labelText,
                      QWidget* parent = nullptr);
    ~PortChooserDialog() override;

    // The port shown in the list, or the gateway typed in; empty when there is none.
    QString selectedPort() const;

public slots:
    // Reads the list again. The chosen port stays chosen while it is still listed; otherwise the
    // first port is.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateOk();

    Ui::PortChooserDialog* ui;
    PortLister listPorts;
};
