/*
 * Lets the user edit one frequency in a spin box and returns it from ask, or nothing on cancel.
 */
#include "window/referencepitchdialog.h"

#include "model/referencepitch.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>

ReferencePitchDialog::ReferencePitchDialog(double currentHz, QWidget *parent)
    : QDialog(parent), pitchBox(new QDoubleSpinBox(this))
{
    setWindowTitle(QStringLiteral("Reference Pitch"));
    pitchBox->setObjectName(QStringLiteral("referencePitchSpinBox"));
    // The decimals come first because the box rounds its range and value to them: at the default
    // of two, 261.6256 would become 261.63. The range precedes the value, which would otherwise be
    // cut to the default maximum of 99.99.
    pitchBox->setDecimals(4);
    pitchBox->setRange(referencePitch::minimumHz, referencePitch::maximumHz);
    pitchBox->setSuffix(QStringLiteral(" Hz"));
    pitchBox->setValue(currentHz);
    pitchBox->setToolTip(QStringLiteral("The frequency of note 1; 261.6256 Hz is middle C"));

    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // This button triggers neither accepted nor rejected, so it needs its own connection. It only
    // refills the box; OK is still needed to take the value.
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            [this] { pitchBox->setValue(referencePitch::defaultHz); });

    auto *layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Note 1:"), pitchBox);
    layout->addRow(buttons);
}

double ReferencePitchDialog::pitchHz() const
{
    return pitchBox->value();
}

std::optional<double> ReferencePitchDialog::ask(double currentHz, QWidget *parent)
{
    ReferencePitchDialog dialog(currentHz, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.pitchHz();
}
