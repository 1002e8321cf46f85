#include "runtime/records/SsRecords.h"

#include <utility>

namespace {
constexpr int kResultOk = 200;
}

SSInfo::SSInfo() : ImsData(-1) {}

SSInfo::SSInfo(int id) : ImsData(id) {}

SSInfo::SSInfo(int id, std::string text) : ImsData(id), mText(std::move(text)) {}

SSInfo::SSInfo(SSInfo& other) : ImsData(other), mText(other.mText) {}

SSInfo::~SSInfo() = default;

SSGetDivInfo::SSGetDivInfo() : SSGetDivInfo(-1) {}

SSGetDivInfo::SSGetDivInfo(int id) : SSInfo(id), mCondition(0), mMedia(SS_MEDIA_NONE) {}

SSGetDivInfo::SSGetDivInfo(SSGetDivInfo& other)
    : SSInfo(other), mCondition(other.mCondition), mMedia(other.mMedia) {}

SSGetDivInfo::SSGetDivInfo(int id, int condition, SS_Media media, std::string text)
    : SSInfo(id, std::move(text)), mCondition(condition), mMedia(media) {}

SSGetDivInfo::~SSGetDivInfo() = default;

SSGetBarrInfo::SSGetBarrInfo() : SSGetBarrInfo(-1) {}

SSGetBarrInfo::SSGetBarrInfo(int id) : SSInfo(id), mCondition(0), mMedia(SS_MEDIA_NONE) {}

SSGetBarrInfo::SSGetBarrInfo(SSGetBarrInfo& other)
    : SSInfo(other), mCondition(other.mCondition), mMedia(other.mMedia) {}

SSGetBarrInfo::SSGetBarrInfo(int id, int condition, SS_Media media, std::string text)
    : SSInfo(id, std::move(text)), mCondition(condition), mMedia(media) {}

SSGetBarrInfo::~SSGetBarrInfo() = default;

SSSetOIRInfo::SSSetOIRInfo() : SSSetOIRInfo(-1) {}

SSSetOIRInfo::SSSetOIRInfo(int id) : SSInfo(id), mActivation(false) {}

SSSetOIRInfo::SSSetOIRInfo(SSSetOIRInfo& other)
    : SSInfo(other), mActivation(other.mActivation) {}

SSSetOIRInfo::SSSetOIRInfo(int id, bool activation, std::string text)
    : SSInfo(id, std::move(text)), mActivation(activation) {}

SSSetOIRInfo::~SSSetOIRInfo() = default;

SSSetCommWaitInfo::SSSetCommWaitInfo() : SSSetCommWaitInfo(-1) {}

SSSetCommWaitInfo::SSSetCommWaitInfo(int id) : SSInfo(id), mActivation(false) {}

SSSetCommWaitInfo::SSSetCommWaitInfo(SSSetCommWaitInfo& other)
    : SSInfo(other), mActivation(other.mActivation) {}

SSSetCommWaitInfo::SSSetCommWaitInfo(int id, bool activation, std::string text)
    : SSInfo(id, std::move(text)), mActivation(activation) {}

SSSetCommWaitInfo::~SSSetCommWaitInfo() = default;

SSSetDivInfo::SSSetDivInfo() : SSSetDivInfo(-1) {}

SSSetDivInfo::SSSetDivInfo(int id)
    : SSInfo(id),
      mActivation(false),
      mCfType(0),
      mMedia(SS_MEDIA_NONE),
      mNoReplyTimer(0),
      mDeleteRule(false) {}

SSSetDivInfo::SSSetDivInfo(SSSetDivInfo& other)
    : SSInfo(other),
      mActivation(other.mActivation),
      mStr(other.mStr),
      mCfType(other.mCfType),
      mForwardTo(other.mForwardTo),
      mTarget(other.mTarget),
      mMedia(other.mMedia),
      mNoReplyTimer(other.mNoReplyTimer),
      mDeleteRule(other.mDeleteRule) {}

