#pragma once
// Records of the supplementary services managed over XCAP: get and set requests, the answers
// built from the service document, and the GBA key and DNS settings of the XCAP client.
#include <list>
#include <string>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"
#include "runtime/records/SsTypes.h"

// Base of the supplementary-service records; on its own the request without parameters.
class ZEL_EXPORT SSInfo : public ImsData {
 public:
  SSInfo();
  explicit SSInfo(int id);
  SSInfo(int id, std::string text);
  SSInfo(SSInfo& other);
  ~SSInfo() override;

  std::string mText;
};

// REQUEST_SS_GET_DIVINFO.
class ZEL_EXPORT SSGetDivInfo : public SSInfo {
 public:
  SSGetDivInfo();
  explicit SSGetDivInfo(int id);
  SSGetDivInfo(SSGetDivInfo& other);
  SSGetDivInfo(int id, int condition, SS_Media media, std::string text);
  ~SSGetDivInfo() override;

  int mCondition;
  SS_Media mMedia;
};

// REQUEST_SS_GET_ICBINFO, REQUEST_SS_GET_OCBINFO.
class ZEL_EXPORT SSGetBarrInfo : public SSInfo {
 public:
  SSGetBarrInfo();
  explicit SSGetBarrInfo(int id);
  SSGetBarrInfo(SSGetBarrInfo& other);
  SSGetBarrInfo(int id, int condition, SS_Media media, std::string text);
  ~SSGetBarrInfo() override;

  int mCondition;
  SS_Media mMedia;
};

// REQUEST_SS_SET_OIRINFO.
class ZEL_EXPORT SSSetOIRInfo : public SSInfo {
 public:
  SSSetOIRInfo();
  explicit SSSetOIRInfo(int id);
  SSSetOIRInfo(SSSetOIRInfo& other);
  SSSetOIRInfo(int id, bool activation, std::string text);
  ~SSSetOIRInfo() override;

  bool mActivation;
};

// REQUEST_SS_SET_CWINFO.
class ZEL_EXPORT SSSetCommWaitInfo : public SSInfo {
 public:
  SSSetCommWaitInfo();
  explicit SSSetCommWaitInfo(int id);
  SSSetCommWaitInfo(SSSetCommWaitInfo& other);
  SSSetCommWaitInfo(int id, bool activation, std::string text);
  ~SSSetCommWaitInfo() override;

  bool mActivation;
};

// REQUEST_SS_SET_DIVINFO.
class ZEL_EXPORT SSSetDivInfo : public SSInfo {
 public:
  SSSetDivInfo();
  explicit SSSetDivInfo(int id);
  SSSetDivInfo(SSSetDivInfo& other);
  // The arguments do not follow the member order: the timer comes third, the text ninth.
  SSSetDivInfo(int id, bool activation, int noReplyTimer, std::string str, int cfType,
               std::list<SS_FORWARD_TO> forwardTo, std::string const& target, SS_Media media,
               std::string text, bool deleteRule);
  ~SSSetDivInfo() override;

  bool mActivation;
  std::string mStr;
  int mCfType;
  std::list<SS_FORWARD_TO> mForwardTo;
  std::string mTarget;
  SS_Media mMedia;
  int mNoReplyTimer;
  bool mDeleteRule;
};

// REQUEST_SS_SET_ICBINFO, REQUEST_SS_SET_OCBINFO.
class ZEL_EXPORT SSSetBarrInfo : public SSInfo {
 public:
  SSSetBarrInfo();
  explicit SSSetBarrInfo(int id);
  SSSetBarrInfo(SSSetBarrInfo& other);
  SSSetBarrInfo(int id, bool activation, std::string str, int condition, SS_Media media,
                bool flag, std::string str2, std::string text);
  ~SSSetBarrInfo() override;

  bool mActivation;
  std::string mStr;
  int mCondition;
  SS_Media mMedia;
  bool mFlag;
  std::string mStr2;
};

// Answer of a forwarding get.
class ZEL_EXPORT ResponseSSDivInfo : public SSInfo {
 public:
  ResponseSSDivInfo();
  explicit ResponseSSDivInfo(int id);
  ResponseSSDivInfo(ResponseSSDivInfo& other);
  ResponseSSDivInfo(int id, bool active, int noReplyTimer, std::string const& str, int value,
                    std::list<bool> ruleActive, std::list<SS_FORWARD_TO> forwardTo,
                    std::list<std::string> ruleIds, std::list<SS_Media> ruleMedia, int result,
                    std::string resultText);
  ~ResponseSSDivInfo() override;

