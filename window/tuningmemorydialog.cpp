/*
 * Lets the user choose a tuning's memory in whole megabytes, with 0 bytes standing for the
 * default. The flag isDefault, not the number in the box, decides what memoryBytes() returns: an
 * edit clears it and Restore Defaults sets it. askAndStore() runs the dialog modally and stores
 * the result only when it was accepted.
 */
#include "window/tuningmemorydialog.h"

#include "model/tuningmemory.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <limits>

namespace {

constexpr int megabyteShift = 20;

// Rounds down, so 1572864 bytes give 1, and stops at the largest int because QSpinBox holds ints.
int megabytes(std::size_t bytes)
{
    return int(std::min<std::size_t>(bytes >> megabyteShift, std::numeric_limits<int>::max()));
}

} // namespace

TuningMemoryDialog::TuningMemoryDialog(std::size_t currentBytes, QWidget *parent)
    : QDialog(parent), sizeBox(new QSpinBox(this)), isDefault(currentBytes == 0)
{
    setWindowTitle(QStringLiteral("Tuning Memory"));
    const std::size_t physical = tuningMemory::physicalBytes();
    const std::size_t defaultBytes = tuningMemory::defaultBytesFor(physical);
    sizeBox->setObjectName(QStringLiteral("tuningMemorySpinBox"));
    sizeBox->setRange(megabytes(tuningMemory::minimumBytes),
                      megabytes(tuningMemory::maximumBytesFor(physical)));
    sizeBox->setSingleStep(256);
    sizeBox->setSuffix(QStringLiteral(" MB"));
    sizeBox->setValue(megabytes(isDefault ? defaultBytes : currentBytes));
    sizeBox->setToolTip(QStringLiteral("What a tuning may keep to avoid repeating work: more "
                                       "lets high Maker Precision finish sooner"));
    // Connected after the first setValue(), so filling the box does not clear isDefault.
    connect(sizeBox, &QSpinBox::valueChanged, this, [this] { isDefault = false; });

    auto *defaultLabel = new QLabel(
        QStringLiteral("Default for this machine: %1 MB").arg(megabytes(defaultBytes)), this);
    defaultLabel->setObjectName(QStringLiteral("tuningMemoryDefaultLabel"));

    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            [this, defaultBytes] {
                // The flag goes last: setValue() emits valueChanged when the number differs, and
                // that clears it.
                sizeBox->setValue(megabytes(defaultBytes));
                isDefault = true;
            });

    auto *layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Memory:"), sizeBox);
    layout->addRow(defaultLabel);
    layout->addRow(buttons);
}

std::size_t TuningMemoryDialog::memoryBytes() const
{
    // The cast comes before the shift: 4096 MB is 4294967296 bytes, more than a 32-bit int holds.
    return isDefault ? 0 : std::size_t(sizeBox->value()) << megabyteShift;
}

bool TuningMemoryDialog::askAndStore(QWidget *parent)
{
    TuningMemoryDialog dialog(tuningMemory::isSet() ? tuningMemory::load() : 0, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    tuningMemory::store(dialog.memoryBytes());
    return true;
}
