/*
 * Turns a barring document into a list of rules and writes the list back as XML text.
 * ReadRuleSetDocument passes nodes to the handlers; HandleRule stores a rule first and then fills
 * it from its conditions and allow elements. QueryRule and FindById return pointers into the list,
 * so a change made through them shows in the next text written. Rules flagged mKeepAsRead go
 * another way: QueryRule passes them by and the writers use the element that was read.
 */
#include "xcap/CommBarrInfo.h"

#include <libxml/tree.h>

template <CommBarrType T>
CommBarrInfo<T>::CommBarrInfo(std::string& text)
    : SSDataBase(text), mServiceRead(false), mNodeWalkDone(false) {}

template <CommBarrType T>
CommBarrInfo<T>::~CommBarrInfo() = default;

template <CommBarrType T>
const char* CommBarrInfo<T>::RootName() {
  return T == COMM_BARR_INCOMING ? "incoming-communication-barring"
                                 : "outgoing-communication-barring";
}

template <CommBarrType T>
void CommBarrInfo<T>::HandleDocument(xmlNode* node) {
  ReadRuleSetDocument(
      node, RootName(), mServiceRead, mNodeWalkDone, [this](xmlNode* n) { HandleRuleset(n); },
      [this](xmlNode* n) { HandleRule(n); });
}

template <CommBarrType T>
void CommBarrInfo<T>::HandleRuleset(xmlNode* node) {
  if (NameMatches(node, ELEMENT_RULE_SET)) {
    Walk(node->children, [this](xmlNode* n) { HandleRule(n); });
  }
}

template <CommBarrType T>
void CommBarrInfo<T>::HandleRule(xmlNode* node) {
  if (NameMatches(node, ELEMENT_RULE)) {
    // A rule without id is skipped with everything in it.
    if (HasAttribute(node, ATT_ID)) AppendRule(mRules, node, HoldsUnknown(node));
  } else if (NameMatches(node, ELEMENT_CDT)) {
    Rule* rule = OwnerRule(mRules, node);
    if (!rule) return;
    // Drops the NONE a new rule starts with. A rule that has no conditions element keeps it and so
    // counts as unconditional.
    rule->mConditions.clear();
    // Counts the elements that restrict the rule. Media alone gives 1 - 1 = 0, so NONE is added
    // below; one unknown element gives 1, so the rule is not taken for an unconditional one.
    int count = 0;
    for (xmlNode* child = node->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      std::string name = LocalName(child);
      auto known = mConditionTable.find(name);
      // An unknown element is not busy; it still is a condition.
      if (known != mConditionTable.end()) rule->mConditions.push_back(known->second);
      ++count;
      if (name == ELEMENT_CDT_MEDIA) {
        // A medium the table does not hold leaves mMedia as it was.
        auto media = mMediaTable.find(Content(child));
        if (media != mMediaTable.end()) rule->mMedia = media->second;
        --count;
      }
      if (name == ELEMENT_CDT_IDENTITY) {
        for (xmlNode* one = child->children; one; one = one->next) {
          // Child elements without an id attribute add no identity.
          if (one->type == XML_ELEMENT_NODE && HasAttribute(one, ATT_ID)) {
            rule->mIdentities.push_back(Attribute(one, ATT_ID));
          }
        }
      }
      if (name == ELEMENT_CDT_RULE_DEACTIVATED) {
        rule->mActive = 0;
        --count;
      }
      if (name == ELEMENT_CDT_VALIDITY) --count;
    }
    if (count < 1) rule->mConditions.push_back(SS_CONDITION_NONE);
  } else if (NameMatches(node, ELEMENT_ALLOW)) {
    Rule* rule = OwnerRule(mRules, node);
    // Content other than VAL_TRUE reads as not allowed.
    if (rule) rule->mAllow = Content(node) == VAL_TRUE;
  }
}

// Decides whether a rule can be rebuilt from the fields of Rule. Known conditions and a plain
// allow action can; another child of the rule, another action or an allow with elements inside
// would be lost on writing, so the answer is true and the rule is kept as read.
template <CommBarrType T>
bool CommBarrInfo<T>::HoldsUnknown(const xmlNode* element) {
  for (const xmlNode* child = element->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    std::string name = LocalName(child);
    if (name == ELEMENT_CDT) {
      for (const xmlNode* c = child->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && UnknownCondition(c, true)) return true;
      }
    } else if (name == ELEMENT_ACTION) {
      for (const xmlNode* a = child->children; a; a = a->next) {
        if (a->type != XML_ELEMENT_NODE) continue;
        if (LocalName(a) != ELEMENT_ALLOW || HasElementChildren(a)) return true;
      }
    } else {
      return true;
    }
  }
  return false;
}

