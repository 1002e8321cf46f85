/*
 * Reads a diversion document into a list of rules and a no-reply timer, finds the rule that serves
 * a condition, and writes the XML texts to send. HandleCommunicationDiversionRule stores a rule
 * when it meets the rule element and fills it when the conditions and forward-to elements follow.
 * Queries hand out pointers into the list, and the writers build their text from its current
 * state. Rules flagged mKeepAsRead are left out of queries and removal and are written from the
 * element read.
 */
#include "xcap/CommDivInfo.h"

#include <libxml/tree.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

bool Contains(const std::list<SS_CONDITION>& list, SS_CONDITION value) {
  for (SS_CONDITION c : list) {
    if (c == value) return true;
  }
  return false;
}

// Leading decimal digits as atoi reads them, held to the int range.
int LeadingInt(const std::string& text) {
  errno = 0;
  long value = std::strtol(text.c_str(), nullptr, 10);
  // strtol stops at the first non-digit and gives 0 when there is none: "20s" reads as 20. A value
  // such as 3000000000 becomes INT_MAX instead of wrapping in the cast, also where long is wider
  // than int.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

CommDivInfo::CommDivInfo(std::string& text)
    : SSDataBase(text), mNoReplyTimer(0), mServiceRead(false), mNodeWalkDone(false) {}

CommDivInfo::~CommDivInfo() = default;

void CommDivInfo::HandleDocument(xmlNode* node) {
  ReadRuleSetDocument(
      node, ELEMENT_CMD, mServiceRead, mNodeWalkDone,
      [this](xmlNode* n) { HandleCommunicationDiversion(n); },
      [this](xmlNode* n) { HandleCommunicationDiversionRule(n); });
}

void CommDivInfo::HandleCommunicationDiversion(xmlNode* node) {
  if (NameMatches(node, ELEMENT_NO_PEPLY_TIMER)) {
    std::string content = Content(node);
    // An empty timer element leaves the earlier value, which is 0 at construction.
    if (!content.empty()) mNoReplyTimer = LeadingInt(content);
  } else if (NameMatches(node, ELEMENT_RULE_SET)) {
    Walk(node->children, [this](xmlNode* n) { HandleCommunicationDiversionRule(n); });
  }
}

void CommDivInfo::HandleCommunicationDiversionRule(xmlNode* node) {
  if (NameMatches(node, ELEMENT_RULE)) {
    // A rule without id is skipped with everything in it.
    if (HasAttribute(node, ATT_ID)) AppendRule(mRules, node, HoldsUnknown(node));
  } else if (NameMatches(node, ELEMENT_CDT)) {
    Rule* rule = OwnerRule(mRules, node);
    if (!rule) return;
    // A new rule starts inactive; a conditions element makes it active unless rule-deactivated is
    // found among its children.
    rule->mActive = 1;
    // Counts the children that restrict the rule; media and rule-deactivated are taken off again.
    // Busy with media gives 2 - 1 = 1, while media alone gives 0 and the rule is marked NONE, that
    // is unconditional.
    int count = 0;
    for (xmlNode* child = node->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      std::string name = LocalName(child);
      auto known = mConditionTable.find(name);
      if (known != mConditionTable.end()) rule->mConditions.push_back(known->second);
      // An unknown element still is a condition: the rule is not unconditional.
      ++count;
      if (name == ELEMENT_CDT_MEDIA) {
        auto media = mMediaTable.find(Content(child));
        // Video is final: with video followed by audio the rule stays video, and with audio
        // followed by video it becomes video.
        if (media != mMediaTable.end() && rule->mMedia != SS_MEDIA_VIDEO) {
          rule->mMedia = media->second;
        }
        --count;
      }
      if (name == ELEMENT_CDT_RULE_DEACTIVATED) {
        rule->mActive = 0;
        --count;
      }
    }
    if (count < 1) rule->mConditions.push_back(SS_CONDITION_NONE);
  } else if (NameMatches(node, ELEMENT_FORWARD_TO)) {
    Rule* rule = OwnerRule(mRules, node);
    if (!rule) return;
    bool targetTaken = false;
    for (xmlNode* child = node->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      std::string name = LocalName(child);
      // The first target is taken. A rule with a second one is kept as read, because HoldsUnknown
      // reports it.
      if (name == ELEMENT_TARGET && !targetTaken) {
        rule->mActions.push_back(SS_FORWARD_TARGET);
        rule->mTarget = Content(child);
        targetTaken = true;
        continue;
      }
      auto known = mActionTable.find(name);
      if (known != mActionTable.end()) {
        rule->mActions.push_back(known->second);
        rule->mActionValue = Content(child);
      }
    }
    // A rule without conditions is unconditional; one whose conditions are all unknown is not.
    bool conditionsElement = false;
    // Looks at the element instead of at what has been read so far. This also covers actions
    // standing before the conditions: NONE is then not put in front of conditions still to come.
    for (xmlNode* child = rule->mElement->children; child; child = child->next) {
      conditionsElement = conditionsElement ||
                          (child->type == XML_ELEMENT_NODE && LocalName(child) == ELEMENT_CDT);
    }
    // With no conditions element nothing has set mActive yet, so the rule is made active here
    // together with its NONE condition.
    if (rule->mConditions.empty() && !conditionsElement) {
      rule->mConditions.push_back(SS_CONDITION_NONE);
      rule->mActive = 1;
    }
  }
}

// Tells whether writing the rule from its fields would lose something. Rule has room for one
// forward-to with one target and for actions from the table, so repeated, nested or unknown
// elements make the answer true.
bool CommDivInfo::HoldsUnknown(const xmlNode* element) {
  int forwardTos = 0;
  for (const xmlNode* child = element->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    std::string name = LocalName(child);
    if (name == ELEMENT_CDT) {
      for (const xmlNode* c = child->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && UnknownCondition(c, false)) return true;
      }
    } else if (name == ELEMENT_ACTION) {
      for (const xmlNode* a = child->children; a; a = a->next) {
        if (a->type != XML_ELEMENT_NODE) continue;
        std::string action = LocalName(a);
        // A timer among the actions is accepted as long as it holds no elements.
        if (action == ELEMENT_NO_PEPLY_TIMER) {
          if (HasElementChildren(a)) return true;
          continue;
        }
        // The count is raised just for forward-to, since the first test ends the expression for
        // other names. It runs across all actions elements of the rule, so two of them with one
        // forward-to each are also too many.
        if (action != ELEMENT_FORWARD_TO || ++forwardTos > 1) return true;
        bool target = false;
        for (const xmlNode* f = a->children; f; f = f->next) {
          if (f->type != XML_ELEMENT_NODE) continue;
          if (HasElementChildren(f)) return true;
          std::string item = LocalName(f);
          if (item == ELEMENT_TARGET) {
            if (target) return true;
            target = true;
          } else if (!mActionTable.count(item)) {
            return true;
          }
        }
      }
    } else {
      return true;
    }
  }
  return false;
}

