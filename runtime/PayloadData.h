#pragma once
// Wrappers that carry plain values, pointers and owned objects as event payloads (the value
// records, TupleData among them, are in PrimitiveData.h).
#include <memory>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "runtime/ImsData.h"
#include "runtime/Log.h"
#include "runtime/PrimitiveData.h"

// Owns the pointed object: deleted with the payload.
template <typename P>
class PointerData : public ImsData {
  static_assert(std::is_pointer<P>::value, "PointerData holds a pointer type");

 public:
  PointerData() : ImsData(-1), mValue(nullptr) {}
  explicit PointerData(P value) : ImsData(-1), mValue(value) {}
  PointerData(int id, P value) : ImsData(id), mValue(value) {}
  PointerData(const PointerData&) = delete;
  PointerData& operator=(const PointerData&) = delete;
  ~PointerData() override { delete mValue; }

  P& GetValue() { return mValue; }
  // Gives the pointed object away; the payload no longer deletes it.
  P Release() {
    P v = mValue;
    mValue = nullptr;
    return v;
  }

 protected:
  P mValue;
};

template <typename T>
class UniquePtrData : public ImsData {
 public:
  UniquePtrData() : ImsData(-1) {}
  explicit UniquePtrData(std::unique_ptr<T> value) : ImsData(-1), mValue(std::move(value)) {}
  UniquePtrData(int id, std::unique_ptr<T> value) : ImsData(id), mValue(std::move(value)) {}
  ~UniquePtrData() override = default;

  std::unique_ptr<T>& GetValue() { return mValue; }
  std::unique_ptr<T> Release() { return std::move(mValue); }

 protected:
  std::unique_ptr<T> mValue;
};

namespace payloaddetail {
// What a mismatched payload reads as: a fresh default value, never an invalid reference.
template <typename T>
T& Fallback() {
  static thread_local T value;
  value = T();
  return value;
}
}  // namespace payloaddetail

template <typename P>
P& GetValueFromPointerData(Object* object) {
  auto* data = dynamic_cast<PointerData<P>*>(object);
  if (!data) {
    IMS_LOG(1, "%s: Object is not %s", "GetValueFromPointerData", typeid(P).name());
    return payloaddetail::Fallback<P>();
  }
  return data->GetValue();
}

template <typename T>
T& GetValueFromPrimitiveData(Object* object) {
  auto* data = dynamic_cast<PrimitiveData<T>*>(object);
  if (!data) {
    IMS_LOG(1, "%s: Object is not %s", "GetValueFromPrimitiveData", typeid(T).name());
    return payloaddetail::Fallback<T>();
  }
  return data->GetValue();
}
