// The costs a sign-in storm is made of: the password hash itself, and the check that spares a
// repeated sign-in from it.
#include <benchmark/benchmark.h>

#include "server/core/CredentialCache.h"
#include "server/core/PasswordHash.h"

namespace {

const std::string kHash = kro::server::hashPassword("secret");

void BM_VerifyPasswordHash(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kro::server::verifyPassword(kHash, "secret"));
}
BENCHMARK(BM_VerifyPasswordHash)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CredentialCacheHit(benchmark::State& state) {
    kro::server::CredentialCache cache;
    cache.remember("ALICE", kHash, "secret");
    for (auto _ : state) benchmark::DoNotOptimize(cache.matches("ALICE", kHash, "secret"));
}
BENCHMARK(BM_CredentialCacheHit)->Unit(benchmark::kMicrosecond);

}  // namespace
