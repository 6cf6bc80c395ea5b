// What every CTC routine shares: the network view it reads and writes, the
// checks made before any work, the scratch layout, the extended label
// sequence, the window of states computed at each frame and the states that
// frame classes leave open.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cstdint>

#include "nn/layout/neural_types.h"

struct EngineCore;

namespace qu {

// The part of a network the CTC routines use: its output frames (one vector
// of outputSize units per frame, the outputs plane a probability
// distribution) and its CTC scratch block with the block's size. A network
// method builds it from its own fields:
//   NeuralCtcNet view{net->frames, net->frameCount, net->outputSize,
//                     &net->ctcScratch, &net->ctcScratchBytes};
struct NeuralCtcNet {
    NeuralVector* frames;
    int32_t frameCount;     // T
    int32_t outputSize;     // K; class K - 1 is the blank
    void** scratch;         // grown on demand, never shrunk, freed with the network
    int32_t* scratchBytes;  // 0 while there is no block
};

// The smallest normal double floors every scaled value, and its logarithm
// bounds every loss.
inline constexpr double kCtcFloor = DBL_MIN;
inline constexpr double kCtcLogFloor = -708.3964185322641;  // ln(DBL_MIN)
inline constexpr double kCtcLossCap = 708.3964185322641;    // -ln(DBL_MIN)
inline constexpr double kCtcLogZero = -DBL_MAX;             // stands for ln 0

// How many arrays of each shape a routine lays out in the scratch block, in
// this order: T x K output logarithms, T x S lattice tables, K per-class sums
// (all doubles), then the S entries of the extended sequence.
struct CtcLayout {
    uint8_t logTables;
    uint8_t stateTables;
    uint8_t classSums;
};

// One call's problem, checked, with its arrays carved out of the scratch.
struct CtcLattice {
    const NeuralVector* frames;
    const uint32_t* labels;
    const uint32_t* frameClasses;  // NULL: every state is open
    bool constrainSegmentStarts;
    int32_t T, K, L, S;
    uint32_t blank;
    double* logs;         // T x K, or NULL
    double* tables[4];    // T x S each, in layout order
    double* classSums[2]; // K each
    uint32_t* ext;        // e_0 .. e_{S-1}: blank, label 0, blank, ..., label L-1, blank

    int32_t windowLo(int32_t t) const { return std::max(0, S - 2 * (T - t)); }
    int32_t windowHi(int32_t t) const { return std::min(S, 2 * t + 2); }
    // States whose values may be non-zero at frame t: the window, plus the
    // two start states at frame 0 and the two final states at frame T - 1.
    int32_t occupiedLo(int32_t t) const { return t == 0 ? 0 : windowLo(t); }
    int32_t occupiedHi(int32_t t) const { return t == T - 1 ? S : windowHi(t); }
    bool skipInto(int32_t s) const { return s >= 2 && ext[s] != blank && ext[s] != ext[s - 2]; }
    // The final label state takes part in the end sum unless frame classes
    // give the last frame another class.
    bool lastLabelEnds() const { return !frameClasses || labels[L - 1] == frameClasses[T - 1]; }
};

// The label states frame classes leave open at one frame: those of the
// frame's class, and none at a segment start when starts are constrained.
// Blank states are always open; without frame classes every state is.
template <bool kConstrained>
struct CtcGate {
    uint32_t frameClass = 0;
    bool labelsOpen = true;

    CtcGate(const CtcLattice& c, int32_t t) {
        if constexpr (kConstrained) {
            frameClass = c.frameClasses[t];
            labelsOpen = !c.constrainSegmentStarts || (t >= 1 && c.frameClasses[t - 1] == frameClass);
        }
    }
    bool open(uint32_t cls, uint32_t blank) const {
        if constexpr (!kConstrained) return true;
        return cls == blank || (labelsOpen && cls == frameClass);
    }
    // The backward recursion computes the states of the frame's class,
    // whatever the segment flag says.
    bool backwardState(uint32_t cls, uint32_t blank) const {
        if constexpr (!kConstrained) return true;
        return cls == blank || cls == frameClass;
    }
};

// The scratch bytes of a layout, or -1 when the count does not fit a signed
// 32-bit size.
int64_t CtcLattice_scratchBytes(CtcLayout layout, int64_t T, int64_t K, int64_t labelCount);

// Checks the problem, grows the scratch block to the layout and carves the
// arrays out of it; false (nothing changed) on a refused problem or when the
// block cannot be grown. Refused before any work: no frames, fewer than two
// classes, no labels, a label at or above the blank, missing frame classes
// in a constrained variant, and a scratch size beyond INT32_MAX.
bool CtcLattice_prepare(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                        const uint32_t* frameClasses, bool constrained, bool constrainSegmentStarts,
                        CtcLayout layout, CtcLattice* lattice);

// Fills the output logarithms ln(max(DBL_MIN, y_t(k))) of every frame: for
// every class when the labels and the blank cover at least K classes,
// otherwise only for the blank and the label classes (nothing reads the rest).
void CtcLattice_fillLogs(const CtcLattice& lattice);

}  // namespace qu
