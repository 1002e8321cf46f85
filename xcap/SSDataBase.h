#pragma once
// The simservs documents of the XCAP server: one object per body read or written. The object
// parses the body, keeps the service's settings in plain structures and writes the element
// text to send.
#include <functional>
#include <list>
#include <map>
#include <string>

#include "runtime/records/SsTypes.h"
#include "ua/GlobalConfig.h"

struct _xmlDoc;
struct _xmlNode;
class ZelIms;

// A rule condition. 17 and 19 have no element: 17 matches a rule whatever its media, 19 stands
// for "no condition".
enum SS_CONDITION {
  SS_CONDITION_BUSY = 0,
  SS_CONDITION_PRESENCE_STATUS = 2,
  SS_CONDITION_IDENTITY = 3,
  SS_CONDITION_ANONYMOUS = 4,
  SS_CONDITION_SPHERE = 5,
  SS_CONDITION_VALIDITY = 6,
  SS_CONDITION_MEDIA = 7,
  SS_CONDITION_NO_ANSWER = 8,
  SS_CONDITION_RULE_DEACTIVATED = 9,
  SS_CONDITION_EXTERNAL_LIST = 10,
  SS_CONDITION_OTHER_IDENTITY = 11,
  SS_CONDITION_NOT_REACHABLE = 12,
  SS_CONDITION_COMMUNICATION_DIVERTED = 13,
  SS_CONDITION_ROAMING = 14,
  SS_CONDITION_INTERNATIONAL = 15,
  SS_CONDITION_INTERNATIONAL_EXHC = 16,
  SS_CONDITION_NO_REPLY_TIMER = 17,
  SS_CONDITION_NOT_REGISTERED = 18,
  SS_CONDITION_NONE = 19,
};

class SSDataBase {
 public:
  // Bodies nested deeper than this are refused, like a DOCTYPE.
  static constexpr int kMaxDepth = 64;

  // Parses the text; the settings are read by InitElement.
  explicit SSDataBase(std::string& text);
  SSDataBase(const SSDataBase&) = delete;
  SSDataBase& operator=(const SSDataBase&) = delete;

  virtual void HandleDocument(_xmlNode* node) = 0;
  virtual ~SSDataBase();
  // Replaces the string with the element text to send.
  virtual void GetXmlString(std::string& out) = 0;

  // Sets the written names from the configuration, fills the tables and reads the body.
  void InitElement(ZelIms* root);

  std::string GetMediaString(SS_Media media);
  std::string GetConditionString(SS_CONDITION condition);
  std::string GetForwardtoString(SS_FORWARD_TO action);
  bool isMatchCondition(std::list<SS_CONDITION>& ruleConditions, SS_Media ruleMedia,
                        SS_CONDITION condition, SS_Media media);
  bool isMatchConditions(std::list<SS_CONDITION>& a, SS_Media mediaA, std::list<SS_CONDITION>& b,
                         SS_Media mediaB);

  // False when the body was empty, malformed, carried a DOCTYPE or nested too deep.
  bool IsParsed() const { return mDoc != nullptr; }
  bool IsActive() const { return mActive; }
  void SetActive(bool active) { mActive = active; }
  int GetResult() const { return mResult; }
  const std::string& GetErrorPhrase() const { return mErrorPhrase; }

