#include "base/quantizer/quantizer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "core/engine/core_services.h"
#include "core/memory/engine_allocator.h"

namespace qu {
namespace {

struct Distinct {
    int32_t value;
    uint32_t count;
};

// One cluster's accumulators; distances, sums and means in double so that
// spreads beyond 2^31 neither overflow nor index outside the map.
struct Cluster {
    double sum = 0;
    uint64_t count = 0;
    uint64_t distinct = 0;
    double squares = 0;
    double mean = 0;
    double sse = 0;

    void add(const Distinct& d) {
        const double v = d.value, w = d.count;
        sum += v * w;
        count += d.count;
        distinct += 1;
        squares += v * v * w;
    }
    // An empty cluster keeps its mean: there is no count to divide by.
    void settle() {
        if (count == 0) {
            sse = 0;
            return;
        }
        mean = sum / static_cast<double>(count);
        sse = squares - sum * sum / static_cast<double>(count);
    }
    void restart() { sum = 0, count = 0, distinct = 0, squares = 0, sse = 0; }
};

using DistinctList = EngineVector<Distinct>;
using Clusters = EngineVector<Cluster>;
using Map = EngineVector<int32_t>;

// Moves the values of cluster `from` at or above its mean to cluster `to`,
// then recomputes both. `from` may equal `to` (nothing moves).
void split(const DistinctList& list, Map& map, Clusters& clusters, int32_t from, int32_t to, double at) {
    clusters[from].restart();
    if (to != from) clusters[to].restart();
    for (size_t i = 0; i < list.size(); ++i) {
        if (map[i] != from) continue;
        if (list[i].value >= at) map[i] = to;
        clusters[map[i]].add(list[i]);
    }
    clusters[from].settle();
    clusters[to].settle();
}

// The cluster with the largest SSE among the first `limit` (the first on
// ties), restricted to clusters of more than one distinct value when asked;
// -1 when none qualifies.
int32_t widest(const Clusters& clusters, int32_t limit, bool severalValues) {
    int32_t best = -1;
    for (int32_t c = 0; c < limit; ++c) {
        if (severalValues && clusters[c].distinct <= 1) continue;
        if (best < 0 || clusters[c].sse > clusters[best].sse) best = c;
    }
    return best;
}

void uniform(const DistinctList& list, uint32_t* centres, Map& map, int32_t k) {
    const int64_t min = list.front().value, max = list.back().value;
    const double step = max == min ? 1.0 : static_cast<double>(max - min) / (k - 1);
    for (int32_t j = 0; j + 1 < k; ++j)
        centres[j] = static_cast<uint32_t>(static_cast<int32_t>(std::trunc(static_cast<double>(min) + j * step)));
    centres[k - 1] = static_cast<uint32_t>(static_cast<int32_t>(max));
    for (size_t i = 0; i < list.size(); ++i) {
        const double bin = std::trunc(static_cast<double>(list[i].value - min) / step);
        map[i] = bin >= k - 1 ? k - 1 : static_cast<int32_t>(bin);
    }
}

void splitSeed(const DistinctList& list, Map& map, Clusters& clusters, double* seeds, int32_t k) {
    std::fill(map.begin(), map.end(), 0);
    for (int32_t j = 0; j < k; ++j) {
        const int32_t from = j == 0 ? 0 : widest(clusters, j, false);
        split(list, map, clusters, from, j, j == 0 ? DBL_MAX : clusters[from].mean);
    }
    for (int32_t j = 0; j < k; ++j) seeds[j] = std::trunc(clusters[j].mean);
}

void kMeans(const DistinctList& list, Map& map, Clusters& clusters, double* centres, int32_t k, uint32_t rounds) {
    double lastTotal = -1;
    uint32_t repeats = 0;
    for (uint32_t round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < list.size(); ++i) {
            const double v = list[i].value;
            int32_t best = 0;
            for (int32_t c = 1; c < k; ++c)
                if (std::fabs(v - centres[c]) < std::fabs(v - centres[best])) best = c;
            map[i] = best;
        }
        for (Cluster& cluster : clusters) cluster.restart();
        for (size_t i = 0; i < list.size(); ++i) clusters[map[i]].add(list[i]);
        double total = 0;
        for (Cluster& cluster : clusters) cluster.settle(), total += cluster.sse;
        for (int32_t c = 0; c < k; ++c) {
            if (clusters[c].count != 0) continue;
            const int32_t from = widest(clusters, k, true);
            if (from < 0) break;
            total -= clusters[from].sse;
            split(list, map, clusters, from, c, clusters[from].mean);
            total += clusters[from].sse + clusters[c].sse;
        }
        for (int32_t c = 0; c < k; ++c)
            if (clusters[c].count) centres[c] = clusters[c].mean;
        if (total == 0) break;
        repeats = total == lastTotal ? repeats + 1 : 1;
        lastTotal = total;
        if (repeats >= 4) break;
    }
}

int32_t quantize(EngineCore* engine, uint32_t method, const uint32_t* values, uint32_t stride, int32_t n,
                 uint32_t* centres, int32_t* assignment, int32_t k, uint32_t* distinctOut, double* rmsOut) {
    auto valueAt = [&](int32_t i) { return static_cast<int32_t>(values[uint64_t(i) * stride]); };
    EngineVector<uint32_t> order(static_cast<size_t>(n), EngineAllocator<uint32_t>(engine));
    for (int32_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return valueAt(a) < valueAt(b); });

