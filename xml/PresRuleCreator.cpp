/*
 * Fills a libxml2 document with a rule set holding one authorization rule. It makes the root,
 * declares the namespaces on it and leaves the rule itself to PresRuleComposer, which it owns. On
 * -1 the document may already have a root.
 */
#include "xml/PresRuleCreator.h"

#include "runtime/Log.h"
#include "runtime/records/XdmRecords.h"
#include "xml/PresRuleComposer.h"
#include "xml/XmlTree.h"

using xmltree::X;

PresRuleCreator::PresRuleCreator() : mPresRuleComposer(new PresRuleComposer()) {}

PresRuleCreator::~PresRuleCreator() { delete mPresRuleComposer; }

int PresRuleCreator::FilloutXmlDocument(void* data, xmlDocPtr doc) {
  const char* method = "FilloutXmlDocument";
  IMS_LOG(2, "%s:%s()", GetName(), method);
  // A void* must be cast back to the type it was made from, hence ImsData* first. The dynamic_cast
  // then gives null for a null pointer or another kind of record.
  auto* rule = dynamic_cast<XdmPresRuleData*>(static_cast<ImsData*>(data));
  if (rule == nullptr || doc == nullptr) {
    IMS_LOG(2, "%s:%s():%s", GetName(), method, "FAILED: rule is nullptr");
    return -1;
  }
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, X(XML_RULE_COMPOSER_RULESET), nullptr);
  if (root == nullptr) {
    IMS_LOG(2, "%s:%s():%s:%s", GetName(), method, "FAILED: add root element",
            XML_RULE_COMPOSER_RULESET);
    return -1;
  }
  xmlNodePtr old = xmlDocSetRootElement(doc, root);
  if (old != nullptr) xmlFreeNode(old);
  // The order matters: after the loop ns holds the last declaration, and the root takes that
  // namespace. A new entry therefore goes before cr.
  const char* declarations[][2] = {{XML_RULE_COMPOSER_OP_PREFIX, XML_RULE_COMPOSER_OP_URL},
                                   {XML_RULE_COMPOSER_PR_PREFIX, XML_RULE_COMPOSER_PR_URL},
                                   {XML_RULE_COMPOSER_CR_PREFIX, XML_RULE_COMPOSER_CR_URL}};
  xmlNsPtr ns = nullptr;
  for (const auto& declaration : declarations) {
    ns = xmlNewNs(root, X(declaration[1]), X(declaration[0]));
    if (ns == nullptr) {
      IMS_LOG(2, "%s:%s():%s%s", GetName(), method, "FAILED: add default namespace: ",
              declaration[1]);
      return -1;
    }
  }
  xmlSetNs(root, ns);  // the last one, cr
  if (mPresRuleComposer->AddPresRule(root, rule) != 0) {
    IMS_LOG(2, "%s:%s():%s", GetName(), method, "FAILED: add rule");
    return -1;
  }
  return 0;
}
