#pragma once
// Process-wide objects built on first use (thread-safe construction) and never destroyed: the
// library's threads may still reach them while the process's exit handlers run.

template <typename T>
class Singleton {
 public:
  static T* GetInstance() {
    static T* const instance = new T();
    return instance;
  }

 protected:
  Singleton() = default;
  ~Singleton() = default;
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;
};
