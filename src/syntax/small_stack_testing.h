// Runs a test's body on a thread with a small stack, so that a recursion
// that grows with the input crashes the test instead of passing unnoticed on
// the main thread's megabytes.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace vell::testing {

// The sanitizers' frames are several times larger than a release build's.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t stack_scale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr size_t stack_scale = 4;
#else
inline constexpr size_t stack_scale = 1;
#endif
#else
inline constexpr size_t stack_scale = 1;
#endif

// Runs `body` on a fresh thread whose whole stack is `bytes` (times
// stack_scale) and waits for it; an exception `body` throws is rethrown here.
inline void on_small_stack(size_t bytes, const std::function<void()>& body) {
  struct Job {
    const std::function<void()>* body;
    std::exception_ptr error;
  } job{&body, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes * stack_scale);
  pthread_t thread;
  const int made = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        Job* job = static_cast<Job*>(arg);
        try {
          (*job->body)();
        } catch (...) {
          job->error = std::current_exception();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (made != 0) throw std::runtime_error("no thread with a small stack");
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace vell::testing
