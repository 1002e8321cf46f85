#pragma once
// libzel-ims.so as a host process sees it: loaded with dlopen, entered through the exported
// symbols, its lent records read through the layouts of the public headers.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/ZelIms.h"

namespace imshost {

class ImsLibrary {
 public:
  ImsLibrary() = default;
  ImsLibrary(const ImsLibrary&) = delete;
  ImsLibrary& operator=(const ImsLibrary&) = delete;

  // Loads the library and resolves the entry points; false with Error() set otherwise.
  bool Load(const std::string& path);
  const std::string& Error() const { return mError; }

  ZelIms* GetInstance();
  int Init(ZelIms* root, IMS_Env* env);
  void OnRequest(ZelIms* root, unsigned int transId, ImsData* record);
  // A plain request record carrying only its identifier (built by the library's constructor).
  ImsData* NewRequestRecord(int reqId);
  // The request's own record type (a plain record for requests without one) with the given
  // fields; null with *error set when a field or value does not fit.
  ImsData* NewRequestRecord(int reqId, const std::vector<std::pair<std::string, std::string>>& fields,
                            std::string* error);
  const char* RequestName(int id);
  const char* NotifyName(int id);
  void SetLogLevel(int level);
  // ZelIms::UpdateLogLevel: the level read again from the system properties.
  void UpdateLogLevel(ZelIms* root);
  // The request identifier of a constant's name (or of a printed name), or -1.
  int RequestIdOf(const std::string& name);

  // One readable line for a lent record: type and, for the known record types, every field
  // in member order ("GeneralRespData value=-1 result=1 reason=1 text=\"\" extra=-1").
  static std::string Describe(ImsData* record);
  // The same as values: "type" and every field by name (texts unquoted), each text cut to
  // its first longestText bytes.
  static std::map<std::string, std::string> FieldsOf(ImsData* record,
                                                     size_t longestText = std::string::npos);

 private:
  void* mHandle = nullptr;
  std::string mError;
  ZelIms* (*mGetInstance)() = nullptr;
  int (*mInit)(ZelIms*, IMS_Env*) = nullptr;
  void (*mOnRequest)(ZelIms*, unsigned int, ImsData*) = nullptr;
  void (*mImsDataCtor)(ImsData*, int) = nullptr;
  const char* (*mRequestToString)(int) = nullptr;
  const char* (*mNotifyToString)(int) = nullptr;
  void (*mSetLogLevel)(int) = nullptr;
  void (*mUpdateLogLevel)(ZelIms*) = nullptr;
};

}  // namespace imshost