  // Read names.
  static const char* ELEMENT_SIMSERVS_ROOT;
  static const char* ELEMENT_NO_PEPLY_TIMER;
  static const char* ELEMENT_CMD;
  static const char* ELEMENT_OIR;
  static const char* ELEMENT_OIP;
  static const char* ELEMENT_TIR;
  static const char* ELEMENT_TIP;
  static const char* ELEMENT_OCB;
  static const char* ELEMENT_ICB;
  static const char* ELEMENT_CWAIT;
  static const char* ELEMENT_DFT_BEHAV;
  static const char* ELEMENT_RULE_SET;
  static const char* ELEMENT_CP_RULE_SET;
  static const char* ELEMENT_RULE;
  static const char* ELEMENT_CP_RULE;
  static const char* ELEMENT_CDT;
  static const char* ELEMENT_CP_CDT;
  static const char* ELEMENT_ONE;
  static const char* ELEMENT_CP_ONE;
  static const char* ELEMENT_CDT_PRS_STATUS;
  static const char* ELEMENT_CDT_IDENTITY;
  static const char* ELEMENT_CDT_ANONYMOUSE;
  static const char* ELEMENT_CDT_SPHERE;
  static const char* ELEMENT_CDT_VALIDITY;
  static const char* ELEMENT_CDT_MEDIA;
  static const char* ELEMENT_CDT_NO_ASW;
  static const char* ELEMENT_CDT_NOT_REACH;
  static const char* ELEMENT_CDT_RULE_DEACTIVATED;
  static const char* ELEMENT_CDT_NOT_LOGGED_IN;
  static const char* ELEMENT_CDT_BUSY;
  static const char* ELEMENT_CDT_EXT_LIST;
  static const char* ELEMENT_CDT_OTH_ID;
  static const char* ELEMENT_CDT_CMD;
  static const char* ELEMENT_CDT_ROAMING;
  static const char* ELEMENT_CDT_INTN;
  static const char* ELEMENT_CDT_INTN_EXHC;
  static const char* ELEMENT_ACTION;
  static const char* ELEMENT_CP_ACTION;
  static const char* ELEMENT_ALLOW;
  static const char* ELEMENT_NOTI_CALLER;
  static const char* ELEMENT_REVEAL_SERVED_USER_IDENTITY_TO_CALLER;
  static const char* ELEMENT_REVEAL_IDENTITY_TO_CALLER;
  static const char* ELEMENT_NOTIFY_SERVED_USER;
  static const char* ELEMENT_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL;
  static const char* ELEMENT_REVEAL_IDENTITY_TO_TARGET;
  static const char* ELEMENT_FORWARD_TO;
  static const char* ELEMENT_TARGET;
  static const char* ELEMENT_ERROR;
  static const char* ELEMENT_CONFLICT;
  // Written names: the read names, or their "ss:" forms under the prefix flag.
  static const char* ELEMENT_CMD_SET;
  static const char* ELEMENT_CWAIT_SET;
  static const char* ELEMENT_NO_PEPLY_TIMER_SET;
  static const char* ELEMENT_CDT_MEDIA_SET;
  static const char* ELEMENT_TARGET_SET;
  static const char* ELEMENT_FORWARD_TO_SET;
  static const char* ELEMENT_CDT_NO_ASW_SET;
  static const char* ELEMENT_CDT_NOT_REACH_SET;
  static const char* ELEMENT_CDT_RULE_DEACTIVATED_SET;
  static const char* ELEMENT_CDT_NOT_LOGGED_IN_SET;
  static const char* ELEMENT_CDT_BUSY_SET;
  static const char* ELEMENT_CDT_ROAMING_SET;
  static const char* ELEMENT_CDT_INTN_SET;
  static const char* ELEMENT_CDT_INTN_EXHC_SET;
  static const char* ELEMENT_CDT_IDENTITY_SET;
  static const char* ELEMENT_CDT_ANONYMOUSE_SET;
  static const char* ELEMENT_ALLOW_SET;
  static const char* ELEMENT_NOTI_CALLER_SET;
  static const char* ELEMENT_NOTIFY_SERVED_USER_SET;
  static const char* ELEMENT_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL_SET;
  static const char* ELEMENT_REVEAL_IDENTITY_TO_CALLER_SET;
  static const char* ELEMENT_REVEAL_IDENTITY_TO_TARGET_SET;
  static const char* ATT_ACTIVE;
  static const char* ATT_ID;
  static const char* ATT_PHRASE;
  static const char* VAL_TRUE;
  static const char* VAL_FALSE;
  static const char* VAL_AUDIO;
  static const char* VAL_VIDEO;
  static const char* VAL_TEXT;
  static const char* VAL_APPLICATION;
  static const char* VAL_MESSAGE;
  static const char* VAL_PRSNTATION_RSTRTD;
  static const char* VAL_PRSNTATION_N_RSTRTD;

  // The simservs namespace declared for operator code 48.
  static const char* kSimservsNamespace;

 protected:
  // Reads the "constraint-failure" phrase of an XCAP error body.
  void HandleXcapError(_xmlNode* node);

  // Every element from node on (its following siblings included), parent before children.
  static void Walk(_xmlNode* node, const std::function<void(_xmlNode*)>& handler);

  // The element's name ends with the table name ("cp:rule" matches "rule", "ruleset" does not).
  static bool NameMatches(const _xmlNode* node, const char* name);
  // The name without a prefix the body left unbound ("ss:busy" gives "busy").
  static std::string LocalName(const _xmlNode* node);
  static bool HasAttribute(const _xmlNode* node, const char* name);
  static std::string Attribute(const _xmlNode* node, const char* name);
  static std::string Content(const _xmlNode* node);
  static bool HasElementChildren(const _xmlNode* node);
  // The nearest enclosing element that matches the name, or null.
  static _xmlNode* Enclosing(_xmlNode* node, const char* name);

