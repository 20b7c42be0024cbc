// trirec_ceiling: what the machine gives to work that shares nothing,
// split over a number of threads, so that a thread speedup of trirec can be
// read against it:
//
//   trirec_ceiling THREADS MIB loop|pages
//   0.045123        (seconds, from the first thread started to the last done)
//
// loop: each thread runs its share of MIB << 18 steps of a multiply-add
// chain, which lives in registers: only the cores count.
// pages: each thread writes one byte to each 4 KiB page of its share of a
// fresh MIB-MiB mapping, so that every page is a fault the kernel serves
// (large pages are asked off): the cores and the kernel's page faults count.
// The work is the same whatever THREADS is, so the time on one thread over
// the time on N is the speedup N threads can give at best.

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::size_t kPageBytes = 4096;

int Usage() {
  std::fprintf(stderr, "usage: trirec_ceiling THREADS MIB loop|pages\n");
  return kExitUsage;
}

// A positive whole number, or 0 when the word is not one.
long PositiveNumber(const char* word) {
  char* end = nullptr;
  const long n = std::strtol(word, &end, 10);
  return end != word && *end == '\0' && n > 0 ? n : 0;
}

// The chain's last value goes out, so that the loop cannot be dropped.
std::uint64_t MultiplyAddChain(std::uint64_t seed, std::uint64_t steps) {
  std::uint64_t x = seed;
  for (std::uint64_t i = 0; i < steps; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
  }
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const long threads = PositiveNumber(argv[1]);
  const long mib = PositiveNumber(argv[2]);
  const std::string mode = argv[3];
  if (threads == 0 || mib == 0 || (mode != "loop" && mode != "pages")) {
    return Usage();
  }
  const std::size_t bytes = static_cast<std::size_t>(mib) << 20;
  char* pages = nullptr;
  if (mode == "pages") {
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      std::fprintf(stderr, "trirec_ceiling: cannot map %ld MiB: %s\n", mib,
                   std::strerror(errno));
      return kExitFailure;
    }
    madvise(mapped, bytes, MADV_NOHUGEPAGE);
    pages = static_cast<char*>(mapped);
  }
  const std::uint64_t steps = static_cast<std::uint64_t>(mib) << 18;
  const std::size_t n = static_cast<std::size_t>(threads);
  std::vector<std::uint64_t> out(n, 0);
  auto work = [&](std::size_t t) {
    if (pages == nullptr) {
      out[t] = MultiplyAddChain(t + 1, steps / n);
      return;
    }
    const std::size_t pageCount = bytes / kPageBytes;
    const std::size_t end = pageCount * (t + 1) / n;
    for (std::size_t p = pageCount * t / n; p < end; ++p) {
      pages[p * kPageBytes] = 1;
    }
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> others;
  for (std::size_t t = 1; t < n; ++t) others.emplace_back(work, t);
  work(0);
  for (std::thread& t : others) t.join();
  const std::chrono::duration<double> wall =
      std::chrono::steady_clock::now() - start;
  std::uint64_t sum = 0;
  for (std::uint64_t x : out) sum += x;
  // Printed to standard error only in the impossible case, to keep it live.
  if (sum == 1) std::fprintf(stderr, "%llu\n", static_cast<unsigned long long>(sum));
  std::printf("%.6f\n", wall.count());
  return kExitOk;
}
