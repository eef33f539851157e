// DEVUVOVivude: profiles — the window's settings saved to a file, loaded back, and compared
// with what the reader holds.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "config/profile.h"
#include "config/readersettings.h"
#include "config/saveprofiledialog.h"
#include "link/conversationlock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QModbusRtuSerialMaster>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// The macro only marks the text for the translators. The lookup happens where the file dialogs
// pass it to tr(), and it succeeds only while the context named here is the class name.
const char* const ProfileFilter =
    QT_TRANSLATE_NOOP("DEVUVOVivude", "Profiles (*.profile);;All files (*)");

// A property that was never set reads as false, so a field counts as known until it is marked.
bool isUnknown(const QWidget* field)
{
    return field->property("unknown").toBool();
}

} // namespace

// Settings of a Profile are optional: what is not assigned here stays unset, which is different
// from zero or off. The values are taken as they stand in the fields, and saveProfileTo does the
// checking.
Profile DEVUVOVivude::profileOfFields() const
{
    // A field the reader never reported holds no setting, so it is left out.
    Profile p;
    // The mark of addressSpin decides for all five line settings, so they enter the profile
    // together or not at all.
    if (!isUnknown(ui->addressSpin)) {
        p.address = ui->addressSpin->value();
        p.stopIndex = ui->stopCombo->currentIndex();
        p.parityIndex = ui->parityCombo->currentIndex();
        p.baud = ui->baudSpin->value();
        p.timeoutMs = ui->timeoutSpin->value();
    }
    if (!isUnknown(ui->ledCheck))
        p.led = ui->ledCheck->isChecked();
    if (!isUnknown(ui->buzzCheck))
        p.buzzer = ui->buzzCheck->isChecked();
    if (!isUnknown(ui->gainSpin))
        p.gain = ui->gainSpin->value();
    if (!isUnknown(ui->intervalSpin))
        p.intervalMs = ui->intervalSpin->value();
    if (!isUnknown(ui->scanCheck))
        p.scanning = ui->scanCheck->isChecked();
    // Type and key also go together, under the mark of keyARadio. Anything but a checked keyARadio
    // is saved as type B.
    if (!isUnknown(ui->keyARadio)) {
        p.keyType = ui->keyARadio->isChecked() ? ClassicKeyType::A : ClassicKeyType::B;
        p.key = ui->keyEdit->text();
    }
    // For this key and the Plus key the enabled state takes the place of the mark:
    // applyReaderSettings enables the box once the reader has reported the key.
    if (ui->ulevGroup->isEnabled())
        p.ultralightKey = ui->ulevEdit->text();
    if (ui->plusBox->isEnabled())
        p.plusKey = ui->keyplusEdit->text();
    if (!isUnknown(ui->fmtEdit))
        p.format = ui->fmtEdit->text();
    return p;
}

// Returns false with the reason in *error, which must not be null. The check comes before
// writeProfileFile, so a refused profile leaves an existing file at the path as it was.
bool DEVUVOVivude::saveProfileTo(const QString& path, bool includeKeys, bool includeBusSettings,
                                 QString* error)
{
    const Profile all = profileOfFields();
    const Profile profile = includeBusSettings ? all : all.withoutLineSettings();
    // The fields take values a profile refuses (an address above 247, a format too long for the
    // reader): such a file could never be loaded again, so it is not written.
    ProfileError problem;
    // The very text to be saved is parsed, after the bus settings were dropped if the user left
    // them out. The parsed profile itself is not needed, only whether parsing failed.
    if (!parseProfile(profileText(profile, includeKeys), path, &problem)) {
        *error = tr("%1; nothing was saved").arg(problem.reason);
        return false;
    }
    return writeProfileFile(path, profile, includeKeys, error);
}

