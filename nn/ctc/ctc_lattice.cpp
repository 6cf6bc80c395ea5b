/*
 * Sets up the memory and inputs that a CTC computation works on. Preparation checks the problem,
 * sizes one scratch block, grows it if needed and divides it into tables, then writes the label
 * sequence with blanks in between. The logarithm table is filled by a separate call, which needs a
 * prepared lattice whose layout asked for that table.
 */
#include "nn/ctc/ctc_lattice.h"

#include <cmath>

#include "core/engine/core_services.h"

namespace qu {

int64_t CtcLattice_scratchBytes(CtcLayout layout, int64_t T, int64_t K, int64_t labelCount) {
    // 128-bit so that no count of frames, classes and labels can wrap.
    using Wide = unsigned __int128;
    if (T < 0 || K < 0 || labelCount < 0) return -1;
    Wide S = 2 * static_cast<Wide>(labelCount) + 1;
    // For example, one log table and two state tables with T = 10, K = 5 and 3 labels give S = 7
    // and 8 * (50 + 140) + 28 = 1548 bytes.
    Wide bytes = 8 * (layout.logTables * static_cast<Wide>(T) * static_cast<Wide>(K) +
                      layout.stateTables * static_cast<Wide>(T) * S + layout.classSums * static_cast<Wide>(K)) +
                 4 * S;
    return bytes > INT32_MAX ? -1 : static_cast<int64_t>(bytes);
}

bool CtcLattice_prepare(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                        const uint32_t* frameClasses, bool constrained, bool constrainSegmentStarts,
                        CtcLayout layout, CtcLattice* lattice) {
    if (!net || !net->scratch || !net->scratchBytes || !labels || labelCount < 1) return false;
    if (net->frameCount < 1 || !net->frames || net->outputSize < 2) return false;
    if (constrained && !frameClasses) return false;
    const uint32_t blank = static_cast<uint32_t>(net->outputSize - 1);
    for (int32_t i = 0; i < labelCount; ++i)
        if (labels[i] >= blank) return false;
    const int64_t bytes = CtcLattice_scratchBytes(layout, net->frameCount, net->outputSize, labelCount);
    // Passing this check also bounds S, so the 32-bit 2 * labelCount + 1 below cannot overflow.
    if (bytes < 0) return false;

    if (bytes > *net->scratchBytes) {
        void* grown = CoreServices_reallocate(engine, *net->scratch, 1, static_cast<uint64_t>(bytes));
        // The block and its recorded size change only after success, so they still match when
        // growing fails.
        if (!grown) return false;
        *net->scratch = grown;
        *net->scratchBytes = static_cast<int32_t>(bytes);
    }

    CtcLattice& c = *lattice;
    c.frames = net->frames;
    c.labels = labels;
    c.frameClasses = constrained ? frameClasses : nullptr;
    c.constrainSegmentStarts = constrained && constrainSegmentStarts;
    c.T = net->frameCount;
    c.K = net->outputSize;
    c.L = labelCount;
    c.S = 2 * labelCount + 1;
    c.blank = blank;

    const size_t stateCount = static_cast<size_t>(c.T) * static_cast<size_t>(c.S);
    double* next = static_cast<double*>(*net->scratch);
    c.logs = nullptr;
    if (layout.logTables) {
        c.logs = next;
        next += static_cast<size_t>(c.T) * static_cast<size_t>(c.K);
    }
    for (int i = 0; i < 4; ++i) {
        c.tables[i] = i < layout.stateTables ? next : nullptr;
        if (i < layout.stateTables) next += stateCount;
    }
    for (int i = 0; i < 2; ++i) {
        c.classSums[i] = i < layout.classSums ? next : nullptr;
        if (i < layout.classSums) next += c.K;
    }
    // The 4-byte entries come after all the doubles, which keeps the doubles aligned.
    c.ext = reinterpret_cast<uint32_t*>(next);
    // Odd states are labels and even ones blanks: labels 3, 3 become blank, 3, blank, 3, blank.
    for (int32_t s = 0; s < c.S; ++s) c.ext[s] = (s & 1) ? labels[s >> 1] : blank;
    return true;
}

void CtcLattice_fillLogs(const CtcLattice& c) {
    const bool everyClass = static_cast<int64_t>(c.L) + 1 >= c.K;
    for (int32_t t = 0; t < c.T; ++t) {
        const float* y = c.frames[t].outputs;
        double* row = c.logs + static_cast<size_t>(t) * static_cast<size_t>(c.K);
        // The floor keeps the logarithm finite for an output of 0. A NaN also ends up at the
        // floor, because std::max returns its first argument when the comparison is false.
        auto fill = [&](uint32_t k) { row[k] = std::log(std::max(kCtcFloor, static_cast<double>(y[k]))); };
        if (everyClass) {
            for (int32_t k = 0; k < c.K; ++k) fill(static_cast<uint32_t>(k));
        } else {
            fill(c.blank);
            // A repeated label just writes the same entry again.
            for (int32_t i = 0; i < c.L; ++i) fill(c.labels[i]);
        }
    }
}

}  // namespace qu
