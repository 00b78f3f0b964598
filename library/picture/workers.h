// The few threads that draw a large picture: how many, and running them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace lobra::picture {

/* How many threads draw a picture of `samples` in `strips` bands: one for a
   small picture, where starting a thread costs more than it saves. */
inline int workerCount(std::size_t samples, int strips) {
#if defined(__EMSCRIPTEN__)
  (void)samples;
  (void)strips;
  return 1;
#else
  constexpr std::size_t kSamplesPerWorker = 400000;
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  return int(
      std::clamp<std::size_t>(samples / kSamplesPerWorker, 1, std::size_t(std::min({cores, strips, 8}))));
#endif
}

/* Runs work(0) .. work(count - 1), each on a thread of its own but the first,
   which runs on the caller's; rethrows the first exception any of them threw. */
template <typename Work>
void runWorkers(int count, Work& work) {
#if defined(__EMSCRIPTEN__)
  for (int n = 0; n < count; ++n) work(n);
#else
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
  auto guarded = [&](int n) {
    try {
      work(n);
    } catch (...) {
      failures[std::size_t(n)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  try {
    for (int n = 1; n < count; ++n) threads.emplace_back(guarded, n);
  } catch (...) {
    // No thread to be had: this one draws what the missing ones would have.
    for (int n = int(threads.size()) + 1; n < count; ++n) guarded(n);
  }
  guarded(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
#endif
}

}  // namespace lobra::picture
