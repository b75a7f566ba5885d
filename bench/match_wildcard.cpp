// The wildcard matcher on a pattern with many stars that never matches: a
// backtracking matcher explodes here, ours stays linear in the name's length.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/utilities.h"

static void BM_MatchWildcardManyStars(benchmark::State& state)
{
    const std::wstring name(static_cast<std::size_t>(state.range(0)), L'a');
    const wchar_t* pattern = L"*a*a*a*a*a*a*a*a*b";
    for (auto _ : state)
        benchmark::DoNotOptimize(MatchWildcard(name.c_str(), pattern));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MatchWildcardManyStars)->Arg(200)->RangeMultiplier(4)->Range(50, 12800)->Complexity();

static void BM_MatchWildcardTypicalName(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MatchWildcard(L"IMG_20240101_123456.JPG", L"img_*.jp?"));
}
BENCHMARK(BM_MatchWildcardTypicalName);
