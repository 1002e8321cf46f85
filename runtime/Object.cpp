#include "runtime/Object.h"

Object::~Object() = default;

int Object::AddRef() {
  int cur = mRefCount.load();
  for (;;) {
    int next = cur < 0 ? 1 : cur + 1;
    if (mRefCount.compare_exchange_weak(cur, next)) return next;
  }
}

int Object::ReleaseRef() {
  int cur = mRefCount.load();
  for (;;) {
    if (cur < 1) return cur;
    if (mRefCount.compare_exchange_weak(cur, cur - 1)) return cur - 1;
  }
}
