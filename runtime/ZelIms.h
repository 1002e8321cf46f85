#pragma once
// The root object through which the host drives the library, and the host's callback table.
//
// The class is declared here so that every layer can answer and notify through it; the parts
// that build and reach the managers (construction, Init, OnRequest, the manager accessors) are
// defined in host/, the one layer above every manager, and linked into libzel-ims.so.
#include <atomic>

#include "runtime/GeneralRespData.h"
#include "runtime/ImsData.h"
#include "runtime/Singleton.h"
#include "runtime/ZelExport.h"

class AlarmManager;
class CallManager;
class ConfigManager;
class DizSipDialogManager;
class DnsManager;
class EucManager;
class EventScheduler;
class IMManager;
class ImsSmsManager;
class IshManager;
class KeepAliveManager;
class OptionsManager;
class OutOfTransManager;
class PresenceManager;
class RegistrationManager;
class ReqRouter;
class Request;
class RequestPool;
class SSManager;
class SipStackInterface;
class UserAgentManager;
class VshManager;
class XqManager;

// Supplied and owned by the host; the library keeps only the pointer. Both callbacks are
// called synchronously on the thread that answers or notifies (a library thread, or the host's
// own inside OnRequest for a request answered at once); the record is lent for the duration of
// the call. They must return quickly and never wait on a lock held around OnRequest.
struct IMS_Env {
  void (*onResponse)(unsigned int transId, ImsData* response);
  void (*onNotify)(ImsData* notification);
};

// The level of the library's own log (tag "[ZAB7.1]"): 1 failures and warnings, 2 normal
// traces, 4 detailed traces, 0 nothing. A level set before Init is kept by it. The SIP stack's
// own log (tags "RESIP...") does not follow it: Init starts that one at information level.
ZEL_EXPORT void SetLogLevel(int level);

class ZEL_EXPORT ZelIms : public Singleton<ZelIms> {
 public:
  static ZelIms* GetInstance();

  int Init(IMS_Env* env);
  int RegisterDefaultHandlers();
  int StartEventScheduler();
  // Takes ownership of the record. With every one of the 256 slots pending, the request is
  // answered at once with failure.
  void OnRequest(unsigned int transId, ImsData* data);
  Request* AllocateRequest(unsigned int transId, int reqId, ImsData* data);
  void FreeRequest(Request* request);
  // Answers with the service's own record (which stays the caller's); -1 when the request is
  // not pending.
  int OnResponse(Request* request, ImsData* response);
  int OnResponse(Request* request, unsigned int value, GeneralRespData::GeneralResult result,
                 GeneralRespData::GeneralReason reason);
  void OnNotify(ImsData* notification);
  void UpdateLogLevel();

  UserAgentManager* GetUserAgentManager();
  RegistrationManager* GetRegistrationManager();
  ImsSmsManager* GetImsSmsManager();
  CallManager* GetCallManager();
  OutOfTransManager* GetOutOfTransManager();
  IMManager* GetIMManager();
  SSManager* GetSSManager();
  ConfigManager* GetConfigManager();
  OptionsManager* GetOptionsManager();
  AlarmManager* GetAlarmManager();
  KeepAliveManager* GetKeepAliveManager();
  PresenceManager* GetPresenceManager();
  DnsManager* GetDnsManager();
  IshManager* GetIshManager();
  VshManager* GetVshManager();
  DizSipDialogManager* GetDizSipDialogManager();
  XqManager* GetXqManager();
  EucManager* GetEUCManager();
  SipStackInterface* GetSipStackInterface();

  ReqRouter* GetReqRouter() { return mRouter; }
  RequestPool* GetRequestPool() { return mPool; }
  IMS_Env* GetEnv() { return mEnv.load(); }

  virtual ~ZelIms();

 private:
  friend class Singleton<ZelIms>;
  ZelIms();

  std::atomic<IMS_Env*> mEnv;
  EventScheduler* mScheduler;
  ReqRouter* mRouter;
  RequestPool* mPool;
};
