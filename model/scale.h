#pragma once

#include "model/basepowers.h"
#include "model/interval.h"
#include "model/weights.h"

#include <QObject>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The tuning engine. It holds the sizes and weights of the intervals between the notes
// 0 ... R, the notes that keep their direct size from note 0, a weight cutoff and the choice of
// method, and turns them into a tuning: one frequency ratio per note, measured from note 0.
//
// The weighted method takes, for every note, a weighted geometric mean over paths through ever
// smaller sets of notes; a path whose weight falls to the cutoff ends in the direct size.
// traversePath and tuneNote are that recursion as it stands; makeWeightedTuning gives the same
// values bit for bit through a memo over note sets, on several threads, or level by level over
// the sets where no branch can be cut.
class Scale : public QObject
{
    Q_OBJECT

public:
    // The parent is accepted and not used: the tuning task owns its engine.
    explicit Scale(QObject *parent = nullptr);
    // Starts empty when the pattern is not triangular. The weights are kept as given.
    explicit Scale(const IntervalsPattern &pattern, QObject *parent = nullptr);

    std::vector<std::vector<long double>> getWeights() const;
    std::vector<std::vector<long double>> getSizes() const;
    // Notes 0 ... R: one more than the pattern has rows.
    int noteCount() const { return rows() + 1; }
    // The powers of the size from note 0 up to each note, by note: powl's bits (BasePowers).
    const std::vector<BasePowers> &directPowers() const { return directSizePowers; }
    long double getWeightCutoff() const;
    bool unweighted() const;
    // Keeps the notes 1 ... R, in the given order, duplicates included.
    void setFixedNotes(const std::vector<int> &notes);
    std::vector<int> getFixedNotes() const;
    // Scales every weight by the same factor so that the largest becomes 1.
    void normaliseWeights();

    // Threads makeWeightedTuning may use; 0 (the default) means one per core.
    void setThreadCount(int count);
    // Where makeWeightedTuning, tuneNote and traversePath add the calls of the recursion as they
    // go, in batches, so that another thread can follow a long tuning (a tuning level by level
    // adds the powers it forms instead); not owned, null (the default) for nowhere.
    void setWorkCounter(std::atomic<std::int64_t> *counter) { work = counter; }
    std::atomic<std::int64_t> *workCounter() const { return work; }
    // The plain recursion's batch: one of its calls on 100 notes takes about 0.6 ms, and 64
    // of them some 40 ms, where the memo's batch of 4096 would be seconds.
    static constexpr std::int64_t workBatch = 64;
    // Bytes the weighted method's memo and cache of powers may take together; 0 (the default)
    // means tuningMemory::defaultBytes(), a share of the machine's memory.
    void setMemoryBytes(std::size_t bytes);
    std::size_t memoryBytes() const;

    // The interval from note `from` up to note `to`: its size as a ratio (the reciprocal of the
    // stored one, clamped, when from > to) and its weight; Interval(1, 1) for from == to.
    Interval getInterval(const int &to, const int &from) const;
    // Product of the weights from `note` to every note of the list, in list order, clamped;
    // 0 for an empty list.
    long double prodWeights(const int &note, const std::vector<int> &notes) const;
    // Sum of prodWeights over the list, in list order; 0 for an empty list.
    long double sumProdWeights(const std::vector<int> &notes) const;
    // The weighted estimate (a ratio from note 0) of note notes[targetIndex] within the
    // ascending list `notes`, reached with the given path weight; normaliser is
    // 1 / sumProdWeights(notes). Returns 1 at once when cancel is set.
    long double traversePath(const int &targetIndex, const std::vector<int> &notes,
                             const long double &pathWeight, const long double &normaliser,
                             std::atomic_bool &cancel) const;
    // traversePath that counts its calls, this one and those below, in `calls`: whenever calls
    // reaches a multiple of workBatch, that batch goes to the work counter; the rest
    // (calls % workBatch) is for the caller to add with addWork once its task is over.
    long double traversePath(const int &targetIndex, const std::vector<int> &notes,
                             const long double &pathWeight, const long double &normaliser,
                             std::atomic_bool &cancel, std::int64_t &calls) const;
    // The weighted value of one note through the plain recursion: the direct size for note 0
    // and fixed notes, 1 when cancel is set.
    long double tuneNote(int &note, std::atomic_bool &cancel) const;
    // tuneNote counting its calls as the counting traversePath does.
    long double tuneNote(int &note, std::atomic_bool &cancel, std::int64_t &calls) const;
    // Adds calls to the work counter, if there is one.
    void addWork(std::int64_t calls) const;
    // The weighted values of all notes 0 ... R, with a progress report after each note, in
    // note order. Empty when cancel is set at the start.
    std::vector<long double> makeWeightedTuning(std::atomic_bool &cancel,
                                                std::function<void(int)> progress) const;
    // Geometric mean of the two-step estimates of each note through every other note.
    std::vector<long double> makeUnWeightedTuning() const;

public slots:
    // Every weight w becomes w^(1 - expansionFactor): 1 makes all weights 1.
    void expandWeights(long double expansionFactor);
    void applyWeightFunction(SizeToWeightFunction function);
    // Takes a triangular pattern and normalises its weights; any other shape changes nothing.
    void setIntervalsPattern(IntervalsPattern newIntervalsPattern);
    // Stored clamped into [0, 1].
    void setWeightCutoff(long double newWeightCutoff);
    // A matrix of the pattern's shape replaces the weights; the weights are normalised in
    // every case.
    void setWeights(std::vector<std::vector<long double>> newWeights);
    // A matrix of the pattern's shape replaces the sizes; any other changes nothing.
    void setSizes(std::vector<std::vector<long double>> newSizes);
    void setUnweighted(bool shouldBeUnweighted = true);
    // The tuning by the chosen method, reporting progress in percent; ends with a report of
    // 100, or of 0 when cancelled. Empty when cancelationRequest is set at the start.
    std::vector<long double> tuneScale(std::atomic_bool &cancelationRequest,
                                       std::function<void(int)> progressCallback) const;

private:
    int rows() const { return int(intervalsPattern.size()); }
    bool isFixed(int note) const;
    long double directSize(int note) const;
    // powl(directSize(note), e), bit for bit.
    long double directPower(int note, long double e) const;
    void updateDirectPowers();
    bool acceptsMatrix(const std::vector<std::vector<long double>> &matrix) const;

    IntervalsPattern intervalsPattern;
    // The powers of each note's direct size, most of a plain recursion's, through its
    // logarithm; kept with the sizes.
    std::vector<BasePowers> directSizePowers;
    std::vector<int> fixedNotes;
    long double weightCutoff = 0;
    bool unweightedMode = false;
    int threads = 0;
    std::atomic<std::int64_t> *work = nullptr;
    std::size_t memoBytes = 0;
};
