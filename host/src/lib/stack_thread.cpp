/*
 * Runs a callable on a new pthread of a given stack size and blocks until it ends. The caller's
 * stack holds the job record; the thread stores any exception there, and the caller rethrows it
 * after the join.
 */
#include "lib/stack_thread.h"

#include <exception>

#include <pthread.h>

namespace quorvale {

namespace {

struct ThreadWork {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* runWork(void* data) {
  auto* job = static_cast<ThreadWork*>(data);
  try {
    (*job->work)();
  } catch (...) {
    // An exception must not leave a pthread start routine, so it is kept for the caller.
    job->failure = std::current_exception();
  }
  return nullptr;
}

struct ThreadAttributes {
  pthread_attr_t attributes{};
  int error = 0;
  ThreadAttributes() { error = pthread_attr_init(&attributes); }
  ~ThreadAttributes() {
    // Only attributes that were initialised may be destroyed.
    if (error == 0) pthread_attr_destroy(&attributes);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
};

}  // namespace

int runOnThreadWithStack(std::size_t stackBytes, const std::function<void()>& work) {
  ThreadAttributes attributes;
  if (attributes.error != 0) return attributes.error;
  if (int error = pthread_attr_setstacksize(&attributes.attributes, stackBytes); error != 0) return error;
  ThreadWork job{&work, nullptr};
  pthread_t thread{};
  if (int error = pthread_create(&thread, &attributes.attributes, runWork, &job); error != 0) return error;
  // `job` and `work` are borrowed by pointer, so this frame must outlive the thread.
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
  return 0;
}

}  // namespace quorvale