void CommDivInfo::WriteActions(xmlNode* forwardTo, const Rule& rule) {
  for (SS_FORWARD_TO action : rule.mActions) {
    std::string name = GetForwardtoString(action);
    // An action without an element name is left out.
    if (name.empty()) continue;
    // The target has a text of its own; the other actions share mActionValue.
    AddTextChild(forwardTo, name, action == SS_FORWARD_TARGET ? rule.mTarget : rule.mActionValue);
  }
}

void CommDivInfo::GetXmlString(std::string& out) {
  xmlDoc* doc = nullptr;
  xmlNode* root = NewRuleSetRoot(&doc, ELEMENT_CMD_SET);
  // A timer of 0, also the value when none was read, is left out of the full document.
  if (mNoReplyTimer != 0) {
    AddTextChild(root, ELEMENT_NO_PEPLY_TIMER_SET, std::to_string(mNoReplyTimer));
  }
  xmlNode* ruleset = AddChild(root, ELEMENT_CP_RULE_SET);
  for (const Rule& rule : mRules) {
    if (rule.mKeepAsRead && rule.mElement) {
      xmlAddChild(ruleset, CopyAsRead(rule.mElement));
      continue;
    }
    xmlNode* element = AddChild(ruleset, ELEMENT_CP_RULE);
    SetAttribute(element, ATT_ID, rule.mRuleId);
    WriteConditions(AddChild(element, ELEMENT_CP_CDT), rule.mConditions, rule.mMedia);
    xmlNode* forwardTo = AddChild(AddChild(element, ELEMENT_CP_ACTION), ELEMENT_FORWARD_TO_SET);
    WriteActions(forwardTo, rule);
    // A target to be erased is sent as an empty target element.
    if (rule.mEraseTarget) AddChild(forwardTo, ELEMENT_TARGET_SET);
  }
  Dump(doc, root, out);
}

CommDivInfo::Rule* CommDivInfo::FindById(const std::string& ruleId) {
  return RuleEndingWith(mRules, ruleId);
}

// Serves both single-rule forms. A rule kept as read is dumped from its element and returns early,
// so the flag has no effect on it; an id that matches nothing gives an empty rule element.
void CommDivInfo::WriteSingle(std::string& out, const std::string& ruleId, bool singtel) {
  Rule* rule = FindById(ruleId);
  if (rule && rule->mKeepAsRead && rule->mElement) {
    DumpAsRead(rule->mElement, out);
    return;
  }
  xmlDoc* doc = nullptr;
  xmlNode* root = NewRoot(&doc, ELEMENT_CP_RULE);
  if (rule) {
    SetAttribute(root, ATT_ID, rule->mRuleId);
    WriteConditions(AddChild(root, ELEMENT_CP_CDT), rule->mConditions, rule->mMedia);
    xmlNode* actions = AddChild(root, ELEMENT_CP_ACTION);
    xmlNode* forwardTo = AddChild(actions, ELEMENT_FORWARD_TO_SET);
    // Erasing sends the empty target alone, without the rule's other actions.
    if (rule->mEraseTarget) {
      AddChild(forwardTo, ELEMENT_TARGET_SET);
    } else {
      WriteActions(forwardTo, *rule);
    }
    // The whole id is compared here, while FindById looks at the ending: a longer id ending in
    // "cfnry" is found but gets no timer. The timer stands beside forward-to inside the actions
    // and is written even when it is 0.
    if (singtel && rule->mRuleId == "cfnry") {
      AddTextChild(actions, ELEMENT_NO_PEPLY_TIMER_SET, std::to_string(mNoReplyTimer));
    }
  }
  Dump(doc, root, out);
}

