#pragma once
// A record that carries one plain value, a pair or a tuple of them. Installed with the host
// headers: the host builds the requests that carry one value, or a user agent and one value, as
// these, and reads the answers and notifications that carry a few values.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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

template <typename A, typename B>
class PairData : public PrimitiveData<std::pair<A, B>> {
 public:
  PairData() = default;
  PairData(A first, B second)
      : PrimitiveData<std::pair<A, B>>(std::pair<A, B>(std::move(first), std::move(second))) {}
  ~PairData() override = default;
};

// GetValue() is the tuple: std::get<0>(record.GetValue()) and so on.
template <typename... Ts>
class TupleData : public PrimitiveData<std::tuple<Ts...>> {
 public:
  TupleData() = default;
  explicit TupleData(Ts... values)
      : PrimitiveData<std::tuple<Ts...>>(std::tuple<Ts...>(std::move(values)...)) {}
  ~TupleData() override = default;
};

// The host builds its requests of these types with their members, so they leave the library
// (defined in ImsData.cpp). A host that reaches the library through dlsym alone
// (ZEL_DLOPEN_HOST) makes its own inline copies instead.
#ifndef ZEL_DLOPEN_HOST
extern template class ZEL_EXPORT PrimitiveData<int>;
extern template class ZEL_EXPORT PrimitiveData<bool>;
extern template class ZEL_EXPORT PrimitiveData<std::string>;
extern template class ZEL_EXPORT PairData<int, int>;
extern template class ZEL_EXPORT PairData<int, std::vector<unsigned>>;
#endif
