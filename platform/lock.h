// A process-wide lock (the text-file reader cache serialises its table with one).
#pragma once
#include <pthread.h>

class PlatformLock {
 public:
  PlatformLock() { pthread_mutex_init(&mutex_, nullptr); }
  ~PlatformLock() { pthread_mutex_destroy(&mutex_); }
  PlatformLock(const PlatformLock &) = delete;
  PlatformLock &operator=(const PlatformLock &) = delete;

  void enter() { pthread_mutex_lock(&mutex_); }
  void leave() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

// Holds the lock for the lifetime of the scope.
class PlatformLockScope {
 public:
  explicit PlatformLockScope(PlatformLock &lock) : lock_(lock) { lock_.enter(); }
  ~PlatformLockScope() { lock_.leave(); }
  PlatformLockScope(const PlatformLockScope &) = delete;
  PlatformLockScope &operator=(const PlatformLockScope &) = delete;

 private:
  PlatformLock &lock_;
};
