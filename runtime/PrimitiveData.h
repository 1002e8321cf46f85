#pragma once
// A record that carries one plain value. Installed with the host headers: the host builds the
// user-agent deletion request as a PrimitiveData<int>.
#include <utility>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"

template <typename T>
class PrimitiveData : public ImsData {
 public:
  PrimitiveData() : ImsData(-1), mValue() {}
  explicit PrimitiveData(T value) : ImsData(-1), mValue(std::move(value)) {}
  PrimitiveData(int id, T value) : ImsData(id), mValue(std::move(value)) {}
  ~PrimitiveData() override = default;

  T& GetValue() { return mValue; }
  const T& GetValue() const { return mValue; }
  void SetValue(T value) { mValue = std::move(value); }

 protected:
  T mValue;
};

// The host builds the user-agent deletion request with these members, so they leave the
// library (defined in ImsData.cpp). A host that reaches the library through dlsym alone
// (ZEL_DLOPEN_HOST) makes its own inline copies instead.
#ifndef ZEL_DLOPEN_HOST
extern template class ZEL_EXPORT PrimitiveData<int>;
#endif
