#pragma once

// Find reader: searches the line settings at one address until a reader answers, shows who
// answered, and lets the user take those settings.

#include "link/readerfinder.h"

#include <QDialog>

#include <functional>

namespace Ui {
class FindReaderDialog;
}

class FindReaderDialog : public QDialog
{
    Q_OBJECT

public:
    // Asks the reader at `address` who it is, with the port at `settings`; the text of its
    // identification, or empty when it gave none.
    using Identify =
        std::function<QString(const ReaderFinder::LineSettings& settings, int address)>;

    FindReaderDialog(const QString& portName, int address, Identify identify,
                     QWidget* parent = nullptr);
    ~FindReaderDialog() override;

    int address() const;
    // The settings the reader answered at (valid once Use was pressed).
    ReaderFinder::LineSettings foundSettings() const { return found; }

public slots:
    void search();

protected:
    void reject() override;

private:
    void tryingSetting(const ReaderFinder::LineSettings& settings, int index, int total);
    void readerFound(const ReaderFinder::LineSettings& settings);
    void searchEnded(bool aborted);
    void setSearching(bool searching);

    Ui::FindReaderDialog* ui;
    ReaderFinder finder;
    QString portName;
    Identify identify;
    ReaderFinder::LineSettings found;
};
