/*
 * Tracks unsaved changes by comparing whole documents: markSaved stores a snapshot, markUnsaved
 * drops it, and noteChange starts a timer that leads to compare. isModified runs a waiting
 * comparison at once.
 */
#include "window/unsavedchanges.h"

UnsavedChanges::UnsavedChanges(std::function<ScaleSpaceDocument()> document, QObject *parent)
    : QObject(parent), currentDocument(std::move(document))
{
    pendingCompare.setSingleShot(true);
    // A zero interval fires once control returns to the event loop; restarting it merges a burst
    // of changes.
    pendingCompare.setInterval(0);
    connect(&pendingCompare, &QTimer::timeout, this, &UnsavedChanges::compare);
}

bool UnsavedChanges::isModified()
{
    if (changedSinceCompare)
        compare();
    return modified;
}

void UnsavedChanges::markSaved()
{
    pendingCompare.stop();
    changedSinceCompare = false;
    saved = currentDocument();
    setModified(false);
}

void UnsavedChanges::markUnsaved()
{
    pendingCompare.stop();
    changedSinceCompare = false;
    saved.reset();
    setModified(true);
}

void UnsavedChanges::noteChange()
{
    // Nothing to compare with: it stays unsaved whatever happens.
    if (!saved)
        return;
    changedSinceCompare = true;
    pendingCompare.start();
}

void UnsavedChanges::compare()
{
    pendingCompare.stop();
    changedSinceCompare = false;
    if (saved)
        setModified(!(currentDocument() == *saved));
}

void UnsavedChanges::setModified(bool nowModified)
{
    // Listeners hear only real flips, not every comparison.
    if (nowModified == modified)
        return;
    modified = nowModified;
    emit modifiedChanged(modified);
}
