#pragma once
// The communication-diversion document: its rule set, the no-reply timer, the rule that
// serves a condition and medium, and the element texts the XCAP session sends.
#include <list>
#include <string>

#include "xcap/SSDataBase.h"

class CommDivInfo : public SSDataBase {
 public:
  struct Rule {
    std::string mRuleId;
    std::string mTarget;
    SS_Media mMedia = SS_MEDIA_NONE;
    int mActive = 0;
    std::list<SS_CONDITION> mConditions;
    std::list<SS_FORWARD_TO> mActions;
    bool mEraseTarget = false;
    std::string mActionValue;
    // The element read (null for a rule the session adds). A rule holding what the tables do
    // not know matches no query and is written back as it was read.
    _xmlNode* mElement = nullptr;
    bool mKeepAsRead = false;
  };

  explicit CommDivInfo(std::string& text);
  ~CommDivInfo() override;

  void HandleDocument(_xmlNode* node) override;
  void GetXmlString(std::string& out) override;
  virtual void GetXmlStringforSingle(std::string& out, const std::string& ruleId);
  virtual void GetXmlStringforSingleSingtel(std::string& out, const std::string& ruleId);
  virtual void GetXmlStringforSingleDeactivation(std::string& out, const std::string& ruleId);
  virtual void GetXmlStringforNoReplyTimer(std::string& out);

  void HandleCommunicationDiversion(_xmlNode* node);
  void HandleCommunicationDiversionRule(_xmlNode* node);

  Rule* QueryRule(SS_CONDITION condition, SS_Media media);
  Rule* QueryRule(std::list<SS_CONDITION>& conditions, SS_Media media);
  void RemoveCondition(SS_CONDITION condition, SS_Media media);

  // The first rule whose identifier ends with the one asked, as the single-rule writers pick it.
  Rule* FindById(const std::string& ruleId);

  int GetNoReplyTimer() const { return mNoReplyTimer; }
  void SetNoReplyTimer(int seconds) { mNoReplyTimer = seconds; }
  std::list<Rule>& GetRules() { return mRules; }
  // The communication-diversion element itself was read (not only a node of it).
  bool HasServiceElement() const { return mServiceRead; }

 private:
  bool HoldsUnknown(const _xmlNode* rule);
  void WriteActions(_xmlNode* forwardTo, const Rule& rule);
  // One "cp:rule" element; the Singtel form adds the no-reply timer to "cfnry".
  void WriteSingle(std::string& out, const std::string& ruleId, bool singtel);

  int mNoReplyTimer;
  std::list<Rule> mRules;
  bool mServiceRead;
  bool mNodeWalkDone;
};
