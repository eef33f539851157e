#include "widgets/commandconsoledialog.h"
#include "ui_commandconsoledialog.h"

#include "shell/qmaterialicon.h"

#include <QHideEvent>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

CommandConsoleDialog::CommandConsoleDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::CommandConsoleDialog)
{
    ui->setupUi(this);
    pollTimer.setInterval(500);
    setIcons();
    connect(ui->inputField, &QLineEdit::returnPressed, this,
            &CommandConsoleDialog::on_sendTool_clicked);
    connect(&pollTimer, &QTimer::timeout, this, [this] { emit commit(QString()); });
}

CommandConsoleDialog::~CommandConsoleDialog()
{
    delete ui;
}

void CommandConsoleDialog::setIcons()
{
    // Invalid colour and empty family: the theme's default colour and the embedded icon font.
    const auto icon = [](const char* name) {
        return QMaterialIcon::icon(QLatin1String(name), QColor(), QString());
    };
    setWindowIcon(icon("developer_mode"));
    ui->closeTool->setIcon(icon("close"));
    ui->sendTool->setIcon(icon("send"));
    ui->clearTool->setIcon(icon("backspace"));
}

void CommandConsoleDialog::display(const QString& reply)
{
    ui->logBrowser->append(reply);
}

void CommandConsoleDialog::displayPlain(const QString& text)
{
    QTextBrowser* log = ui->logBrowser;
    QScrollBar* bar = log->verticalScrollBar();
    const bool followEnd = bar->value() >= bar->maximum();

    QTextDocument* document = log->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // A fresh format, so the colour of a preceding status line does not carry over.
    const QTextCharFormat plain;
    if (document->isEmpty())
        cursor.setBlockCharFormat(plain);
    else
        cursor.insertBlock(QTextBlockFormat(), plain);
    // Line separators keep a multi-line reply in one paragraph, like the rich-text path does
    // with <br>.
    QString literal = text;
    literal.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    literal.replace(QLatin1Char('\n'), QChar::LineSeparator);
    cursor.insertText(literal, plain);
    cursor.endEditBlock();

    if (followEnd)
        bar->setValue(bar->maximum());
}

void CommandConsoleDialog::on_closeTool_clicked()
{
    hide();
}

void CommandConsoleDialog::on_sendTool_clicked()
{
    emit commit(ui->inputField->text());
    ui->inputField->clear();
}

void CommandConsoleDialog::on_clearTool_clicked()
{
    ui->inputField->clear();
}

void CommandConsoleDialog::on_pollCheck_toggled(bool on)
{
    if (on && !isHidden()) {
        pollTimer.start();
        emit commit(QString());
    } else {
        pollTimer.stop();
    }
}

void CommandConsoleDialog::stopPolling()
{
    pollTimer.stop();
    ui->pollCheck->setChecked(false);
}

void CommandConsoleDialog::startPolling()
{
    ui->pollCheck->setChecked(true);
}

bool CommandConsoleDialog::isPolling() const
{
    return ui->pollCheck->isChecked();
}

void CommandConsoleDialog::hideEvent(QHideEvent* event)
{
    // Only a hide the application asked for ends polling; one the window system makes on its
    // own (minimising, switching desktops) leaves it running.
    if (!event->spontaneous())
        stopPolling();
    QDialog::hideEvent(event);
}
