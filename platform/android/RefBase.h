/*
 * Provides shared ownership through a count stored inside the object itself. Each non-null sp adds
 * one reference when it takes a pointer and drops one when it lets go, and the drop that reaches
 * zero deletes the object. Because the count is in the object, several sp may be built from the
 * same raw pointer.
 */
#pragma once
// Stand-in for the Android strong reference count and its smart pointer: objects derived from
// RefBase are deleted when the last sp<> lets go of them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace android {

class RefBase {
 public:
  void incStrong(const void* id) const;
  void decStrong(const void* id) const;
  int32_t getStrongCount() const { return mStrong.load(); }

 protected:
  // A new object has no owner yet; the first sp brings the count to 1.
  RefBase() : mStrong(0) {}
  virtual ~RefBase();

 private:
  RefBase(const RefBase&) = delete;
  RefBase& operator=(const RefBase&) = delete;
  // Mutable so that const objects can be counted too. Only the count is atomic, not the pointer
  // held in an sp.
  mutable std::atomic<int32_t> mStrong;
};

template <typename T>
class sp {
 public:
  sp() : mPtr(nullptr) {}
  sp(T* other) : mPtr(other) {  // NOLINT: implicit as on the device
    if (mPtr) mPtr->incStrong(this);
  }
  sp(const sp<T>& other) : mPtr(other.mPtr) {
    if (mPtr) mPtr->incStrong(this);
  }
  // The reference moves along with the pointer, so the count stays the same.
  sp(sp<T>&& other) noexcept : mPtr(other.mPtr) { other.mPtr = nullptr; }
  template <typename U>
  sp(const sp<U>& other) : mPtr(other.get()) {  // NOLINT
    if (mPtr) mPtr->incStrong(this);
  }
  ~sp() {
    if (mPtr) mPtr->decStrong(this);
  }

  sp& operator=(T* other) {
    // Taking the new reference before dropping the old keeps the object alive when the same
    // pointer is assigned again.
    if (other) other->incStrong(this);
    T* old = mPtr;
    mPtr = other;
    if (old) old->decStrong(this);
    return *this;
  }
  sp& operator=(const sp<T>& other) { return *this = other.mPtr; }
  sp& operator=(sp<T>&& other) noexcept {
    if (this != &other) {
      T* old = mPtr;
      mPtr = other.mPtr;
      other.mPtr = nullptr;
      if (old) old->decStrong(this);
    }
    return *this;
  }

  void clear() {
    T* old = mPtr;
    // Emptied before the release, so a destructor that reaches this sp again finds it null.
    mPtr = nullptr;
    if (old) old->decStrong(this);
  }

  T* get() const { return mPtr; }
  T* operator->() const { return mPtr; }
  T& operator*() const { return *mPtr; }

  bool operator==(const T* other) const { return mPtr == other; }
  bool operator!=(const T* other) const { return mPtr != other; }
  bool operator==(std::nullptr_t) const { return mPtr == nullptr; }
  bool operator!=(std::nullptr_t) const { return mPtr != nullptr; }

 private:
  T* mPtr;
};

}  // namespace android