  // Shared by the two rule-set documents (diversion and barring), whose rules carry the
  // identifier, the element read and the keep-as-read flag.
  // The identifier ends with the one asked, as the single-rule writers pick a rule.
  static bool EndsWithMatch(const std::string& ruleId, const std::string& asked);
  // A new last rule for a rule element that has an id.
  template <typename Rule>
  static void AppendRule(std::list<Rule>& rules, _xmlNode* element, bool keepAsRead) {
    Rule rule;
    rule.mRuleId = Attribute(element, ATT_ID);
    rule.mElement = element;
    rule.mKeepAsRead = keepAsRead;
    rules.push_back(rule);
  }
  // The first rule whose identifier ends with the one asked.
  template <typename Rule>
  static Rule* RuleEndingWith(std::list<Rule>& rules, const std::string& asked) {
    for (Rule& rule : rules) {
      if (EndsWithMatch(rule.mRuleId, asked)) return &rule;
    }
    return nullptr;
  }
  // The last rule, when the node lies inside its element.
  template <typename Rule>
  static Rule* OwnerRule(std::list<Rule>& rules, _xmlNode* node) {
    if (rules.empty()) return nullptr;
    _xmlNode* element = Enclosing(node, ELEMENT_RULE);
    return element && element == rules.back().mElement ? &rules.back() : nullptr;
  }
  // A read rule-set document: the service element (its "active" attribute, then each element
  // below it to serviceChild) or an XCAP error. For operator code 35 a node fetched by selector
  // goes to ruleNode: one walk from the first element already covers every element after it;
  // walking again from each of them would read the rule over and over.
  void ReadRuleSetDocument(_xmlNode* node, const char* serviceName, bool& serviceRead,
                           bool& nodeWalkDone,
                           const std::function<void(_xmlNode*)>& serviceChild,
                           const std::function<void(_xmlNode*)>& ruleNode);
  // A condition element of a rule the tables cannot hold: an unknown name, an unknown media
  // text, or content the rule does not keep (identities count as kept when identitiesKept).
  bool UnknownCondition(const _xmlNode* condition, bool identitiesKept) const;
  // The service root of a rule-set document: the simservs namespace for operator code 48 and
  // the "active" attribute.
  _xmlNode* NewRuleSetRoot(_xmlDoc** doc, const std::string& name);
  // One child per condition, in order: 19 and conditions without a written name are left out,
  // media holds the media text, identity one "cp:one" per identity, the others are empty.
  void WriteConditions(_xmlNode* parent, const std::list<SS_CONDITION>& conditions, SS_Media media,
                       const std::list<std::string>& identities = {});
  // A rule kept as read, dumped as the whole output.
  static void DumpAsRead(const _xmlNode* rule, std::string& out);
  // The conditions of a rule kept as read, copied under the parent.
  static void CopyConditionsAsRead(const _xmlNode* rule, _xmlNode* parent);

  // Writer helpers. The text is escaped on output.
  static _xmlNode* AddChild(_xmlNode* parent, const std::string& name);
  static _xmlNode* AddTextChild(_xmlNode* parent, const std::string& name, const std::string& text);
  static void SetAttribute(_xmlNode* node, const char* name, const std::string& value);
  // A copy of a read element under the names it was read with, without namespace
  // declarations, like the rest of what the writers produce.
  static _xmlNode* CopyAsRead(const _xmlNode* source);
  // Dumps the element as the whole output and frees the document; the output is left alone
  // when no buffer can be had.
  static void Dump(_xmlDoc* doc, _xmlNode* element, std::string& out);
  // A new document of version 1.0 whose root element is named so.
  static _xmlNode* NewRoot(_xmlDoc** doc, const std::string& name);

  int OperatorCode() const;
  SsConfig GetSsConfig() const;

  _xmlDoc* mDoc;
  bool mActive;
  std::map<std::string, SS_CONDITION> mConditionTable;
  std::map<std::string, SS_CONDITION> mConditionSetTable;
  std::map<std::string, SS_Media> mMediaTable;
  std::map<std::string, SS_FORWARD_TO> mActionTable;
  std::map<std::string, SS_FORWARD_TO> mActionSetTable;
  int mResult;
  std::string mErrorPhrase;
  ZelIms* mRoot;
};

// Communication waiting: the active flag is the service state.
class CommWaitInfo : public SSDataBase {
 public:
  explicit CommWaitInfo(std::string& text);
  ~CommWaitInfo() override;
  void HandleDocument(_xmlNode* node) override;
  void GetXmlString(std::string& out) override;
};

enum IdentityPresType { IDENTITY_ORIGINATING = 0, IDENTITY_TERMINATING = 1 };

// Identity presentation, originating or terminating.
template <IdentityPresType T>
class IPInfo : public SSDataBase {
 public:
  explicit IPInfo(std::string& text);
  ~IPInfo() override;
  void HandleDocument(_xmlNode* node) override;
  void GetXmlString(std::string& out) override;
  static const char* RootName();
};

// Identity restriction, originating or terminating, with its default behaviour.
template <IdentityPresType T>
class IRInfo : public SSDataBase {
 public:
  explicit IRInfo(std::string& text);
  ~IRInfo() override;
  void HandleDocument(_xmlNode* node) override;
  void GetXmlString(std::string& out) override;
  static const char* RootName();

  bool IsPresentationNotRestricted() const { return mPresentationNotRestricted; }
  void SetPresentationNotRestricted(bool on) { mPresentationNotRestricted = on; }

 private:
  bool mPresentationNotRestricted;
};

extern template class IPInfo<IDENTITY_ORIGINATING>;
extern template class IPInfo<IDENTITY_TERMINATING>;
extern template class IRInfo<IDENTITY_ORIGINATING>;
extern template class IRInfo<IDENTITY_TERMINATING>;
