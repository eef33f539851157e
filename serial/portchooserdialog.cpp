#include "serial/portchooserdialog.h"
#include "ui_portchooserdialog.h"

#include "link/networkport.h"

#include <QComboBox>

#include <QPushButton>
#include <QShowEvent>

PortChooserDialog::PortChooserDialog(PortLister listPorts, const QString& title,
                                     const QString& labelText, QWidget* parent)
    : QDialog(parent), ui(new Ui::PortChooserDialog), listPorts(std::move(listPorts))
{
    ui->setupUi(this);
    // A gateway is typed in (tcp://HOST:PORT); it is no port the system lists.
    ui->portCombo->setEditable(true);
    ui->portCombo->setInsertPolicy(QComboBox::NoInsert);
    setWindowTitle(title);
    ui->portLabel->setText(labelText);
    connect(ui->refreshButton, &QPushButton::clicked, this, &PortChooserDialog::refresh);
    connect(ui->portCombo, &QComboBox::editTextChanged, this, &PortChooserDialog::updateOk);
    refresh();
}

PortChooserDialog::~PortChooserDialog()
{
    delete ui;
}

QString PortChooserDialog::selectedPort() const
{
    return ui->portCombo->currentText().trimmed();
}

void PortChooserDialog::refresh()
{
    const QString previous = selectedPort();
    const QStringList ports = listPorts ? listPorts() : QStringList();
    ui->portCombo->clear();
    ui->portCombo->addItems(ports);
    const int kept = ports.indexOf(previous);
    ui->portCombo->setCurrentIndex(kept >= 0 ? kept : (ports.isEmpty() ? -1 : 0));
    // What the user typed stays typed.
    if (kept < 0 && NetworkPort::isNetwork(previous))
        ui->portCombo->setEditText(previous);
    updateOk();
}

void PortChooserDialog::updateOk()
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!selectedPort().isEmpty());
}

void PortChooserDialog::showEvent(QShowEvent* event)
{
    // Ports may have come or gone between building the dialog and opening it. A window system's
    // own show (after being minimised) is no opening.
    if (!event->spontaneous())
        refresh();
    QDialog::showEvent(event);
}
