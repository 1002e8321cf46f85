#include "tools/imshost/ImsLibrary.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include "tools/imshost/RecordFields.h"
#include "tools/imshost/RequestNames.h"
#include "tools/imshost/RequestRecords.h"

namespace imshost {

namespace {

// The exported entry points, by their C++ symbol names.
constexpr const char* kGetInstance = "_ZN6ZelIms11GetInstanceEv";
constexpr const char* kInit = "_ZN6ZelIms4InitEP7IMS_Env";
constexpr const char* kOnRequest = "_ZN6ZelIms9OnRequestEjP7ImsData";
constexpr const char* kImsDataCtor = "_ZN7ImsDataC1Ei";
constexpr const char* kRequestToString = "_ZN9RequestId8ToStringEi";
constexpr const char* kNotifyToString = "_ZN8NotifyId8ToStringEi";
constexpr const char* kSetLogLevel = "_Z11SetLogLeveli";
constexpr const char* kUpdateLogLevel = "_ZN6ZelIms14UpdateLogLevelEv";

std::string Demangle(const char* raw) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(raw, nullptr, nullptr, &status),
                                             std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(raw);
}

}  // namespace

bool ImsLibrary::Load(const std::string& path) {
  mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!mHandle) {
    const char* e = dlerror();
    mError = e ? e : "dlopen failed";
    return false;
  }
  struct Entry {
    const char* symbol;
    void** slot;
  } entries[] = {
      {kGetInstance, reinterpret_cast<void**>(&mGetInstance)},
      {kInit, reinterpret_cast<void**>(&mInit)},
      {kOnRequest, reinterpret_cast<void**>(&mOnRequest)},
      {kImsDataCtor, reinterpret_cast<void**>(&mImsDataCtor)},
      {kRequestToString, reinterpret_cast<void**>(&mRequestToString)},
      {kNotifyToString, reinterpret_cast<void**>(&mNotifyToString)},
      {kSetLogLevel, reinterpret_cast<void**>(&mSetLogLevel)},
      {kUpdateLogLevel, reinterpret_cast<void**>(&mUpdateLogLevel)},
  };
  for (const Entry& e : entries) {
    *e.slot = dlsym(mHandle, e.symbol);
    if (!*e.slot) {
      mError = std::string("missing symbol ") + Demangle(e.symbol);
      return false;
    }
  }
  return true;
}

ZelIms* ImsLibrary::GetInstance() { return mGetInstance(); }

int ImsLibrary::Init(ZelIms* root, IMS_Env* env) { return mInit(root, env); }

void ImsLibrary::OnRequest(ZelIms* root, unsigned int transId, ImsData* record) {
  mOnRequest(root, transId, record);
}

ImsData* ImsLibrary::NewRequestRecord(int reqId) {
  // The library deletes it through the record's own deleting destructor.
  void* memory = ::operator new(sizeof(ImsData));
  mImsDataCtor(static_cast<ImsData*>(memory), reqId);
  return static_cast<ImsData*>(memory);
}

ImsData* ImsLibrary::NewRequestRecord(int reqId, const std::vector<std::pair<std::string, std::string>>& fields,
                                      std::string* error) {
  void* handle = mHandle;
  return BuildRequestRecord(
      reqId, fields, [handle](const char* symbol) { return handle ? dlsym(handle, symbol) : nullptr; },
      error);
}

const char* ImsLibrary::RequestName(int id) { return mRequestToString(id); }

const char* ImsLibrary::NotifyName(int id) { return mNotifyToString(id); }

void ImsLibrary::SetLogLevel(int level) { mSetLogLevel(level); }

void ImsLibrary::UpdateLogLevel(ZelIms* root) { mUpdateLogLevel(root); }

int ImsLibrary::RequestIdOf(const std::string& name) {
  int id = RequestConstant(name);
  if (id >= 0 || name == "IMS_REQUEST_UNKOWN") return id;
  // Also the printed names that differ from the constant's ("REQUEST_SENDDTMF").
  for (id = 100; id <= 1310; ++id)
    if (name == mRequestToString(id)) return id;
  return -1;
}

std::string ImsLibrary::Describe(ImsData* record) {
  if (!record) return "null";
  // The type comes from the record's own virtual table; nothing is linked.
  std::string type = Demangle(typeid(*record).name());
  std::vector<RecordField> fields;
  ReadRecordFields(type, *record, &fields);
  return type + FormatFields(fields);
}

std::map<std::string, std::string> ImsLibrary::FieldsOf(ImsData* record, size_t longestText) {
  std::map<std::string, std::string> out;
  if (!record) {
    out["type"] = "null";
    return out;
  }
  out["type"] = Demangle(typeid(*record).name());
  std::vector<RecordField> fields;
  ReadRecordFields(out["type"], *record, &fields);
  for (const RecordField& f : fields) out[f.name] = f.Value().substr(0, longestText);
  return out;
}

}  // namespace imshost