// The whole file is read before the first field changes, so a file that is refused leaves the
// window untouched. A setting the file lacks leaves its field as it is.
bool DEVUVOVivude::loadProfileFrom(const QString& path, QString* error, QStringList* notTaken)
{
    ProfileError problem;
    const std::optional<Profile> loaded = readProfileFile(path, &problem);
    if (!loaded) {
        *error = problem.message();
        return false;
    }
    // The fields take the profile as if the user had typed it: nothing goes to the reader
    // until Write, and a changed connectivity record is written then.
    const Profile& p = *loaded;
    if (p.address)
        ui->addressSpin->setValue(*p.address);
    if (p.stopIndex)
        ui->stopCombo->setCurrentIndex(*p.stopIndex);
    if (p.parityIndex)
        ui->parityCombo->setCurrentIndex(*p.parityIndex);
    if (p.baud)
        ui->baudSpin->setValue(*p.baud);
    if (p.timeoutMs)
        ui->timeoutSpin->setValue(*p.timeoutMs);
    if (p.led)
        ui->ledCheck->setChecked(*p.led);
    if (p.buzzer)
        ui->buzzCheck->setChecked(*p.buzzer);
    if (p.gain)
        ui->gainSpin->setValue(*p.gain);
    if (p.intervalMs)
        ui->intervalSpin->setValue(*p.intervalMs);
    if (p.scanning)
        ui->scanCheck->setChecked(*p.scanning);
    // Only the chosen button is set. Since profileOfFields looks at keyARadio alone, the two must
    // exclude each other for type B to be saved as B.
    if (p.keyType)
        (*p.keyType == ClassicKeyType::A ? ui->keyARadio : ui->keyBRadio)->setChecked(true);
    if (p.key)
        ui->keyEdit->setText(*p.key);
    // A reader without these keys has no field for them to go to; the user is told.
    QStringList left;
    if (p.ultralightKey) {
        if (ui->ulevGroup->isEnabled())
            ui->ulevEdit->setText(*p.ultralightKey);
        else
            left << QStringLiteral("ultralightkey");
    }
    if (p.plusKey) {
        if (ui->plusBox->isEnabled())
            ui->keyplusEdit->setText(*p.plusKey);
        else
            left << QStringLiteral("pluskey");
    }
    // The caller may pass null if it does not care. Otherwise the list is replaced even when
    // nothing was left out, so old entries do not survive.
    if (notTaken)
        *notTaken = left;
    if (p.format)
        ui->fmtEdit->setText(*p.format);
    return true;
}

// Collects the replies to all configuration queries into one ReaderSettings without touching the
// window's fields. The caller must hold the conversation for the whole series. On false, *settings
// may already hold the replies that came before the failure and must not be used as a full
// reading.
bool DEVUVOVivude::readReaderSettings(ReaderSettings* settings)
{
    for (const QByteArray& query : configurationQueries()) {
        QByteArray reply;
        if (!sendCommand(deviceAddress, query, &reply))
            return false;
        dropBuffers(deviceAddress);
        const QStringList lines = replyLines(decodeReply(reply));
        if (replyHasError(lines))
            return false;
        const ReaderSettings part = parseReply(lines);
        settings->connectivity += part.connectivity;
        // Only a reported value is copied. If the first reply says the LED is on and the second
        // says nothing about it, the LED stays on in the result; if both report it, the later one
        // wins.
        const auto take = [](auto& into, const auto& from) {
            if (from)
                into = from;
        };
        take(settings->led, part.led);
        take(settings->buzzer, part.buzzer);
        take(settings->gain, part.gain);
        take(settings->intervalMs, part.intervalMs);
        take(settings->scanAfterPowerOn, part.scanAfterPowerOn);
        take(settings->classicKeyType, part.classicKeyType);
        take(settings->classicKey, part.classicKey);
        take(settings->ultralightKey, part.ultralightKey);
        take(settings->plusKey, part.plusKey);
        take(settings->format, part.format);
    }
    return true;
}