void CommDivInfo::GetXmlStringforSingle(std::string& out, const std::string& ruleId) {
  WriteSingle(out, ruleId, false);
}

void CommDivInfo::GetXmlStringforSingleSingtel(std::string& out, const std::string& ruleId) {
  WriteSingle(out, ruleId, true);
}

// Gathers the conditions of every rule whose id matches, not just the first, into one conditions
// element. With no match the element stays empty.
void CommDivInfo::GetXmlStringforSingleDeactivation(std::string& out, const std::string& ruleId) {
  xmlDoc* doc = nullptr;
  xmlNode* root = NewRoot(&doc, ELEMENT_CP_CDT);
  for (const Rule& rule : mRules) {
    if (!EndsWithMatch(rule.mRuleId, ruleId)) continue;
    if (rule.mKeepAsRead && rule.mElement) {
      CopyConditionsAsRead(rule.mElement, root);
      continue;
    }
    WriteConditions(root, rule.mConditions, rule.mMedia);
  }
  Dump(doc, root, out);
}

// Writes the timer element alone, also for 0, unlike the full document.
void CommDivInfo::GetXmlStringforNoReplyTimer(std::string& out) {
  xmlDoc* doc = nullptr;
  xmlNode* root = NewRoot(&doc, ELEMENT_NO_PEPLY_TIMER_SET);
  // xmlNewText copies its text, so the temporary string may end with this statement.
  xmlAddChild(root, xmlNewText(reinterpret_cast<const xmlChar*>(
                        std::to_string(mNoReplyTimer).c_str())));
  Dump(doc, root, out);
}

// Returns the first rule in document order that passes the filters, or null. The pointer is into
// mRules and ends with the rule, so it must not be used after RemoveCondition has erased that
// rule.
CommDivInfo::Rule* CommDivInfo::QueryRule(SS_CONDITION condition, SS_Media media) {
  int op = OperatorCode();
  for (Rule& rule : mRules) {
    if (rule.mKeepAsRead) continue;
    // Rules with these marks in their id are not offered to any condition query; FindById still
    // reaches them.
    if (rule.mRuleId.find("-vm") != std::string::npos ||
        rule.mRuleId.find("-default") != std::string::npos) {
      continue;
    }
    // For this operator an unconditional query passes over ids holding a 2 or a 3: "cfu2" is
    // skipped, "cfu" and "cfu1" are not.
    if (condition == SS_CONDITION_NONE && op == 9 &&
        rule.mRuleId.find_first_of("23") != std::string::npos) {
      continue;
    }
    if (isMatchCondition(rule.mConditions, rule.mMedia, condition, media)) return &rule;
    // A looser match for this operator, which ignores the medium asked for. A busy rule for audio
    // also answers a busy query for video; a video rule is accepted this way just for no-reply. It
    // is tried rule by rule, so an earlier loose match wins over a later exact one.
    if (op == 105 &&
        (condition == SS_CONDITION_NO_REPLY_TIMER || rule.mMedia == SS_MEDIA_NONE ||
         rule.mMedia == SS_MEDIA_AUDIO) &&
        Contains(rule.mConditions, condition)) {
      return &rule;
    }
  }
  return nullptr;
}

// Answers for several conditions at once: each must find a rule, all the rules must have the same
// id, and none may list RULE_DEACTIVATED. If busy leads to rule A and no-reply to rule B, the
// result is null.
CommDivInfo::Rule* CommDivInfo::QueryRule(std::list<SS_CONDITION>& conditions, SS_Media media) {
  bool first = true;
  std::string firstId;
  for (SS_CONDITION condition : conditions) {
    Rule* rule = QueryRule(condition, media);
    if (!rule) return nullptr;
    if (first) {
      firstId = rule->mRuleId;
      first = false;
    } else if (rule->mRuleId != firstId) {
      return nullptr;
    }
    if (Contains(rule->mConditions, SS_CONDITION_RULE_DEACTIVATED)) return nullptr;
  }
  // When BUSY is in the list, this is the rule the loop agreed on.
  return QueryRule(SS_CONDITION_BUSY, media);
}

// Removes every matching rule, not just the first. erase returns the next position, which keeps
// the loop valid after a removal; rules kept as read stay.
void CommDivInfo::RemoveCondition(SS_CONDITION condition, SS_Media media) {
  for (auto it = mRules.begin(); it != mRules.end();) {
    if (!it->mKeepAsRead && isMatchCondition(it->mConditions, it->mMedia, condition, media)) {
      it = mRules.erase(it);
    } else {
      ++it;
    }
  }
}
