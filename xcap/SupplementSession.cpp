#include "xcap/SupplementSession.h"

#include <set>
#include <type_traits>

#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SsRecords.h"
#include "ua/ConfigManager.h"
#include "xcap/CommBarrInfo.h"
#include "xcap/CommDivInfo.h"
#include "xcap/HttpExchange.h"
#include "xcap/SSManager.h"

namespace {

constexpr const char* kRuleSelector = "/cp:ruleset/cp:rule%5B@id=%22";
constexpr const char* kRuleSelectorEscaped = "/cp%3Aruleset/cp%3Arule%5B@id=%22";
constexpr const char* kRuleSelectorEnd = "%22%5D";
constexpr const char* kNoReplyTimerId = "NoReplyTimer";

template <typename T>
bool Has(const std::list<T>& list, T value) {
  for (const T& item : list) {
    if (item == value) return true;
  }
  return false;
}

std::list<std::string> Split(const std::string& text, char separator) {
  std::list<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// One entry of an identity-list text: "<" identifier "," [identities joined by "$" ","]
// "True" or "False" ">".
struct IdentityEntry {
  std::string mRuleId;
  std::list<std::string> mIdentities;
  bool mActive = true;
};

std::list<IdentityEntry> ParseIdentityList(const std::string& text) {
  std::list<IdentityEntry> entries;
  size_t pos = 0;
  while (true) {
    size_t open = text.find('<', pos);
    if (open == std::string::npos) break;
    size_t close = text.find('>', open + 1);
    if (close == std::string::npos) break;
    std::string entry = text.substr(open + 1, close - open - 1);
    pos = close + 1;
    IdentityEntry parsed;
    size_t first = entry.find(',');
    if (first == std::string::npos) {
      parsed.mRuleId = entry;
    } else {
      size_t last = entry.rfind(',');
      parsed.mRuleId = entry.substr(0, first);
      // A rule without identities is listed as identifier and flag only.
      if (last != first) parsed.mIdentities = Split(entry.substr(first + 1, last - first - 1), '$');
      parsed.mActive = entry.substr(last + 1) != "False";
    }
    entries.push_back(parsed);
  }
  return entries;
}

// A rule the identity-list text speaks for: identities only, and listed in the text at all
// (rules named with "DBL" never are).
template <typename Rule>
bool IsIdentityRule(const Rule& rule) {
  if (rule.mKeepAsRead || !Has(rule.mConditions, SS_CONDITION_IDENTITY)) return false;
  if (rule.mRuleId.find("DBL") != std::string::npos) return false;
  for (SS_CONDITION c : rule.mConditions) {
    if (c != SS_CONDITION_IDENTITY && c != SS_CONDITION_MEDIA &&
        c != SS_CONDITION_RULE_DEACTIVATED) {
      return false;
    }
  }
  return true;
}

// Barring of listed identities: the identity rules become those of the text, in its order,
// after the anonymous rule of the medium. Rules of other conditions stay as they are, and an
// entry naming one of them leaves it alone: the text lists every rule, and rebuilding such a
// rule as an identity rule would turn barring of all calls into barring of nobody.
std::string RebuildIdentityRules(IncomingBarrInfo& doc, SSSetBarrInfo& set) {
  using Rule = IncomingBarrInfo::Rule;
  std::list<Rule>& rules = doc.GetRules();
  Rule* anonymous = doc.QueryRule(SS_CONDITION_ANONYMOUS, set.mMedia);
  std::list<Rule> rebuilt;
  if (anonymous) rebuilt.push_back(*anonymous);
  for (const Rule& rule : rules) {
    if (&rule != anonymous && !IsIdentityRule(rule)) rebuilt.push_back(rule);
  }
  std::set<std::string> keptIds;
  for (const Rule& rule : rebuilt) keptIds.insert(rule.mRuleId);
  std::string firstId;
  for (const IdentityEntry& entry : ParseIdentityList(set.mStr2)) {
    if (keptIds.count(entry.mRuleId)) continue;
    Rule fresh;
    fresh.mRuleId = entry.mRuleId;
    fresh.mMedia = set.mMedia;
    fresh.mAllow = set.mFlag;
    // The text carries neither medium nor allow: an identity rule the server holds keeps its own.
    for (const Rule& old : rules) {
      if (old.mRuleId == entry.mRuleId && IsIdentityRule(old)) {
        fresh.mMedia = old.mMedia;
        fresh.mAllow = old.mAllow;
        break;
      }
    }
    fresh.mConditions = {SS_CONDITION_IDENTITY};
    if (!entry.mActive) fresh.mConditions.push_back(SS_CONDITION_RULE_DEACTIVATED);
    if (fresh.mMedia != SS_MEDIA_NONE) fresh.mConditions.push_back(SS_CONDITION_MEDIA);
    fresh.mActive = entry.mActive ? 1 : 0;
    fresh.mIdentities = entry.mIdentities;
    if (firstId.empty()) firstId = fresh.mRuleId;
    keptIds.insert(fresh.mRuleId);
    rebuilt.push_back(fresh);
  }
  rules.swap(rebuilt);
  return set.mStr.empty() ? firstId : set.mStr;
}

template <typename Doc>
std::string IdentityListText(Doc& doc) {
  std::string text;
  for (const auto& rule : doc.GetRules()) {
    if (rule.mRuleId.find("DBL") != std::string::npos) continue;
    text += "<" + rule.mRuleId + ",";
    if (!rule.mIdentities.empty()) {
      bool first = true;
      for (const std::string& identity : rule.mIdentities) {
        if (!first) text += "$";
        text += identity;
        first = false;
      }
      text += ",";
    }
    text += Has(rule.mConditions, SS_CONDITION_RULE_DEACTIVATED) ? "False>" : "True>";
  }
  return text;
}

}  // namespace

SupplementSession::SupplementSession(SSManager* manager, ZelIms* root)
    : BaseSession(-1, manager, root),
      mRequest(nullptr),
      mEventType(0),
      mRequestKind(0),
      mIsGbaInUse(false),
      mRetrySimserv(false),
      mPrecondition(false),
      mFetchBeforeSet(false),
      mIsGbaU(false),
      mRetryIndex(0),
      mHasDivCache(false),
      mHasOcbCache(false),
      mHasIcbCache(false),
      mLastHttpSerial(0) {
  ResetInfo(mNafInfo, false);
  ResetInfo(mBsfInfo, false);
}

SupplementSession::~SupplementSession() {
  // The worker is joined before the members it reports to go away.
  mHttpExchange.reset();
}

GlobalConfig::XDM_Config SupplementSession::XdmConfig() const {
  ConfigManager* config = mRoot ? mRoot->GetConfigManager() : nullptr;
  return config ? config->GetXdmConfig() : GlobalConfig::XDM_Config();
}

SsConfig SupplementSession::SsSettings() const {
  ConfigManager* config = mRoot ? mRoot->GetConfigManager() : nullptr;
  return config ? config->GetSsConfig() : SsConfig();
}

int SupplementSession::AnswerId(SSInfo* record) const {
  if (mRequest) return mRequest->GetReqId();
  return record ? record->GetId() : -1;
}

bool SupplementSession::IsServiceActivationCustomizationRequired(
    const GlobalConfig::XDM_Config& xdm) {
  static const std::set<int>& kCodes = *new std::set<int>{7,  9,  32, 36, 37, 51,  54,  57,  58, 61,
                                       66, 67, 92, 93, 94, 105, 107, 112, 126};
  return kCodes.count(xdm.mMno) != 0;
}

std::string SupplementSession::EncodeSelectorValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    bool pchar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 (c != 0 && std::string("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) !=
                                std::string::npos);
    if (pchar) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

bool SupplementSession::IsSpecialType(int type) { return type == 5 || type == 6; }

SS_CONDITION SupplementSession::DoConvertToRuleId(int type) {
  switch (type) {
    case 2: return SS_CONDITION_BUSY;
    case 3: return SS_CONDITION_NO_ANSWER;
    case 4: return SS_CONDITION_NOT_REACHABLE;
    case 8: return SS_CONDITION_NO_REPLY_TIMER;
    case 9: return SS_CONDITION_NOT_REGISTERED;
    default: return SS_CONDITION_NONE;
  }
}

std::list<SS_CONDITION> SupplementSession::DoConvertToCfCondition(int type) {
  int op = XdmConfig().mMno;
  bool notRegistered = op == 1 || op == 2 || op == 73 || op == 34;
  std::list<SS_CONDITION> out;
  switch (type) {
    case 1: out = {SS_CONDITION_NONE}; break;
    case 2: out = {SS_CONDITION_BUSY}; break;
    case 3: out = {SS_CONDITION_NO_ANSWER}; break;
    case 4: out = {SS_CONDITION_NOT_REACHABLE}; break;
    case 5:
      out = {SS_CONDITION_NONE, SS_CONDITION_BUSY, SS_CONDITION_NO_ANSWER,
             SS_CONDITION_NOT_REACHABLE};
      if (notRegistered) out.push_back(SS_CONDITION_NOT_REGISTERED);
      break;
    case 6:
      out = {SS_CONDITION_BUSY, SS_CONDITION_NO_ANSWER, SS_CONDITION_NOT_REACHABLE};
      if (notRegistered) out.push_back(SS_CONDITION_NOT_REGISTERED);
      break;
    case 8: out = {SS_CONDITION_NO_REPLY_TIMER}; break;
    case 9: out = {SS_CONDITION_NOT_REGISTERED}; break;
    default: break;
  }
  return out;
}

SS_CONDITION SupplementSession::DoConvertToCbCondition(int type) {
  switch (type) {
    case 2: return SS_CONDITION_INTERNATIONAL;
    case 3: return SS_CONDITION_INTERNATIONAL_EXHC;
    case 5: return SS_CONDITION_ROAMING;
    case 10: return SS_CONDITION_ANONYMOUS;
    case 11: return SS_CONDITION_IDENTITY;
    default: return SS_CONDITION_NONE;
  }
}

std::list<SS_Media> SupplementSession::DoConvertToMedia(SS_Media media, int type) {
  if (media != SS_MEDIA_NONE) return {media};
  int op = XdmConfig().mMno;
  if (op == 54) {
    if (IsSpecialType(type)) return {SS_MEDIA_AUDIO, SS_MEDIA_VIDEO};
    return {SS_MEDIA_NONE};
  }
  if (op == 9) return {SS_MEDIA_AUDIO};
  return {SS_MEDIA_NONE};
}

std::string SupplementSession::GetRuleId(SS_CONDITION condition, SS_Media media) {
  SsConfig ss = SsSettings();
  int op = XdmConfig().mMno;
  std::string id;
  switch (condition) {
    case SS_CONDITION_BUSY: id = ss.mCFB; break;
    case SS_CONDITION_NO_ANSWER: id = ss.mCFNRy; break;
    case SS_CONDITION_NOT_REACHABLE: id = ss.mCFNRc; break;
    case SS_CONDITION_NO_REPLY_TIMER: id = ss.mCFNoReplyTimer; break;
    case SS_CONDITION_NOT_REGISTERED: id = ss.mCFNL; break;
    case SS_CONDITION_NONE: id = ss.mCFU; break;
    default: break;
  }
  if (op == 9 || op == 12 || op == 58 || condition == SS_CONDITION_NO_REPLY_TIMER ||
      ss.mSsInt1 == 255) {
    return id;
  }
  if (op == 120) {
    if (media == SS_MEDIA_VIDEO) id += "-video";
  } else if (media == SS_MEDIA_VIDEO) {
    id += "_video";
  } else if (media == SS_MEDIA_AUDIO) {
    id += "_audio";
  }
  return id;
}

std::string SupplementSession::GetDefaultCBRuleId(SS_CONDITION condition, bool outgoing) {
  SsConfig ss = SsSettings();
  if (outgoing) {
    switch (condition) {
      case SS_CONDITION_NONE: return ss.mBAOC;
      case SS_CONDITION_INTERNATIONAL_EXHC: return ss.mBOICexHC;
      case SS_CONDITION_INTERNATIONAL: return ss.mBOIC;
      default: return "";
    }
  }
  switch (condition) {
    case SS_CONDITION_NONE: return ss.mBAIC;
    case SS_CONDITION_ANONYMOUS: return ss.mACR;
    case SS_CONDITION_ROAMING: return ss.mBICROAM;
    default: return "";
  }
}

namespace {

template <typename Doc>
std::unique_ptr<SSInfo> ExtractBarrInfo(SupplementSession& session, ZelIms* root,
                                        std::string& body, SSInfo* record, int id,
                                        bool incoming) {
  auto* get = dynamic_cast<SSGetBarrInfo*>(record);
  if (!get) return nullptr;
  Doc doc(body);
  doc.InitElement(root);
  SS_CONDITION condition = session.DoConvertToCbCondition(get->mCondition);
  std::list<bool> actives;
  std::list<SS_Media> media;
  std::list<bool> allows;
  std::string ruleId;
  auto take = [&](typename Doc::Rule* rule, SS_Media medium) {
    actives.push_back(rule->mActive != 0);
    media.push_back(medium);
    allows.push_back(rule->mAllow);
    ruleId = rule->mRuleId;
  };
  if (auto* rule = doc.QueryRule(condition, get->mMedia)) {
    take(rule, get->mMedia);
  } else if (get->mMedia == SS_MEDIA_NONE) {
    for (SS_Media medium : {SS_MEDIA_AUDIO, SS_MEDIA_VIDEO}) {
      if (auto* found = doc.QueryRule(condition, medium)) take(found, medium);
    }
  }
  if (actives.empty()) {
    actives.push_back(false);
    media.push_back(get->mMedia);
    allows.push_back(false);
  }
  std::string identities = incoming ? IdentityListText(doc) : "";
  return std::make_unique<ResponseSSBarrInfo>(id, doc.IsActive(), ruleId, get->mCondition,
                                              actives, media, allows, identities,
                                              doc.GetResult(), doc.GetErrorPhrase());
}

}  // namespace

std::unique_ptr<SSInfo> SupplementSession::ExtractSSInfo(std::string& body, SSInfo* record) {
  int id = AnswerId(record);
  switch (mEventType) {
    case SSManager::EVENT_GET_CALL_DIVERT_INFO: {
      auto* get = dynamic_cast<SSGetDivInfo*>(record);
      if (!get) return nullptr;
      CommDivInfo doc(body);
      doc.InitElement(mRoot);
      int type = get->mCondition;
      std::list<bool> actives;
      std::list<SS_FORWARD_TO> actions;
      std::list<std::string> targets;
      std::list<SS_Media> media;
      std::string ruleId;
      auto lookup = [&](SS_Media medium) {
        if (!IsSpecialType(type)) return doc.QueryRule(DoConvertToRuleId(type), medium);
        std::list<SS_CONDITION> all = {SS_CONDITION_BUSY, SS_CONDITION_NO_ANSWER,
                                       SS_CONDITION_NOT_REACHABLE};
        if (type == 5) all.push_back(SS_CONDITION_NONE);
        return doc.QueryRule(all, medium);
      };
      auto take = [&](CommDivInfo::Rule* rule, SS_Media medium) {
        actives.push_back(rule->mActive != 0);
        targets.push_back(rule->mTarget);
        media.push_back(medium);
        actions = rule->mActions;
        ruleId = rule->mRuleId;
      };
      if (CommDivInfo::Rule* rule = lookup(get->mMedia)) {
        take(rule, get->mMedia);
      } else if (get->mMedia == SS_MEDIA_NONE && SsSettings().mSsInt1 != 255) {
        for (SS_Media medium : {SS_MEDIA_AUDIO, SS_MEDIA_VIDEO}) {
          if (CommDivInfo::Rule* found = lookup(medium)) take(found, medium);
        }
      }
      if (actives.empty()) {
        actives.push_back(false);
        targets.push_back("");
        media.push_back(get->mMedia);
      }
      return std::make_unique<ResponseSSDivInfo>(id, doc.IsActive(), doc.GetNoReplyTimer(), ruleId,
                                                 type, actives, actions, targets, media,
                                                 doc.GetResult(), doc.GetErrorPhrase());
    }
    case SSManager::EVENT_GET_IN_CALL_BAR_INFO:
      return ExtractBarrInfo<IncomingBarrInfo>(*this, mRoot, body, record, id, true);
    case SSManager::EVENT_GET_OUT_CALL_BAR_INFO:
      return ExtractBarrInfo<OutgoingBarrInfo>(*this, mRoot, body, record, id, false);
    case SSManager::EVENT_GET_ORIG_ID_PRE_INFO: {
      IPInfo<IDENTITY_ORIGINATING> doc(body);
      doc.InitElement(mRoot);
      return std::make_unique<ResponseSSOIPInfo>(id, doc.IsActive(), doc.GetResult(),
                                                 doc.GetErrorPhrase());
    }
    case SSManager::EVENT_GET_TERM_ID_PRE_INFO: {
      IPInfo<IDENTITY_TERMINATING> doc(body);
      doc.InitElement(mRoot);
      return std::make_unique<ResponseSSOIPInfo>(id, doc.IsActive(), doc.GetResult(),
                                                 doc.GetErrorPhrase());
    }
    case SSManager::EVENT_GET_ORIG_ID_REST_INFO: {
      IRInfo<IDENTITY_ORIGINATING> doc(body);
      doc.InitElement(mRoot);
      return std::make_unique<ResponseSSOIRInfo>(id, doc.IsActive(), doc.GetResult(),
                                                 doc.GetErrorPhrase());
    }
    case SSManager::EVENT_GET_TERM_ID_REST_INFO: {
      IRInfo<IDENTITY_TERMINATING> doc(body);
      doc.InitElement(mRoot);
      return std::make_unique<ResponseSSOIRInfo>(id, doc.IsActive(), doc.GetResult(),
                                                 doc.GetErrorPhrase());
    }
    case SSManager::EVENT_GET_CALL_WAIT_INFO: {
      CommWaitInfo doc(body);
      doc.InitElement(mRoot);
      return std::make_unique<ResponseSSCommWaitInfo>(id, doc.IsActive(), doc.GetResult(),
                                                      doc.GetErrorPhrase());
    }
    case SSManager::EVENT_GET_SIMSERV_DOC_INFO:
      return std::make_unique<ResponseSSSimservDocInfo>(id);
    default:
      return nullptr;
  }
}

int SupplementSession::UpdateSetCallDivertInfo(std::string* body, SSInfo* record) {
  auto* set = dynamic_cast<SSSetDivInfo*>(record);
  if (!body || !set) return -1;
  CommDivInfo doc(*body);
  doc.InitElement(mRoot);
  int op = XdmConfig().mMno;
  SsConfig ss = SsSettings();
  int type = set->mCfType;
  std::list<SS_CONDITION> conditions = DoConvertToCfCondition(type);
  std::list<SS_Media> medias = DoConvertToMedia(set->mMedia, type);
  IMS_LOG(2, "%s: target = %s , activation = %d , deleteRule = %d , CfType = %d", METHOD_NAME,
          ImsLogChecker(set->mTarget).c_str(), set->mActivation, set->mDeleteRule, type);

  bool whole = IsSpecialType(type) || !ss.mSsFlag3;
  if (whole && !doc.HasServiceElement()) {
    IMS_LOG(1, "%s: no diversion document read; the whole element is not sent", METHOD_NAME);
    return -1;
  }

  std::string identifier;
  for (SS_CONDITION condition : conditions) {
    for (SS_Media media : medias) {
      if (condition == SS_CONDITION_NO_REPLY_TIMER) {
        // The timer is the document's own: no rule is made for it (a rule without
        // conditions would forward every call).
        identifier = GetRuleId(condition, media);
      } else if (CommDivInfo::Rule* rule = doc.QueryRule(condition, media)) {
        if (rule->mRuleId.empty()) rule->mRuleId = GetRuleId(condition, media);
        IMS_LOG(2, "%s: modify cache ruleid %s", METHOD_NAME, rule->mRuleId.c_str());
        bool emptyTarget = false;
        if (set->mActivation) {
          if (!set->mTarget.empty()) {
            rule->mTarget = set->mTarget;
          } else {
            emptyTarget = true;
          }
        }
        if (op != 105) rule->mMedia = media;
        rule->mConditions.clear();
        if (!set->mActivation) rule->mConditions.push_back(SS_CONDITION_RULE_DEACTIVATED);
        rule->mConditions.push_back(condition);
        bool mediaCondition;
        if (media == SS_MEDIA_NONE) {
          mediaCondition = op == 105 && rule->mMedia == SS_MEDIA_AUDIO;
        } else if (op == 120) {
          mediaCondition = media == SS_MEDIA_VIDEO;
        } else if (op == 12) {
          mediaCondition = condition != SS_CONDITION_NONE;
        } else {
          mediaCondition = true;
        }
        if (mediaCondition) rule->mConditions.push_back(SS_CONDITION_MEDIA);
        rule->mEraseTarget = set->mDeleteRule;
        if (set->mDeleteRule) rule->mTarget.clear();
        if (op != 14 && (!emptyTarget || op == 1)) rule->mActions = set->mForwardTo;
        if (!rule->mTarget.empty() && !emptyTarget && !Has(rule->mActions, SS_FORWARD_TARGET)) {
          rule->mActions.push_back(SS_FORWARD_TARGET);
        }
        identifier = rule->mRuleId;
      } else {
        CommDivInfo::Rule fresh;
        fresh.mRuleId = GetRuleId(condition, media);
        IMS_LOG(2, "%s: make default ruleid %s", METHOD_NAME, fresh.mRuleId.c_str());
        fresh.mMedia = media;
        fresh.mActive = set->mActivation ? 1 : 0;
        fresh.mTarget = set->mTarget;
        fresh.mActions = set->mForwardTo;
        fresh.mEraseTarget = set->mDeleteRule;
        fresh.mActionValue = "false";
        if (!set->mActivation) fresh.mConditions.push_back(SS_CONDITION_RULE_DEACTIVATED);
        fresh.mConditions.push_back(condition);
        if (media != SS_MEDIA_NONE && !(op == 12 && condition == SS_CONDITION_NONE) &&
            !(op == 120 && media != SS_MEDIA_VIDEO)) {
          fresh.mConditions.push_back(SS_CONDITION_MEDIA);
        }
        if (!fresh.mTarget.empty() && !Has(fresh.mActions, SS_FORWARD_TARGET)) {
          fresh.mActions.push_back(SS_FORWARD_TARGET);
          if (op == 14) {
            fresh.mActions.push_back(SS_FORWARD_NOTIFY_CALLER);
            if (condition == SS_CONDITION_BUSY || condition == SS_CONDITION_NO_ANSWER) {
              fresh.mActions.push_back(SS_FORWARD_NOTIFY_SERVED_USER);
              fresh.mActions.push_back(SS_FORWARD_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL);
            }
          }
        }
        identifier = fresh.mRuleId;
        doc.GetRules().push_front(fresh);
      }
      if (identifier == kNoReplyTimerId) {
        mNodeSuffix = "/NoReplyTimer";
      } else if (!IsSpecialType(type)) {
        mNodeSuffix = std::string(op == 34 ? kRuleSelectorEscaped : kRuleSelector) +
                      EncodeSelectorValue(identifier) + kRuleSelectorEnd;
      }
    }
  }

  if (type == 6 && op != 32) doc.RemoveCondition(SS_CONDITION_NONE, set->mMedia);
  if (!IsSpecialType(type)) {
    doc.SetActive(true);
  } else {
    doc.SetActive(IsServiceActivationCustomizationRequired(XdmConfig()) || set->mActivation);
  }
  if (set->mNoReplyTimer >= 1) doc.SetNoReplyTimer(set->mNoReplyTimer);

  std::string out;
  if (whole) {
    doc.GetXmlString(out);
  } else if (identifier == kNoReplyTimerId) {
    doc.GetXmlStringforNoReplyTimer(out);
  } else {
    if (!doc.FindById(identifier)) {
      // Only a rule the document holds is sent on its own, never an empty one.
      IMS_LOG(1, "%s: no rule %s to send", METHOD_NAME, identifier.c_str());
      return -1;
    }
    if (op == 35) {
      if (set->mActivation) {
        doc.GetXmlStringforSingle(out, identifier);
      } else {
        doc.GetXmlStringforSingleDeactivation(out, identifier);
      }
    } else if (op == 81 || op == 61) {
      doc.GetXmlStringforSingleSingtel(out, identifier);
    } else {
      doc.GetXmlStringforSingle(out, identifier);
    }
  }
  if (out.empty()) return -1;
  *body = out;
  return 0;
}

namespace {

template <typename Doc>
int UpdateSetBarring(SupplementSession& session, ZelIms* root, int op, const SsConfig& ss,
                     std::string* body, SSSetBarrInfo& set, bool outgoing) {
  using Rule = typename Doc::Rule;
  Doc doc(*body);
  doc.InitElement(root);
  SS_CONDITION condition = session.DoConvertToCbCondition(set.mCondition);
  bool whole = op != 35 && !ss.mSsFlag4;
  if (whole && !doc.HasServiceElement()) {
    IMS_LOG(1, "%s: no barring document read; the whole element is not sent", "UpdateSetBarring");
    return -1;
  }

  std::string identifier;
  if constexpr (std::is_same<Doc, IncomingBarrInfo>::value) {
    if (condition == SS_CONDITION_IDENTITY) identifier = RebuildIdentityRules(doc, set);
  }
  if (!(condition == SS_CONDITION_IDENTITY && !outgoing)) {
    std::list<SS_CONDITION> conditions;
    if (!set.mActivation) conditions.push_back(SS_CONDITION_RULE_DEACTIVATED);
    conditions.push_back(condition);
    if (set.mMedia != SS_MEDIA_NONE) conditions.push_back(SS_CONDITION_MEDIA);
    if (Rule* rule = doc.QueryRule(condition, set.mMedia)) {
      if (!set.mStr.empty()) rule->mRuleId = set.mStr;
      rule->mMedia = set.mMedia;
      rule->mConditions = conditions;
      rule->mAllow = set.mFlag;
      identifier = rule->mRuleId;
    } else {
      identifier = set.mStr;
      if (identifier.empty()) identifier = session.GetDefaultCBRuleId(condition, outgoing);
      for (int n = 0; identifier.empty(); ++n) {
        std::string candidate = (outgoing ? "OCB" : "ICB") + std::to_string(n);
        bool used = false;
        for (const Rule& rule : doc.GetRules()) used = used || rule.mRuleId == candidate;
        if (!used) identifier = candidate;
      }
      Rule fresh;
      fresh.mRuleId = identifier;
      fresh.mMedia = set.mMedia;
      fresh.mActive = set.mActivation ? 1 : 0;
      fresh.mConditions = conditions;
      fresh.mAllow = set.mFlag;
      doc.GetRules().push_back(fresh);
    }
  }
  session.mNodeSuffix = std::string(kRuleSelector) +
                        SupplementSession::EncodeSelectorValue(identifier) + kRuleSelectorEnd;
  doc.SetActive(true);

  std::string out;
  if (whole) {
    doc.GetXmlString(out);
  } else {
    if (!doc.FindById(identifier)) {
      IMS_LOG(1, "%s: no rule %s to send", "UpdateSetBarring", identifier.c_str());
      return -1;
    }
    if (op == 35) {
      doc.GetXmlStringforSingleDeactivation(out, identifier);
    } else {
      doc.GetXmlStringforSingle(out, identifier);
    }
  }
  if (out.empty()) return -1;
  *body = out;
  return 0;
}

}  // namespace

int SupplementSession::UpdateSetCallBarInfo(std::string* body, SSInfo* record, bool outgoing) {
  auto* set = dynamic_cast<SSSetBarrInfo*>(record);
  if (!body || !set) return -1;
  int op = XdmConfig().mMno;
  SsConfig ss = SsSettings();
  if (outgoing) return UpdateSetBarring<OutgoingBarrInfo>(*this, mRoot, op, ss, body, *set, true);
  return UpdateSetBarring<IncomingBarrInfo>(*this, mRoot, op, ss, body, *set, false);
}

int SupplementSession::UpdateSetInCallBarInfo(std::string* body, SSInfo* record) {
  return UpdateSetCallBarInfo(body, record, false);
}

int SupplementSession::UpdateSetOutCallBarInfo(std::string* body, SSInfo* record) {
  return UpdateSetCallBarInfo(body, record, true);
}

std::unique_ptr<SSInfo> SupplementSession::MakeGetError(int status, SSInfo* record, int event) {
  int id = AnswerId(record);
  std::string text = std::to_string(status);
  switch (event) {
    case SSManager::EVENT_GET_CALL_DIVERT_INFO: {
      auto* get = dynamic_cast<SSGetDivInfo*>(record);
      int type = get ? get->mCondition : 0;
      SS_Media media = get ? get->mMedia : SS_MEDIA_NONE;
      return std::make_unique<ResponseSSDivInfo>(
          id, false, 0, "", type, std::list<bool>{false},
          std::list<SS_FORWARD_TO>{SS_FORWARD_TARGET}, std::list<std::string>{""},
          std::list<SS_Media>{media}, status, text);
    }
    case SSManager::EVENT_GET_IN_CALL_BAR_INFO:
    case SSManager::EVENT_GET_OUT_CALL_BAR_INFO: {
      auto* get = dynamic_cast<SSGetBarrInfo*>(record);
      int type = get ? get->mCondition : 0;
      SS_Media media = get ? get->mMedia : SS_MEDIA_NONE;
      return std::make_unique<ResponseSSBarrInfo>(id, false, "", type, std::list<bool>{false},
                                                  std::list<SS_Media>{media},
                                                  std::list<bool>{false}, "", status, text);
    }
    case SSManager::EVENT_GET_ORIG_ID_PRE_INFO:
    case SSManager::EVENT_GET_TERM_ID_PRE_INFO:
      return std::make_unique<ResponseSSOIPInfo>(id, false, status, text);
    case SSManager::EVENT_GET_ORIG_ID_REST_INFO:
    case SSManager::EVENT_GET_TERM_ID_REST_INFO:
      return std::make_unique<ResponseSSOIRInfo>(id, false, status, text);
    case SSManager::EVENT_GET_CALL_WAIT_INFO:
      return std::make_unique<ResponseSSCommWaitInfo>(id, false, status, text);
    case SSManager::EVENT_GET_SIMSERV_DOC_INFO:
      return std::make_unique<ResponseSSSimservDocInfo>(id, status, text);
    default:
      return nullptr;
  }
}

std::unique_ptr<GeneralRespData> SupplementSession::MakeSetError(std::string& body, int status) {
  std::unique_ptr<SSDataBase> doc;
  switch (mEventType) {
    case SSManager::EVENT_SET_CALL_DIVERT_INFO: doc = std::make_unique<CommDivInfo>(body); break;
    case SSManager::EVENT_SET_IN_CALL_BAR_INFO:
      doc = std::make_unique<IncomingBarrInfo>(body);
      break;
    case SSManager::EVENT_SET_OUT_CALL_BAR_INFO:
      doc = std::make_unique<OutgoingBarrInfo>(body);
      break;
    case SSManager::EVENT_SET_CALL_WAIT_INFO: doc = std::make_unique<CommWaitInfo>(body); break;
    default: return nullptr;
  }
  doc->InitElement(mRoot);
  int id = mRequest ? mRequest->GetReqId() : -1;
  return std::make_unique<GeneralRespData>(id, 0, GeneralRespData::FAILURE,
                                           GeneralRespData::REASON_REQUEST_FAILED,
                                           doc->GetErrorPhrase(), status);
}
