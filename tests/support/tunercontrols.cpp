/*
 * Turns one Settings value into either command-line arguments or the state of a window's controls,
 * so both can be given the same task. For the window the order is applyToWindow, pressMake,
 * waitForTuning, then outputText. Controls are found by object name, and a missing one trips an
 * assertion in builds that have assertions on.
 */
#include "support/tunercontrols.h"

#include "support/windowtesting.h"

#include "app/constants.h"
#include "db/dbmanager.h"
#include "window/mainwindow.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace tunercontrols {

namespace {

QString noteList(const std::vector<int> &notes)
{
    QStringList numbers;
    for (const int note : notes)
        numbers << QString::number(note);
    return numbers.join(u',');
}

// Settings count notes from 1, the window from 0: 1, 5, 8 becomes 0, 4, 7.
std::vector<int> fromZero(const std::vector<int> &notes)
{
    std::vector<int> shifted;
    for (const int note : notes)
        shifted.push_back(note - 1);
    return shifted;
}

template <typename Widget> Widget *child(MainWindow &window, const char *name)
{
    auto *widget = window.findChild<Widget *>(QString::fromLatin1(name));
    Q_ASSERT(widget);
    return widget;
}

} // namespace

QStringList Settings::cliArguments() const
{
    QStringList arguments{QStringLiteral("tune"), scaleSpace};
    // A range of 0 and empty lists are left out, so the program's own defaults apply to them.
    if (range > 0)
        arguments << QStringLiteral("--range") << QString::number(range);
    if (!notes.empty())
        arguments << QStringLiteral("--notes") << noteList(notes);
    if (!fixed.empty())
        arguments << QStringLiteral("--fixed") << noteList(fixed);
    arguments << QStringLiteral("--weights")
              << settings::weightFunctionNames.at(weightFunction).toLower();
    arguments << QStringLiteral("--attenuation") << QString::number(attenuation);
    arguments << QStringLiteral("--dial") << QString::number(dial);
    return arguments;
}

void applyToWindow(MainWindow &window, const Settings &settings)
{
    // Must precede the change of scale space: it sets up the answer to the question about unsaved
    // changes, which would otherwise wait for a user.
    windowtesting::discardUnsavedChanges(&window);
    window.changeScaleSpace(
        dbUtils::makeUrlString(settings.scaleSpace, dbUtils::databaseDirectory));
    // Set after loading, since loading gives the window a range of its own.
    if (settings.range > 0)
        child<QSpinBox>(window, "rangeSpinBox")->setValue(settings.range);
    child<QComboBox>(window, "weightFuncCombo")->setCurrentIndex(settings.weightFunction);
    child<QAbstractSlider>(window, "attenuationSlider")->setValue(settings.attenuation);
    child<QAbstractSlider>(window, "cutoffDial")->setValue(settings.dial);
    window.fixNotes(fromZero(settings.fixed), true);
    window.selectNotes(fromZero(settings.notes), true);
}

void pressMake(MainWindow &window)
{
    QTest::mouseClick(child<QPushButton>(window, "makeButton"), Qt::LeftButton);
}

bool waitForTuning(MainWindow &window, int timeoutMs)
{
    // The event loop runs while waiting. Only the start of the text is compared, so a tuning
    // already in the box counts too.
    return QTest::qWaitFor(
        [&window] { return outputText(window).startsWith(QStringLiteral("Decimal tuning")); },
        timeoutMs);
}

QString outputText(MainWindow &window)
{
    return child<QPlainTextEdit>(window, "temperamentBox")->toPlainText();
}

} // namespace tunercontrols
