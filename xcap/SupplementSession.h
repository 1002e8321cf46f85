#pragma once
// The one XCAP session of the device: the request in hand as it travels through the states,
// the NAF and BSF addresses, the digest records, the GBA material, the headers of the last
// answer, the HTTP exchange in flight, a short-lived cache of the documents read, and the
// translation of the host's service settings to and from the simservs documents.
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/GeneralRespData.h"
#include "runtime/StateMachine.h"
#include "runtime/records/SsTypes.h"
#include "ua/BaseSession.h"
#include "ua/GlobalConfig.h"
#include "xcap/SSDataBase.h"

class DnsQueryData;
class EventMessage;
class HttpClient;
class HttpExchange;
class Request;
class SSInfo;
class SSManager;
class SupplState;
class ZelIms;

// The digest record of the NAF or the BSF.
struct SessionInfo {
  std::string nonce;
  std::string algorithm;
  std::string qop;
  bool opaqueFieldExists = false;
  std::string opaque;
  std::string realm;
  std::string cnonce;
  std::string nc;  // nonce count as hex text
  std::string username;
  int lastStatus = 0;
  std::string etag;
  std::string response;
  std::string method;
  std::string uri;
  std::string stale;
  std::string auts;  // BSF only: Base64 AUTS after a synchronisation failure
};

class SupplementSession : public BaseSession, public StateMachine {
 public:
  // Events of the session beyond the manager's numbers.
  static constexpr int EVENT_START_BSF = 150;
  static constexpr int EVENT_DOCUMENT_CACHE_EXPIRED = 160;
  // An HTTP exchange has ended; the payload is the owned HttpResult.
  static constexpr int EVENT_HTTP_DONE = 171;
  static constexpr int EVENT_BACK_TO_INITIAL = 1001;

  static constexpr int REQUEST_KIND_GET = 10;
  static constexpr int REQUEST_KIND_SET = 11;

  static constexpr int STATE_INITIAL = 0;
  static constexpr int STATE_WAIT_NAF = 1;
  static constexpr int STATE_WAIT_BSF = 2;

  static constexpr int kDocumentCacheMs = 1000;

  // Names looked up in mHeaders.
  static const char* HEADER_FIELD_NONE;
  static const char* HEADER_FIELD_WWW_AUTH;
  static const char* HEADER_FIELD_AUTH_INFO;
  static const char* HEADER_FIELD_ETAG;
  static const char* HEADER_REALM;
  static const char* HEADER_NONCE;
  static const char* HEADER_NEXTNONCE;
  static const char* HEADER_ALGORITHM;
  static const char* HEADER_QOP;
  static const char* HEADER_OPAQUE;
  static const char* HEADER_STALE;

  SupplementSession(SSManager* manager, ZelIms* root);
  // Aborts an exchange still in flight and waits for its worker.
  ~SupplementSession() override;

  const char* GetName() override { return "SUPPLEMENT-SESSION"; }
  int Initialize() override;
  int Finalize() override;
  // Always true. While an HTTP exchange is in flight every other event waits, in order, until
  // its result has been handled, as if the exchange had been a plain call.
  bool HandleEvent(EventMessage& message) override;
  // Gives a state its session and configuration manager; a state that cannot be added is
  // deleted.
  int AddState(int key, State* state) override;

  // Asks DNS for the NAF (or the BSF) address. 1 when the known addresses are used again
  // (nothing is asked), 0 when the answer will come as event 130, -1 when the query could not
  // be posted.
  int RequestDns(bool naf, int known);
  // The query RequestDns posts; null when the known addresses are used again.
  std::unique_ptr<DnsQueryData> MakeDnsQuery(bool naf, int known);
  static std::string GetIpVersion(int ipType);
  std::string GetIpVersionFromLocalIpAddr();
  // Fills mHeaders from the header lines of an answer.
  void Parseheaders(const std::vector<std::string>& lines);
  void InitiateSessionInfo();
  static bool IsEventTypeSet(int event);
  static bool IsEventTypeGet(int event);
  static bool isFakeXcap();
  // The address at the 1-based index (the first for 1 or less); empty past the end.
  static std::string GetIpforRetry(const std::list<std::string>& addresses, int index);
  void ResetNafInfo();
  void ResetBsfAuthInfo();
  SSManager* GetSSMgr() const;
  // A user identity that can stand in the XCAP path and in a quoted header value.
  static bool IsXuiUsable(const std::string& xui);

