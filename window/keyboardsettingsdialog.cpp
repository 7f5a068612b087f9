/*
 * Edits the settings that synthesizer outputs are made with and tells in a sentence what they lead
 * to for the present tuning. The widgets are the only store of the edited values: the constructor
 * fills them, and settings() reads them back at any time. A change to a key, the reference
 * frequency or the period runs updateSummary, which makes a frequency table from the current
 * entries to count the clamped keys. The dialog works on its own copy of the tuning.
 */
#include "window/keyboardsettingsdialog.h"

#include "model/frequencytable.h"
#include "model/midituning.h"
#include "model/referencepitch.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

QSpinBox *keyBox(int value, const char *name)
{
    auto *box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    // The range has to come before the value, since a spin box clamps to the range in force: with
    // the default maximum of 99, key 120 would turn into 99.
    box->setRange(KeyboardMapping::lowestKey, KeyboardMapping::highestKey);
    box->setValue(value);
    return box;
}

// A ratio of 2 gives "1200.000" and 1.5 gives "701.955". The logarithm is taken in long double and
// only the result is narrowed.
QString centsText(long double ratio)
{
    return QString::number(double(1200 * log2l(ratio)), 'f', 3);
}

} // namespace

QString periodDescription(const std::vector<long double> &ratios,
                          const std::vector<int> &tunedNotes, int periodPosition)
{
    // The first ratio is the start of the scale, so a period needs a second one. The sizes have to
    // agree because one position indexes both vectors.
    if (ratios.size() < 2 || tunedNotes.size() != ratios.size())
        return QStringLiteral("Period: the last tuned note, once there is a tuning.");
    const int last = int(ratios.size()) - 1;
    // Position 0 stands for the last tuned note, and a position outside the tuning is treated the
    // same way. With 13 ratios last is 12: position 7 is kept, while 0 and 15 both become 12.
    const int position = periodPosition > 0 && periodPosition <= last ? periodPosition : last;
    const QString note = QStringLiteral("Period: note %1, %2 cents")
                             .arg(tunedNotes[std::size_t(position)] + 1)
                             .arg(centsText(ratios[std::size_t(position)]));
    if (position == last)
        return note + QStringLiteral(", the last tuned note (as the Scala scale has it).");
    // The position equals the number of tuned notes before the period: with position 7, positions
    // 0 to 6 repeat, which are tuned notes 1 to 7.
    return note + QStringLiteral(": tuned notes 1 to %1 repeat with it.").arg(position);
}

