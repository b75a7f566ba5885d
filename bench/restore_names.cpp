// Restoring many files into one folder through a restore session: N files of
// one name (each after the first takes the next "(N)") against N distinct
// names. A session remembers the last number taken per folder and name, so
// both stay linear in N; trying every number from (1) again would make the
// one-name case quadratic.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/restore_output.h"

namespace {

void RestoreMany(benchmark::State& state, bool sameName)
{
    const auto count = static_cast<int>(state.range(0));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("fennoway-bench-names-" + std::to_string(::getpid()));
    const std::uint8_t data[] = {'d', 'a', 't', 'a'};
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
        RestoreSession session(dir.string());
        for (int i = 0; i < count; ++i) {
            RestoreOutputFile out;
            const std::wstring name = sameName ? L"_ILE.TXT" : L"_ILE" + std::to_wstring(i) + L".TXT";
            if (session.CreateFile({}, name, out) != 0 || out.Write(data) != 0 || out.Finish() != 0) {
                state.SkipWithError("restore failed");
                break;
            }
        }
    }
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

static void BM_RestoreOneName(benchmark::State& state) { RestoreMany(state, true); }
static void BM_RestoreDistinctNames(benchmark::State& state) { RestoreMany(state, false); }
BENCHMARK(BM_RestoreOneName)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RestoreDistinctNames)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond)->Iterations(3);
