#pragma once
// The one XCAP session of the device. What is here: the request in hand and the translation
// of the host's service settings to and from the simservs documents.
#include <list>
#include <memory>
#include <string>

#include "runtime/GeneralRespData.h"
#include "runtime/StateMachine.h"
#include "runtime/records/SsTypes.h"
#include "ua/BaseSession.h"
#include "ua/GlobalConfig.h"
#include "xcap/SSDataBase.h"

class Request;
class SSInfo;
class SSManager;
class ZelIms;

class SupplementSession : public BaseSession, public StateMachine {
 public:
  SupplementSession(SSManager* manager, ZelIms* root);
  ~SupplementSession() override;

  const char* GetName() override { return "SupplementSession"; }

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
  std::string mNodeSuffix;
  // The last documents read.
  bool mHasDivCache;
  bool mHasOcbCache;
  bool mHasIcbCache;
  std::string mDivCache;
  std::string mOcbCache;
  std::string mIcbCache;

 private:
  int UpdateSetCallBarInfo(std::string* body, SSInfo* record, bool outgoing);
  int AnswerId(SSInfo* record) const;
  GlobalConfig::XDM_Config XdmConfig() const;
  SsConfig SsSettings() const;
};
