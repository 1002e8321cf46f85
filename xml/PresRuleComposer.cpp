/*
 * Writes one rule element with its conditions, actions and transformations under a rule set's
 * root. Child does the repeated work of finding a namespace by prefix, adding an element in it and
 * logging a failure, so AddPresRule reads as the outline of the document. Required fields are
 * checked on the way, not in advance, so -1 can leave a partly written rule under the parent, and
 * the document is then unusable.
 */
#include "xml/PresRuleComposer.h"

#include <string>

#include "runtime/Log.h"
#include "runtime/records/XdmRecords.h"
#include "xml/XmlTree.h"

namespace {
// The one value of mIdentityType that can be written; others fail the rule.
constexpr int IDENTITY_ANONYMOUS = 3;
}

PresRuleComposer::~PresRuleComposer() = default;

// The namespace is looked up from the parent, because the new node does not exist yet. Null means
// failure and has been logged, so callers return -1 without logging again.
xmlNodePtr PresRuleComposer::Child(const char* method, xmlNodePtr parent, const char* prefix,
                                   const char* name, const std::string& text) {
  xmlNsPtr ns = GetNamespace(parent, prefix);
  if (ns == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), method, "FAILED: add namespace", prefix);
    return nullptr;
  }
  xmlNodePtr node = xmltree::NewTextChild(parent, ns, name, text);
  if (node == nullptr)
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), method, "FAILED: add element", name);
  return node;
}

int PresRuleComposer::AddPresRule(xmlNodePtr parent, XdmPresRuleData* rule) {
  const char* method = "AddPresRule";
  if (parent == nullptr) {
    IMS_LOG(2, "%s:%s():%s", GetName(), method, "FAILED: parent node is nullptr");
    return -1;
  }
  if (rule == nullptr) {
    IMS_LOG(2, "%s:%s():%s", GetName(), method, "FAILED: rule is nullptr");
    return -1;
  }
  xmlNodePtr node = Child(method, parent, "cr", XML_RULE_COMPOSER_RULE, "");
  if (node == nullptr) return -1;
  if (rule->mRuleId.empty()) {
    IMS_LOG(2, "%s:%s():%s", GetName(), method, "FAILED: rule identifier is empty");
    return -1;
  }
  if (xmltree::NewProp(node, nullptr, XML_COMPOSER_ID, rule->mRuleId) == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), method, "FAILED: add attribute", XML_COMPOSER_ID);
    return -1;
  }

  xmlNodePtr conditions = Child(method, node, "cr", XML_RULE_COMPOSER_CONDITIONS, "");
  if (conditions == nullptr) return -1;
  // Refusing other types matters: skipping the condition would leave "conditions" empty, and under
  // common policy a rule with no conditions matches every requester.
  if (rule->mIdentityType != IDENTITY_ANONYMOUS) {
    IMS_LOG(2, "%s:%s():%s:%d", GetName(), method, "FAILED: unknown identity type",
            rule->mIdentityType);
    return -1;
  }
  if (AddAnonymousIdentity(conditions) != 0) return -1;

  xmlNodePtr actions = Child(method, node, "cr", XML_RULE_COMPOSER_ACTIONS, "");
  if (actions == nullptr) return -1;
  // The handling text is copied without a check against the known values; only empty text is
  // refused.
  if (rule->mSubHandling.empty()) {
    IMS_LOG(2, "%s:%s():%s", GetName(), method, "FAILED: actions:sub-handling is empty");
    return -1;
  }
  if (Child(method, actions, "pr", XML_RULE_COMPOSER_SUB_HANDLING, rule->mSubHandling) == nullptr)
    return -1;

  xmlNodePtr transformations = Child(method, node, "cr", XML_RULE_COMPOSER_TRANSFORMATIONS, "");
  if (transformations == nullptr) return -1;
  // The provide-services element is written in every rule and stays empty when mProvideAllServices
  // is off. The all-attributes permission is its sibling under transformations, not its child.
  xmlNodePtr services =
      Child(method, transformations, "pr", XML_RULE_COMPOSER_PROVIDE_SERVICES, "");
  if (services == nullptr) return -1;
  if (rule->mProvideAllServices &&
      Child(method, services, "pr", XML_RULE_COMPOSER_PROVIDE_ALL_SERVICES, "") == nullptr)
    return -1;
  if (rule->mProvideAllAttributes &&
      Child(method, transformations, "pr", XML_RULE_COMPOSER_PROVIDE_ALL_ATTRIBUTES, "") ==
          nullptr)
    return -1;
  return 0;
}

int PresRuleComposer::AddAnonymousIdentity(xmlNodePtr conditions) {
  if (conditions == nullptr) {
    IMS_LOG(2, "%s:%s():%s", GetName(), "AddAnonymousIdentity", "FAILED: parent node is nullptr");
    return -1;
  }
  return Child("AddAnonymousIdentity", conditions, "ocp", XML_RULE_COMPOSER_ANONYMOUS_REQUEST,
               "") != nullptr
             ? 0
             : -1;
}
