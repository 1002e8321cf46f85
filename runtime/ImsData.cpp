#include "runtime/ImsData.h"

#include "runtime/PayloadData.h"

ImsData::ImsData() : mId(-1) {}

ImsData::ImsData(int id) : mId(id) {}

// A copy keeps the identifier and is unshared.
ImsData::ImsData(const ImsData& other) : Object(), mId(other.mId) {}

// Assignment copies neither identifier nor reference count.
ImsData& ImsData::operator=(const ImsData&) { return *this; }

ImsData::~ImsData() = default;

void ImsData::Hook() {}

int ImsData::GetId() { return mId; }

void ImsData::SetId(int id) { mId = id; }

template class PrimitiveData<int>;
template class PrimitiveData<bool>;
template class PrimitiveData<std::string>;
template class PairData<int, int>;
template class PairData<int, std::vector<unsigned>>;
