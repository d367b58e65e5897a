// Random sweeps spread over up to eight threads. Each thread draws from its
// own generator, seeded `seed` plus its number, so a failure reproduces, and
// stops at its first failure: the text it leaves is the test's message.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace levelprof::testing {

// Runs work(t, threads, gen, first) in threads t = 0 .. threads - 1; `work`
// sets `first` at a failure and stops. Expects no thread to have failed.
template <typename Work>
void in_threads(std::uint64_t seed, Work work) {
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::string> first(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937_64 gen(seed + t);
      work(t, threads, gen, first[t]);
    });
  }
  for (std::thread& w : workers) w.join();
  for (const std::string& f : first) EXPECT_EQ(f, "");
}

}  // namespace levelprof::testing