    DistinctList list{EngineAllocator<Distinct>(engine)};
    Map distinctOf(static_cast<size_t>(n), EngineAllocator<int32_t>(engine));
    for (uint32_t position : order) {
        const int32_t v = valueAt(position);
        if (list.empty() || list.back().value != v) list.push_back({v, 0});
        list.back().count += 1;
        distinctOf[position] = static_cast<int32_t>(list.size() - 1);
    }
    const int32_t d = static_cast<int32_t>(list.size());
    if (distinctOut) *distinctOut = static_cast<uint32_t>(d);
    if (d <= k) {
        for (int32_t j = 0; j < d; ++j) centres[j] = static_cast<uint32_t>(list[j].value);
        for (int32_t i = 0; i < n; ++i) assignment[i] = distinctOf[i];
        if (rmsOut) *rmsOut = 0;
        return d;
    }
    if (k < 2) return -1;

    Map map(static_cast<size_t>(d), -1, EngineAllocator<int32_t>(engine));
    if (method == QU_QUANTIZE_UNIFORM) {
        uniform(list, centres, map, k);
    } else {
        Clusters clusters(static_cast<size_t>(k), EngineAllocator<Cluster>(engine));
        EngineVector<double> means(static_cast<size_t>(k), EngineAllocator<double>(engine));
        splitSeed(list, map, clusters, means.data(), k);
        kMeans(list, map, clusters, means.data(), k, kQuantizerKMeansRounds);
        // Centres in increasing order, the map renumbered to match.
        EngineVector<int32_t> byCentre(static_cast<size_t>(k), EngineAllocator<int32_t>(engine));
        for (int32_t c = 0; c < k; ++c) byCentre[c] = c;
        std::stable_sort(byCentre.begin(), byCentre.end(), [&](int32_t a, int32_t b) { return means[a] < means[b]; });
        EngineVector<int32_t> renumber(static_cast<size_t>(k), EngineAllocator<int32_t>(engine));
        for (int32_t j = 0; j < k; ++j) {
            renumber[byCentre[j]] = j;
            centres[j] = static_cast<uint32_t>(static_cast<int32_t>(std::trunc(means[byCentre[j]])));
        }
        for (int32_t& m : map) m = renumber[m];
    }
    double squares = 0;
    for (int32_t i = 0; i < n; ++i) {
        assignment[i] = map[distinctOf[i]];
        const double difference =
            static_cast<double>(int64_t(static_cast<int32_t>(centres[assignment[i]])) - valueAt(i));
        squares += difference * difference;
    }
    if (rmsOut) *rmsOut = std::sqrt(squares / n);
    return k;
}

}  // namespace

int32_t Quantizer_quantize(EngineCore* engine, uint32_t method, const uint32_t* values, uint32_t stride, int32_t n,
                           uint32_t* centres, int32_t* assignment, int32_t k, uint32_t* distinctOut, double* rmsOut) {
    if (!values || !centres || !assignment || stride < 1 || n < 1 || k < 1) return -1;
    if (method != QU_QUANTIZE_UNIFORM && method != QU_QUANTIZE_KMEANS) return -1;
    try {
        return quantize(engine, method, values, stride, n, centres, assignment, k, distinctOut, rmsOut);
    } catch (const std::bad_alloc&) {
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY, -1);
    }
}

const QuantizerFunctions Quantizer_functions = {Quantizer_quantize};

const TypeRecord Quantizer_typeRecord = ClassKit_service(kQuantizerTypeId, &Quantizer_functions);

}  // namespace qu