// The text comes from the id, conditions, medium, identities and mAllow. mActive is not consulted,
// so changing that field alone does not change what is sent.
template <CommBarrType T>
void CommBarrInfo<T>::WriteRule(xmlNode* element, const Rule& rule) {
  SetAttribute(element, ATT_ID, rule.mRuleId);
  WriteConditions(AddChild(element, ELEMENT_CP_CDT), rule.mConditions, rule.mMedia,
                  rule.mIdentities);
  AddTextChild(AddChild(element, ELEMENT_CP_ACTION), ELEMENT_ALLOW_SET,
               rule.mAllow ? VAL_TRUE : VAL_FALSE);
}

template <CommBarrType T>
void CommBarrInfo<T>::GetXmlString(std::string& out) {
  xmlDoc* doc = nullptr;
  xmlNode* root = NewRuleSetRoot(&doc, RootName());
  xmlNode* ruleset = AddChild(root, ELEMENT_CP_RULE_SET);
  for (const Rule& rule : mRules) {
    // A rule kept as read goes in at its own place in the list, so the order of the rules does not
    // change.
    if (rule.mKeepAsRead && rule.mElement) {
      xmlAddChild(ruleset, CopyAsRead(rule.mElement));
      continue;
    }
    WriteRule(AddChild(ruleset, ELEMENT_CP_RULE), rule);
  }
  Dump(doc, root, out);
}

template <CommBarrType T>
typename CommBarrInfo<T>::Rule* CommBarrInfo<T>::FindById(const std::string& ruleId) {
  return RuleEndingWith(mRules, ruleId);
}

// An id that matches no rule still gives a document: an empty rule element.
template <CommBarrType T>
void CommBarrInfo<T>::GetXmlStringforSingle(std::string& out, const std::string& ruleId) {
  Rule* rule = FindById(ruleId);
  if (rule && rule->mKeepAsRead && rule->mElement) {
    DumpAsRead(rule->mElement, out);
    return;
  }
  xmlDoc* doc = nullptr;
  xmlNode* root = NewRoot(&doc, ELEMENT_CP_RULE);
  if (rule) WriteRule(root, *rule);
  Dump(doc, root, out);
}

// The conditions element is itself the root here. A rule kept as read supplies its conditions from
// the element, the others from their fields.
template <CommBarrType T>
void CommBarrInfo<T>::GetXmlStringforSingleDeactivation(std::string& out,
                                                         const std::string& ruleId) {
  xmlDoc* doc = nullptr;
  xmlNode* root = NewRoot(&doc, ELEMENT_CP_CDT);
  Rule* rule = FindById(ruleId);
  if (rule && rule->mKeepAsRead && rule->mElement) {
    CopyConditionsAsRead(rule->mElement, root);
  } else if (rule) {
    // Identities are not part of the deactivation text.
    WriteConditions(root, rule->mConditions, rule->mMedia);
  }
  Dump(doc, root, out);
}

// Maps a condition to the rule identifier set in the configuration, which is fetched at each call.
// NONE stands for barring without a condition and has an identifier in both directions; the other
// conditions have one in a single direction. An empty result means that QueryRule has to go by
// conditions.
template <CommBarrType T>
std::string CommBarrInfo<T>::ConfiguredRuleId(SS_CONDITION condition) {
  SsConfig ss = GetSsConfig();
  if (T == COMM_BARR_OUTGOING) {
    switch (condition) {
      case SS_CONDITION_INTERNATIONAL: return ss.mBOIC;
      case SS_CONDITION_INTERNATIONAL_EXHC: return ss.mBOICexHC;
      case SS_CONDITION_NONE: return ss.mBAOC;
      default: return "";
    }
  }
  switch (condition) {
    case SS_CONDITION_ANONYMOUS: return ss.mACR;
    case SS_CONDITION_ROAMING: return ss.mBICROAM;
    case SS_CONDITION_NONE: return ss.mBAIC;
    default: return "";
  }
}

template <CommBarrType T>
typename CommBarrInfo<T>::Rule* CommBarrInfo<T>::QueryRule(SS_CONDITION condition,
                                                           SS_Media media) {
  std::string configured = ConfiguredRuleId(condition);
  // find with an empty text succeeds in every string, so without this test the first rule not kept
  // as read would be returned.
  if (!configured.empty()) {
    for (Rule& rule : mRules) {
      // The identifier may stand anywhere in the rule id, unlike in FindById, which looks at the
      // end. The medium asked for plays no part in this pass.
      if (!rule.mKeepAsRead && rule.mRuleId.find(configured) != std::string::npos) return &rule;
    }
  }
  // Reached when no id matched. The pointer returned stays valid while other rules are added or
  // removed, because the rules are in a std::list.
  for (Rule& rule : mRules) {
    if (!rule.mKeepAsRead && isMatchCondition(rule.mConditions, rule.mMedia, condition, media)) {
      return &rule;
    }
  }
  return nullptr;
}

// The member bodies are in this source while the header declares both instantiations extern, so
// without these two lines users of the header would not link.
template class CommBarrInfo<COMM_BARR_INCOMING>;
template class CommBarrInfo<COMM_BARR_OUTGOING>;