KeyboardSettingsDialog::KeyboardSettingsDialog(const KeyboardSettings &settings,
                                               const std::vector<long double> &tuning,
                                               const std::vector<int> &notes, QWidget *parent)
    : QDialog(parent), ratios(tuning), tunedNotes(notes)
{
    setWindowTitle(QStringLiteral("Keyboard Settings"));
    keyOfNote1Box = keyBox(settings.mapping.keyOfNote1, "keyOfNote1Box");
    referenceKeyBox = keyBox(settings.mapping.referenceKey, "referenceKeyBox");
    referenceHzBox = new QDoubleSpinBox;
    referenceHzBox->setObjectName(QStringLiteral("referenceHzBox"));
    referenceHzBox->setRange(referencePitch::minimumHz, referencePitch::maximumHz);
    // Set before the value, which is rounded to the decimals in force: with the default of two,
    // 261.6256 would be stored as 261.63.
    referenceHzBox->setDecimals(4);
    referenceHzBox->setSuffix(QStringLiteral(" Hz"));
    referenceHzBox->setValue(settings.mapping.referenceHz);

    periodBox = new QComboBox;
    periodBox->setObjectName(QStringLiteral("periodBox"));
    // Each entry carries a position in the tuning as its data, with 0 for this one. The loop below
    // therefore starts at 1, as position 0 already has this meaning.
    periodBox->addItem(QStringLiteral("The last tuned note"), 0);
    if (ratios.size() >= 2 && tunedNotes.size() == ratios.size()) {
        for (std::size_t k = 1; k < ratios.size(); ++k)
            periodBox->addItem(QStringLiteral("Note %1 (%2 cents)")
                                   .arg(tunedNotes[k] + 1)
                                   .arg(centsText(ratios[k])),
                               int(k));
    }
    // findData gives -1 for a position that is not on offer, and the choice falls back to the last
    // tuned note. With 8 ratios the list offers 1 to 7, so a stored 12 is shown as, and returned
    // by settings() as, 0.
    const int periodIndex = periodBox->findData(settings.mapping.periodPosition);
    periodBox->setCurrentIndex(periodIndex < 0 ? 0 : periodIndex);

    programBox = new QSpinBox;
    programBox->setObjectName(QStringLiteral("programBox"));
    programBox->setRange(0, 127);
    programBox->setValue(settings.program);
    nameEdit = new QLineEdit(settings.dumpName);
    nameEdit->setObjectName(QStringLiteral("dumpNameEdit"));
    // Limits the length only, not the kind of characters. A name already longer than this is cut
    // here.
    nameEdit->setMaxLength(midiTuning::dumpNameSize);
    nameEdit->setPlaceholderText(QStringLiteral("the scale space's name"));

    summary = new QLabel;
    summary->setObjectName(QStringLiteral("keyboardSummary"));
    summary->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Key of note 1:"), keyOfNote1Box);
    form->addRow(QStringLiteral("Reference key:"), referenceKeyBox);
    form->addRow(QStringLiteral("Reference frequency:"), referenceHzBox);
    form->addRow(QStringLiteral("Period:"), periodBox);
    form->addRow(QStringLiteral("Dump program:"), programBox);
    form->addRow(QStringLiteral("Dump name:"), nameEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The widgets are created without a parent; installing the layouts on the dialog makes them
    // its children, to be deleted with it.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(summary);
    layout->addWidget(buttons);

    // Connected only after the values are set and the label exists, because updateSummary reads
    // all the boxes and writes to summary. Program and name are left out, as the sentence does not
    // depend on them.
    connect(keyOfNote1Box, &QSpinBox::valueChanged, this, &KeyboardSettingsDialog::updateSummary);
    connect(referenceKeyBox, &QSpinBox::valueChanged, this, &KeyboardSettingsDialog::updateSummary);
    connect(referenceHzBox, &QDoubleSpinBox::valueChanged, this,
            &KeyboardSettingsDialog::updateSummary);
    connect(periodBox, &QComboBox::currentIndexChanged, this,
            &KeyboardSettingsDialog::updateSummary);
    // The start values were set before the connections, so the first sentence has to be asked for.
    updateSummary();
}

KeyboardSettings KeyboardSettingsDialog::settings() const
{
    KeyboardSettings settings;
    settings.mapping.keyOfNote1 = keyOfNote1Box->value();
    settings.mapping.referenceKey = referenceKeyBox->value();
    settings.mapping.referenceHz = referenceHzBox->value();
    settings.mapping.periodPosition = periodBox->currentData().toInt();
    settings.program = programBox->value();
    settings.dumpName = nameEdit->text();
    return settings;
}

void KeyboardSettingsDialog::updateSummary()
{
    const KeyboardMapping mapping = settings().mapping;
    QString text = periodDescription(ratios, tunedNotes, mapping.periodPosition);
    const FrequencyTableMaking making = FrequencyTable::make(ratios, mapping);
    // When no table can be made, the sentence on the period stands alone, with no word on clamped
    // keys.
    if (making.ok()) {
        const int clamped = making.table.clampedKeys();
        text += clamped == 0 ? QStringLiteral(" Every key lies within MIDI tuning's range.")
                             : QStringLiteral(" %1 of the 128 keys lie beyond MIDI tuning's "
                                              "range (8.18 Hz to 13,289.7 Hz) and are clamped.")
                                   .arg(clamped);
    }
    summary->setText(text);
}