  bool mActive;
  int mNoReplyTimer;
  std::string mStr;
  int mValue;
  std::list<bool> mRuleActive;
  std::list<SS_FORWARD_TO> mForwardTo;
  std::list<std::string> mRuleIds;
  std::list<SS_Media> mRuleMedia;
  int mResult;
  std::string mResultText;
};

// Answer of a barring get.
class ZEL_EXPORT ResponseSSBarrInfo : public SSInfo {
 public:
  ResponseSSBarrInfo();
  explicit ResponseSSBarrInfo(int id);
  ResponseSSBarrInfo(ResponseSSBarrInfo& other);
  ResponseSSBarrInfo(int id, bool active, std::string const& str, int value,
                     std::list<bool> ruleActive, std::list<SS_Media> ruleMedia,
                     std::list<bool> ruleFlags, std::string str2, int result,
                     std::string resultText);
  ~ResponseSSBarrInfo() override;

  bool mActive;
  std::string mStr;
  int mValue;
  std::list<bool> mRuleActive;
  std::list<SS_Media> mRuleMedia;
  std::list<bool> mRuleFlags;
  std::string mStr2;
  int mResult;
  std::string mResultText;
};

// Answers of the identity-presentation, identity-restriction and call-waiting gets.
class ZEL_EXPORT ResponseSSOIPInfo : public SSInfo {
 public:
  ResponseSSOIPInfo();
  explicit ResponseSSOIPInfo(int id);
  ResponseSSOIPInfo(ResponseSSOIPInfo& other);
  ResponseSSOIPInfo(int id, bool active, int result, std::string resultText);
  ~ResponseSSOIPInfo() override;

  bool mActive;
  int mResult;
  std::string mResultText;
};

class ZEL_EXPORT ResponseSSOIRInfo : public SSInfo {
 public:
  ResponseSSOIRInfo();
  explicit ResponseSSOIRInfo(int id);
  ResponseSSOIRInfo(ResponseSSOIRInfo& other);
  ResponseSSOIRInfo(int id, bool active, int result, std::string resultText);
  ~ResponseSSOIRInfo() override;

  bool mActive;
  int mResult;
  std::string mResultText;
};

class ZEL_EXPORT ResponseSSCommWaitInfo : public SSInfo {
 public:
  ResponseSSCommWaitInfo();
  explicit ResponseSSCommWaitInfo(int id);
  ResponseSSCommWaitInfo(ResponseSSCommWaitInfo& other);
  ResponseSSCommWaitInfo(int id, bool active, int result, std::string resultText);
  ~ResponseSSCommWaitInfo() override;

  bool mActive;
  int mResult;
  std::string mResultText;
};

// Answer of the whole-document get.
class ZEL_EXPORT ResponseSSSimservDocInfo : public SSInfo {
 public:
  ResponseSSSimservDocInfo();
  explicit ResponseSSSimservDocInfo(int id);
  ResponseSSSimservDocInfo(ResponseSSSimservDocInfo& other);
  ResponseSSSimservDocInfo(int id, int result, std::string document);
  ~ResponseSSSimservDocInfo() override;

  int mResult;
  std::string mDocument;
};

// Notification 10019: the bootstrapping data from which the host derives the GBA key.
class ZEL_EXPORT SSGetGbaKey : public ImsData {
 public:
  SSGetGbaKey(int id, std::string& s1, std::string& s2, std::string& s3, std::string& s4,
              std::string& s5, std::string& s6, std::string& s7);
  ~SSGetGbaKey() override;

  std::string mStr1;
  std::string mStr2;
  std::string mStr3;
  std::string mStr4;
  std::string mStr5;
  std::string mStr6;
  std::string mStr7;
};

// REQUEST_SS_UPDATE_GBA_KEY.
class ZEL_EXPORT SSGbaKeyData : public ImsData {
 public:
  SSGbaKeyData(int id, std::string const& key);
  ~SSGbaKeyData() override;

  std::string mKey;
};

// REQUEST_SS_UPDATE_DNS.
class ZEL_EXPORT SSGetDns : public ImsData {
 public:
  SSGetDns(int id, std::list<std::string> dnsServers, std::string iface,
           std::list<std::string> list2, int netId);
  ~SSGetDns() override;

  std::list<std::string> mDnsServers;
  std::string mIface;
  std::list<std::string> mList2;
  int mNetId;
};

// REQUEST_SS_RESET_CONFIGURE: true also drops the XCAP session's GBA and document state.
class ZEL_EXPORT SSResetData : public ImsData {
 public:
  SSResetData(int id, bool reset);
  ~SSResetData() override;

  bool mReset;
};