SSSetDivInfo::SSSetDivInfo(int id, bool activation, int noReplyTimer, std::string str,
                           int cfType, std::list<SS_FORWARD_TO> forwardTo,
                           std::string const& target, SS_Media media, std::string text,
                           bool deleteRule)
    : SSInfo(id, std::move(text)),
      mActivation(activation),
      mStr(std::move(str)),
      mCfType(cfType),
      mForwardTo(std::move(forwardTo)),
      mTarget(target),
      mMedia(media),
      mNoReplyTimer(noReplyTimer),
      mDeleteRule(deleteRule) {}

SSSetDivInfo::~SSSetDivInfo() = default;

SSSetBarrInfo::SSSetBarrInfo() : SSSetBarrInfo(-1) {}

SSSetBarrInfo::SSSetBarrInfo(int id)
    : SSInfo(id), mActivation(false), mCondition(0), mMedia(SS_MEDIA_NONE), mFlag(false) {}

SSSetBarrInfo::SSSetBarrInfo(SSSetBarrInfo& other)
    : SSInfo(other),
      mActivation(other.mActivation),
      mStr(other.mStr),
      mCondition(other.mCondition),
      mMedia(other.mMedia),
      mFlag(other.mFlag),
      mStr2(other.mStr2) {}

SSSetBarrInfo::SSSetBarrInfo(int id, bool activation, std::string str, int condition,
                             SS_Media media, bool flag, std::string str2, std::string text)
    : SSInfo(id, std::move(text)),
      mActivation(activation),
      mStr(std::move(str)),
      mCondition(condition),
      mMedia(media),
      mFlag(flag),
      mStr2(std::move(str2)) {}

SSSetBarrInfo::~SSSetBarrInfo() = default;

ResponseSSDivInfo::ResponseSSDivInfo() : ResponseSSDivInfo(-1) {}

ResponseSSDivInfo::ResponseSSDivInfo(int id)
    : SSInfo(id), mActive(false), mNoReplyTimer(0), mValue(0), mResult(kResultOk) {}

ResponseSSDivInfo::ResponseSSDivInfo(ResponseSSDivInfo& other)
    : SSInfo(other),
      mActive(other.mActive),
      mNoReplyTimer(other.mNoReplyTimer),
      mStr(other.mStr),
      mValue(other.mValue),
      mRuleActive(other.mRuleActive),
      mForwardTo(other.mForwardTo),
      mRuleIds(other.mRuleIds),
      mRuleMedia(other.mRuleMedia),
      mResult(other.mResult),
      mResultText(other.mResultText) {}

ResponseSSDivInfo::ResponseSSDivInfo(int id, bool active, int noReplyTimer,
                                     std::string const& str, int value,
                                     std::list<bool> ruleActive,
                                     std::list<SS_FORWARD_TO> forwardTo,
                                     std::list<std::string> ruleIds,
                                     std::list<SS_Media> ruleMedia, int result,
                                     std::string resultText)
    : SSInfo(id),
      mActive(active),
      mNoReplyTimer(noReplyTimer),
      mStr(str),
      mValue(value),
      mRuleActive(std::move(ruleActive)),
      mForwardTo(std::move(forwardTo)),
      mRuleIds(std::move(ruleIds)),
      mRuleMedia(std::move(ruleMedia)),
      mResult(result),
      mResultText(std::move(resultText)) {}

ResponseSSDivInfo::~ResponseSSDivInfo() = default;

ResponseSSBarrInfo::ResponseSSBarrInfo() : ResponseSSBarrInfo(-1) {}

ResponseSSBarrInfo::ResponseSSBarrInfo(int id)
    : SSInfo(id), mActive(false), mValue(0), mResult(kResultOk) {}

