#pragma once
// Paired measurement for the benchmark ratios. The machine is shared and its speed drifts, so
// each iteration times the yardstick and our side back to back (in alternating order) and a
// repetition's ratio is the sum of our times over the sum of the yardstick's; the figure
// printed is the median over the repetitions.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace korvane::bench {

// Each side is a pair of callables: an untimed preparation and the timed work.
template <typename BasePrep, typename Base, typename OursPrep, typename Ours>
void Paired(benchmark::State& state, BasePrep basePrep, Base base, OursPrep oursPrep, Ours ours) {
    using Clock = std::chrono::steady_clock;
    double tb = 0, to = 0;
    bool flip = false;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool runBase = (k == 0) != flip;
            runBase ? basePrep() : oursPrep();
            auto t0 = Clock::now();
            runBase ? base() : ours();
            (runBase ? tb : to) += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        flip = !flip;
    }
    // Averaged over the threads of a multi-threaded benchmark (each thread pairs its own).
    const auto avg = benchmark::Counter::kAvgThreads;
    state.counters["ratio"] = benchmark::Counter(tb > 0 ? to / tb : 0, avg);
    state.counters["base_ms"] = benchmark::Counter(1000 * tb / static_cast<double>(state.iterations()), avg);
    state.counters["ours_ms"] = benchmark::Counter(1000 * to / static_cast<double>(state.iterations()), avg);
}

// The same for calls of a few hundred microseconds, where one scheduling delay of the shared
// machine outweighs thousands of calls: a repetition's ratio is the median of our times over
// the median of the yardstick's.
template <typename Base, typename Ours>
void PairedMedians(benchmark::State& state, Base base, Ours ours) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> tb, to;
    bool flip = false;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool runBase = (k == 0) != flip;
            auto t0 = Clock::now();
            runBase ? base() : ours();
            (runBase ? tb : to).push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
        flip = !flip;
    }
    auto median = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    double sb = 0, so = 0;
    for (double t : tb) sb += t;
    for (double t : to) so += t;
    const double mb = median(tb), mo = median(to);
    const auto avg = benchmark::Counter::kAvgThreads;
    state.counters["ratio_of_sums"] = benchmark::Counter(sb > 0 ? so / sb : 0, avg);
    state.counters["ratio"] = benchmark::Counter(mb > 0 ? mo / mb : 0, avg);
    state.counters["base_ms"] = benchmark::Counter(1000 * mb, avg);
    state.counters["ours_ms"] = benchmark::Counter(1000 * mo, avg);
}

template <typename Base, typename Ours>
void Paired(benchmark::State& state, Base base, Ours ours) {
    auto nothing = [] {};
    Paired(state, nothing, base, nothing, ours);
}

// Collects the ratio counter of every repetition, per benchmark (name with its arguments),
// and the fastest real time per iteration of each for the information lines.
class PairedReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const std::string name =
                r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            if (r.counters.count("ratio")) pairs_[name].push_back(r.counters.at("ratio"));
            for (const auto& [key, c] : r.counters) counters_[name + "\n" + key].push_back(c.value);
            double t = r.real_accumulated_time / static_cast<double>(r.iterations);
            auto [it, fresh] = seconds_.emplace(name, t);
            if (!fresh) it->second = std::min(it->second, t);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Fastest repetition: noise only ever adds time. 0 when the benchmark did not run.
    double Seconds(const std::string& name) const {
        auto it = seconds_.find(name);
        return it == seconds_.end() ? 0 : it->second;
    }
    // Median of the paired ratios of the repetitions; 0 when none ran.
    double Median(const std::string& name) const {
        auto it = pairs_.find(name);
        if (it == pairs_.end() || it->second.empty()) return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    const std::vector<double>& All(const std::string& name) const {
        static const std::vector<double> none;
        auto it = pairs_.find(name);
        return it == pairs_.end() ? none : it->second;
    }

    // Every repetition's value of one counter.
    const std::vector<double>& Counter(const std::string& name, const std::string& counter) const {
        static const std::vector<double> none;
        auto it = counters_.find(name + "\n" + counter);
        return it == counters_.end() ? none : it->second;
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, std::vector<double>> pairs_, counters_;
};

}  // namespace korvane::bench
