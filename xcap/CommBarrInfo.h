#pragma once
// The incoming and outgoing communication-barring documents: their rule sets, the rule that
// serves a condition, and the element texts the XCAP session sends.
#include <list>
#include <string>

#include "xcap/SSDataBase.h"

enum CommBarrType { COMM_BARR_INCOMING = 0, COMM_BARR_OUTGOING = 1 };

template <CommBarrType T>
class CommBarrInfo : public SSDataBase {
 public:
  struct Rule {
    std::string mRuleId;
    SS_Media mMedia = SS_MEDIA_NONE;
    int mActive = 1;
    std::list<SS_CONDITION> mConditions{SS_CONDITION_NONE};
    bool mAllow = false;
    std::list<std::string> mIdentities;
    // The element read (null for a rule the session adds). A rule holding what the tables do
    // not know matches no query and is written back as it was read.
    _xmlNode* mElement = nullptr;
    bool mKeepAsRead = false;
  };

  explicit CommBarrInfo(std::string& text);
  ~CommBarrInfo() override;

  void HandleDocument(_xmlNode* node) override;
  void GetXmlString(std::string& out) override;
  virtual void GetXmlStringforSingle(std::string& out, const std::string& ruleId);
  virtual void GetXmlStringforSingleDeactivation(std::string& out, const std::string& ruleId);

  // By the identifier configured for the condition, then by the condition itself.
  Rule* QueryRule(SS_CONDITION condition, SS_Media media);

  // The first rule whose identifier ends with the one asked, as the single-rule writers pick it.
  Rule* FindById(const std::string& ruleId);

  std::list<Rule>& GetRules() { return mRules; }
  bool HasServiceElement() const { return mServiceRead; }
  static const char* RootName();

 private:
  void HandleRuleset(_xmlNode* node);
  void HandleRule(_xmlNode* node);
  bool HoldsUnknown(const _xmlNode* rule);
  void WriteRule(_xmlNode* element, const Rule& rule);
  std::string ConfiguredRuleId(SS_CONDITION condition);

  std::list<Rule> mRules;
  bool mServiceRead;
  bool mNodeWalkDone;
};

using IncomingBarrInfo = CommBarrInfo<COMM_BARR_INCOMING>;
using OutgoingBarrInfo = CommBarrInfo<COMM_BARR_OUTGOING>;

extern template class CommBarrInfo<COMM_BARR_INCOMING>;
extern template class CommBarrInfo<COMM_BARR_OUTGOING>;
