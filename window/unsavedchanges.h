#pragma once

#include "model/intervaltable.h"
#include "model/scalespace.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

// Everything of the shown scale space that a save keeps: the sizes, the table's range, fixed
// notes and weights, and the settings the file holds beside them.
struct ScaleSpaceDocument
{
    SizePattern sizes;
    int range = 0;
    std::vector<int> fixedNotes;
    WeightMode weightMode = Function;
    // The weight-function combo's entry; the function itself is no value to compare.
    int weightFunction = 0;
    int attenuation = 50;
    // Only in WeightMode::Arbitrary, where they are the user's: range * range, row-major.
    // Otherwise they follow from the sizes, the function and the attenuation.
    std::vector<long double> arbitraryWeights;
    int precisionDial = 0;
    double referencePitchHz = 0;

    bool operator==(const ScaleSpaceDocument &) const = default;
};

// Whether the shown scale space differs from its file. The document is compared with the
// one last loaded or saved, so a change undone by hand or by Undo leaves nothing unsaved. A
// change only marks the document to be compared again, once, when the event loop is next
// idle or when someone asks: a paste of a million cells costs one comparison.
class UnsavedChanges : public QObject
{
    Q_OBJECT

public:
    explicit UnsavedChanges(std::function<ScaleSpaceDocument()> document,
                            QObject *parent = nullptr);

    // Compares first if anything changed since the last comparison.
    bool isModified();
    // As the last comparison found, for what may wait for the next one (the title).
    bool wasModified() const { return modified; }
    // The document as it is now is what its file holds.
    void markSaved();
    // A document with no file yet: unsaved until saved.
    void markUnsaved();

public slots:
    // Something that a save keeps may have changed.
    void noteChange();

signals:
    void modifiedChanged(bool modified);

private:
    void compare();
    void setModified(bool modified);

    std::function<ScaleSpaceDocument()> currentDocument;
    std::optional<ScaleSpaceDocument> saved;
    QTimer pendingCompare;
    bool changedSinceCompare = false;
    bool modified = false;
};