// *ok tells what the returned text is: an error message when false, the list of differences when
// true. An empty text with *ok true therefore means that nothing differs.
QString DEVUVOVivude::compareWithProfileFile(const QString& path, bool* ok)
{
    *ok = false;
    ProfileError problem;
    const std::optional<Profile> profile = readProfileFile(path, &problem);
    if (!profile)
        return problem.message();
    // A conversation already under way is answered like a missing connection, so that these
    // queries do not mix with its replies.
    if (modbusDevice->state() != QModbusDevice::ConnectedState || conversation->isHeld())
        return tr("Not connected");
    ReaderSettings actual;
    {
        // The hold covers just the exchange with the reader and ends with this block, also on the
        // early return. The comparison below works on the collected copy.
        ConversationLock::Hold hold(conversation);
        if (!readReaderSettings(&actual))
            return tr("The reader's settings could not be read.");
    }
    *ok = true;
    QStringList differences;
    // Secrecy is tested before whether the reader reported the setting, so a key that was not
    // reported also appears as "differs".
    for (const SettingCheck& check : compareProfile(*profile, actual)) {
        if (check.pass)
            continue;
        // Keys are secrets: that they differ is all a report says.
        if (check.secret)
            differences << tr("%1: differs").arg(check.setting);
        else if (!check.reported)
            differences << tr("%1: profile %2, not reported by the reader")
                               .arg(check.setting, check.expected);
        else
            differences
                << tr("%1: profile %2, reader %3").arg(check.setting, check.expected, check.actual);
    }
    return differences.join(QLatin1Char('\n'));
}

void DEVUVOVivude::saveProfile()
{
    SaveProfileDialog ask(this);
    if (ask.exec() != QDialog::Accepted)
        return;
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Save profile"), QString(), tr(ProfileFilter));
    // An empty path means the user cancelled the file dialog.
    if (path.isEmpty())
        return;
    QString error;
    if (!saveProfileTo(path, ask.includeKeys(), ask.includeBusSettings(), &error))
        QMessageBox::warning(this, tr("Save profile"),
                             tr("The profile could not be saved: %1").arg(error));
}

void DEVUVOVivude::loadProfile()
{
    // Asked before the file dialog opens: a user who wants to keep the edits does not choose a
    // file in vain.
    if (!mayReplaceEdits(tr("Load profile"), tr("Loading a profile replaces them."),
                         tr("Load profile")))
        return;
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Load profile"), QString(), tr(ProfileFilter));
    if (path.isEmpty())
        return;
    QString error;
    QStringList notTaken;
    if (!loadProfileFrom(path, &error, &notTaken)) {
        QMessageBox::warning(this, tr("Load profile"),
                             tr("The profile was not loaded: %1").arg(error));
        return;
    }
    statusBar()->showMessage(tr("Profile loaded; Write sends it to the reader"), 5000);
    // The load has succeeded at this point; the warning only names the keys that found no enabled
    // field, such as "ultralightkey, pluskey".
    if (!notTaken.isEmpty())
        QMessageBox::warning(this, tr("Load profile"),
                             tr("The profile holds settings this reader has not reported, so the "
                                "window has no field for them and they were left out: %1")
                                 .arg(notTaken.join(QStringLiteral(", "))));
}

void DEVUVOVivude::compareWithProfile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Compare with profile"), QString(),
                                                      tr(ProfileFilter));
    if (path.isEmpty())
        return;
    bool ok = false;
    const QString report = compareWithProfileFile(path, &ok);
    QMessageBox box(this);
    box.setWindowTitle(tr("Compare with profile"));
    // The report quotes values from the file and the reader, such as the format line. Plain text
    // keeps Qt from taking characters like < in them for markup.
    box.setTextFormat(Qt::PlainText);
    // This has to be tested first, because only with ok true does an empty report mean a match.
    if (!ok) {
        box.setIcon(QMessageBox::Warning);
        box.setText(report);
    } else if (report.isEmpty()) {
        box.setIcon(QMessageBox::Information);
        box.setText(tr("The reader holds every setting of the profile."));
    } else {
        box.setIcon(QMessageBox::Information);
        box.setText(tr("The reader differs from the profile:") + QLatin1Char('\n') + report);
    }
    box.exec();
}