  // The document cache of the request in hand's kind.
  bool HasCache();
  std::string GetXcapBodyCache();
  void SetXcapBodyCache(const std::string& text);
  void ClearXcapBodyCache(bool all);
  void StartDocumentCacheTimer();
  void ResetDocumentCacheTimer();

  // Runs one exchange on a worker; its result comes back as EVENT_HTTP_DONE. A new exchange
  // replaces (and aborts) one still in flight. The serial of the exchange.
  unsigned long long StartHttpExchange(std::unique_ptr<HttpClient> client, const std::string& url,
                                       bool isDelete);
  bool IsHttpExchangeRunning() const { return mHttpExchange != nullptr; }
  // Aborts an exchange in flight; its result is never delivered.
  void AbortHttpExchange();

  // The host's answer for the document read for the request in hand; null for events
  // without one.
  std::unique_ptr<SSInfo> ExtractSSInfo(std::string& body, SSInfo* record);
  // Rewrite the cached document into the text to PUT and set mNodeSuffix. 0, or -1 when the
  // set cannot be made (a whole element is only ever the document read, changed); the body is
  // then left as it was.
  int UpdateSetCallDivertInfo(std::string* body, SSInfo* record);
  int UpdateSetInCallBarInfo(std::string* body, SSInfo* record);
  int UpdateSetOutCallBarInfo(std::string* body, SSInfo* record);
  // Error answers; null for events that have none.
  std::unique_ptr<SSInfo> MakeGetError(int status, SSInfo* record, int event);
  std::unique_ptr<GeneralRespData> MakeSetError(std::string& body, int status);

  SS_CONDITION DoConvertToRuleId(int type);
  std::list<SS_CONDITION> DoConvertToCfCondition(int type);
  SS_CONDITION DoConvertToCbCondition(int type);
  std::list<SS_Media> DoConvertToMedia(SS_Media media, int type);
  static bool IsSpecialType(int type);
  std::string GetRuleId(SS_CONDITION condition, SS_Media media);
  std::string GetDefaultCBRuleId(SS_CONDITION condition, bool outgoing);
  static bool IsServiceActivationCustomizationRequired(const GlobalConfig::XDM_Config& xdm);

  // A rule identifier as it may stand in a node selector: every byte outside RFC 3986 pchar
  // percent-encoded.
  static std::string EncodeSelectorValue(const std::string& value);

  // The request in hand.
  Request* mRequest;
  int mEventType;
  int mRequestKind;
  std::list<std::string> mNafAddrList;
  std::list<std::string> mBsfAddrList;
  std::string mXui;
  bool mIsGbaInUse;
  std::string mNodeSuffix;
  bool mRetrySimserv;
  bool mPrecondition;
  bool mFetchBeforeSet;
  bool mIsGbaU;
  int mRetryIndex;
  // GBA material.
  std::string mBtid;
  std::string mKeyLifetime;
  std::string mAkaCk;
  std::string mAkaIk;
  std::string mAkaResp;
  std::string mGbaKey;
  std::string mETag;
  // The document read for the set in hand, kept apart from the cache (which some operators
  // never fill) so that the PUT is always the document read, changed.
  std::string mReadDocument;
  bool mDocumentRead = false;
  // Consecutive 401 answers of the XCAP server to the request in hand.
  int mNafChallenges = 0;
  std::string mNafFqdn;
  SessionInfo mNafInfo;
  SessionInfo mBsfInfo;
  // Headers of the last answer by lower-case name; the status line under "none".
  std::map<std::string, std::string> mHeaders;
  // The last documents read.
  bool mHasDivCache;
  bool mHasOcbCache;
  bool mHasIcbCache;
  std::string mDivCache;
  std::string mOcbCache;
  std::string mIcbCache;

 private:
  // HandleEvent for one event once it may run.
  void Dispatch(EventMessage& message);
  void AnswerRefusal(EventMessage& message);
  void HandleHttpDone(EventMessage& message);
  void Defer(EventMessage& message);
  void ReplayDeferred();
  bool* CacheFlag();
  std::string* CacheText();
  static void ResetInfo(SessionInfo& info, bool keepEtag);

  std::unique_ptr<HttpExchange> mHttpExchange;
  unsigned long long mLastHttpSerial;
  std::deque<std::unique_ptr<EventMessage>> mDeferred;

  int UpdateSetCallBarInfo(std::string* body, SSInfo* record, bool outgoing);
  int AnswerId(SSInfo* record) const;
  GlobalConfig::XDM_Config XdmConfig() const;
  SsConfig SsSettings() const;
};