ResponseSSBarrInfo::ResponseSSBarrInfo(ResponseSSBarrInfo& other)
    : SSInfo(other),
      mActive(other.mActive),
      mStr(other.mStr),
      mValue(other.mValue),
      mRuleActive(other.mRuleActive),
      mRuleMedia(other.mRuleMedia),
      mRuleFlags(other.mRuleFlags),
      mStr2(other.mStr2),
      mResult(other.mResult),
      mResultText(other.mResultText) {}

ResponseSSBarrInfo::ResponseSSBarrInfo(int id, bool active, std::string const& str, int value,
                                       std::list<bool> ruleActive,
                                       std::list<SS_Media> ruleMedia, std::list<bool> ruleFlags,
                                       std::string str2, int result, std::string resultText)
    : SSInfo(id),
      mActive(active),
      mStr(str),
      mValue(value),
      mRuleActive(std::move(ruleActive)),
      mRuleMedia(std::move(ruleMedia)),
      mRuleFlags(std::move(ruleFlags)),
      mStr2(std::move(str2)),
      mResult(result),
      mResultText(std::move(resultText)) {}

ResponseSSBarrInfo::~ResponseSSBarrInfo() = default;

#define ZEL_SS_ACTIVE_RESPONSE(Class)                                                     \
  Class::Class() : Class(-1) {}                                                           \
  Class::Class(int id) : SSInfo(id), mActive(false), mResult(kResultOk) {}                \
  Class::Class(Class& other)                                                              \
      : SSInfo(other),                                                                    \
        mActive(other.mActive),                                                           \
        mResult(other.mResult),                                                           \
        mResultText(other.mResultText) {}                                                 \
  Class::Class(int id, bool active, int result, std::string resultText)                   \
      : SSInfo(id), mActive(active), mResult(result), mResultText(std::move(resultText)) {} \
  Class::~Class() = default;

ZEL_SS_ACTIVE_RESPONSE(ResponseSSOIPInfo)
ZEL_SS_ACTIVE_RESPONSE(ResponseSSOIRInfo)
ZEL_SS_ACTIVE_RESPONSE(ResponseSSCommWaitInfo)

#undef ZEL_SS_ACTIVE_RESPONSE

ResponseSSSimservDocInfo::ResponseSSSimservDocInfo() : ResponseSSSimservDocInfo(-1) {}

ResponseSSSimservDocInfo::ResponseSSSimservDocInfo(int id) : SSInfo(id), mResult(kResultOk) {}

ResponseSSSimservDocInfo::ResponseSSSimservDocInfo(ResponseSSSimservDocInfo& other)
    : SSInfo(other), mResult(other.mResult), mDocument(other.mDocument) {}

ResponseSSSimservDocInfo::ResponseSSSimservDocInfo(int id, int result, std::string document)
    : SSInfo(id), mResult(result), mDocument(std::move(document)) {}

ResponseSSSimservDocInfo::~ResponseSSSimservDocInfo() = default;

SSGetGbaKey::SSGetGbaKey(int id, std::string& s1, std::string& s2, std::string& s3,
                         std::string& s4, std::string& s5, std::string& s6, std::string& s7)
    : ImsData(id),
      mStr1(s1),
      mStr2(s2),
      mStr3(s3),
      mStr4(s4),
      mStr5(s5),
      mStr6(s6),
      mStr7(s7) {}

SSGetGbaKey::~SSGetGbaKey() = default;

SSGbaKeyData::SSGbaKeyData(int id, std::string const& key) : ImsData(id), mKey(key) {}

SSGbaKeyData::~SSGbaKeyData() = default;

SSGetDns::SSGetDns(int id, std::list<std::string> dnsServers, std::string iface,
                   std::list<std::string> list2, int netId)
    : ImsData(id),
      mDnsServers(std::move(dnsServers)),
      mIface(std::move(iface)),
      mList2(std::move(list2)),
      mNetId(netId) {}

SSGetDns::~SSGetDns() = default;

SSResetData::SSResetData(int id, bool reset) : ImsData(id), mReset(reset) {}

SSResetData::~SSResetData() = default;
