// Cipher throughput of DcmDLL over a 64 MiB file (goal: at least 1 GB/s both ways, output
// buffers included), beside raw AES-256-GCM through OpenSSL into a buffer already in memory,
// which bounds what any wrapper can reach.
#include <openssl/evp.h>

#include "support/BenchSupport.h"
#include "util/DcmDLL.h"

namespace {

using namespace halvorn;

constexpr size_t kSize = 64u << 20;

const std::vector<uint8_t>& Plain() {
  static const std::vector<uint8_t> plain = bench::RandomBytes(kSize, 9);
  return plain;
}

const std::vector<uint8_t>& Sealed() {
  // Sealed once and kept, so the decrypt benchmarks do not time the encryption that makes their
  // input.
  static const std::vector<uint8_t> sealed = *DcmDLL::encryptFile(Plain());
  return sealed;
}

void BM_Dcm_Encrypt(benchmark::State& state) {
  const auto& plain = Plain();
  for (auto _ : state) {
    // The result is created and destroyed inside the loop, so the cost of its buffer counts in the
    // throughput.
    auto r = DcmDLL::encryptFile(plain);
    if (!r) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Dcm_Decrypt(benchmark::State& state) {
  const auto& sealed = Sealed();
  for (auto _ : state) {
    auto r = DcmDLL::decryptFile(sealed);
    if (!r) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_RawAesGcm_Decrypt(benchmark::State& state) {
  const auto& sealed = Sealed();
  // Allocated and zeroed before timing, so the loop writes to memory that is already mapped.
  std::vector<uint8_t> out(kSize);
  unsigned char key[32] = {1}, iv[12] = {2};
  // Fetched once up front, which keeps the algorithm lookup out of each pass.
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int len = 0;
    // Setting key and IV again restarts the cipher state, so every pass is a new message. No tag
    // is set and no final call made: this times the bulk work alone, and the output is not
    // verified.
    EVP_DecryptInit_ex2(ctx, cipher, key, iv, nullptr);
    // The read needs at least kSize + 17 sealed bytes, and kSize (67,108,864) fits the int length
    // OpenSSL takes.
    EVP_DecryptUpdate(ctx, out.data(), &len, sealed.data() + 17, static_cast<int>(kSize));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

BENCHMARK(BM_Dcm_Encrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dcm_Decrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawAesGcm_Decrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const double size = static_cast<double>(kSize);
  // The raw cipher is listed for comparison with a minimum share of 0. The goals are in bytes per
  // second: at 1e9, one pass over 67,108,864 bytes may take about 67 ms.
  return bench::RunWithComparisons(argc, argv, {{"BM_Dcm_Decrypt", "BM_RawAesGcm_Decrypt", 0}},
                                   {{"BM_Dcm_Encrypt", size, 1e9}, {"BM_Dcm_Decrypt", size, 1e9}});
}
