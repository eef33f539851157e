#include "widgets/commandconsoledialog.h"
#include "ui_commandconsoledialog.h"

#include "link/wiredecoder.h"
#include "shell/qmaterialicon.h"

#include <QCoreApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSettings>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

const char HistoryKey[] = "Console/History";

// The history is no setting: it has a store of its own beside the settings, so that typing a
// command never changes the settings store.
QSettings historyStore()
{
    return {QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
            QCoreApplication::applicationName() + QStringLiteral("-console")};
}

// A command that writes a card key, read as the reader reads it (and as the wire view masks it):
// echoed with the key hidden and never written to the history store. Other commands stay as
// typed.
WireDecoder::KeyMask keyIn(const QString& command)
{
    return WireDecoder::commandTextMask(command.toLatin1());
}

QString withoutKey(const QString& command)
{
    const WireDecoder::KeyMask mask = keyIn(command);
    QString shown = command;
    for (int i = 0; i < mask.size() && i < shown.size(); ++i) {
        if (mask.at(i))
            shown[i] = QLatin1Char('*');
    }
    return shown;
}

} // namespace

CommandConsoleDialog::CommandConsoleDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::CommandConsoleDialog)
{
    ui->setupUi(this);
    pollTimer.setInterval(500);
    setIcons();
    connect(ui->inputField, &QLineEdit::returnPressed, this,
            &CommandConsoleDialog::on_sendTool_clicked);
    connect(&pollTimer, &QTimer::timeout, this, [this] { emit commit(QString()); });
    ui->inputField->installEventFilter(this);
    m_history = historyStore().value(QLatin1String(HistoryKey)).toStringList();
    while (m_history.size() > HistorySize)
        m_history.removeFirst();
    m_recalled = m_history.size();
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
    ui->clearLogTool->setIcon(icon("clear_all"));
}

void CommandConsoleDialog::display(const QString& reply)
{
    ui->logBrowser->append(reply);
}

void CommandConsoleDialog::displayPlain(const QString& text)
{
    appendPlain(text, false);
}

void CommandConsoleDialog::appendPlain(const QString& text, bool echo)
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
    QTextCharFormat error;
    error.setForeground(QColor(Qt::red));
    QTextCharFormat command;
    command.setFontWeight(QFont::Bold);
    // Line separators keep a multi-line reply in one paragraph, like the rich-text path does
    // with <br>.
    QString literal = text;
    literal.replace(QLatin1String("\r\n"), QString(QLatin1Char('\n')));
    const QStringList lines = literal.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i)
            cursor.insertText(QString(QChar::LineSeparator), plain);
        const QString& line = lines.at(i);
        const QTextCharFormat& format = echo                                       ? command
                                        : line.trimmed() == QLatin1String("ERROR") ? error
                                                                                   : plain;
        cursor.insertText(line, format);
    }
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
    const QString command = ui->inputField->text();
    if (!command.isEmpty()) {
        appendPlain(QStringLiteral("> ") + withoutKey(command), true);
        remember(command);
    }
    emit commit(command);
    ui->inputField->clear();
}

void CommandConsoleDialog::remember(const QString& command)
{
    if (m_history.isEmpty() || m_history.last() != command)
        m_history.append(command);
    while (m_history.size() > HistorySize)
        m_history.removeFirst();
    m_recalled = m_history.size();
    m_draft.clear();
    QStringList kept;
    for (const QString& c : qAsConst(m_history)) {
        if (keyIn(c).isEmpty())
            kept << c;
    }
    historyStore().setValue(QLatin1String(HistoryKey), kept);
}

void CommandConsoleDialog::recall(int step)
{
    const int next = qBound(0, m_recalled + step, m_history.size());
    if (next == m_recalled)
        return;
    if (m_recalled == m_history.size())
        m_draft = ui->inputField->text();
    m_recalled = next;
    ui->inputField->setText(next == m_history.size() ? m_draft : m_history.at(next));
}

bool CommandConsoleDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->inputField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            recall(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CommandConsoleDialog::on_clearTool_clicked()
{
    ui->inputField->clear();
}

void CommandConsoleDialog::on_clearLogTool_clicked()
{
    ui->logBrowser->clear();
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
    // A closed console does not poll, so its box stays clear: the box and the timer agree.
    if (!isHidden())
        ui->pollCheck->setChecked(true);
}

bool CommandConsoleDialog::isPolling() const
{
    return ui->pollCheck->isChecked();
}

void CommandConsoleDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Opened to type a command: the field takes the keys at once.
    ui->inputField->setFocus(Qt::OtherFocusReason);
}

void CommandConsoleDialog::hideEvent(QHideEvent* event)
{
    // Only a hide the application asked for ends polling; one the window system makes on its
    // own (minimising, switching desktops) leaves it running.
    if (!event->spontaneous())
        stopPolling();
    QDialog::hideEvent(event);
}
