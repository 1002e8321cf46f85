#pragma once
// Writes the presence authorization rule set (XDM pres-rules document) of one rule.
#include "xml/XmlCreator.h"

class PresRuleComposer;

class PresRuleCreator : public XmlCreator {
 public:
  static constexpr const char* XML_RULE_COMPOSER_RULESET = "ruleset";
  static constexpr const char* XML_RULE_COMPOSER_CR_PREFIX = "cr";
  static constexpr const char* XML_RULE_COMPOSER_CR_URL = "urn:ietf:params:xml:ns:common-policy";
  static constexpr const char* XML_RULE_COMPOSER_OCP_PREFIX = "ocp";
  static constexpr const char* XML_RULE_COMPOSER_OCP_URL = "urn:oma:xml:xdm:common-policy";
  static constexpr const char* XML_RULE_COMPOSER_PR_PREFIX = "pr";
  static constexpr const char* XML_RULE_COMPOSER_PR_URL = "urn:ietf:params:xml:ns:pres-rules";
  // The OMA pres-rules extensions; inside a rule set "op" means these, not the PIDF ones.
  static constexpr const char* XML_RULE_COMPOSER_OP_PREFIX = "op";
  static constexpr const char* XML_RULE_COMPOSER_OP_URL = "urn:oma:xml:prs:pres-rules";

  PresRuleCreator();
  ~PresRuleCreator() override;

  const char* GetName() override { return "PRES-RULE-CREATOR"; }
  // data is a record (ImsData*): an XdmPresRuleData.
  int FilloutXmlDocument(void* data, xmlDocPtr doc) override;

 private:
  PresRuleComposer* mPresRuleComposer;
};
