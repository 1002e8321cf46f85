/*
 * Declares the writer of a single rule, along with the element names it uses. The rule set's root
 * is made by the caller, which passes it in as the parent; the composer has no data of its own, so
 * one instance can write any number of rules.
 */
#pragma once
// Writes one presence authorization rule (RFC 5025 over the RFC 4745 common policy).
#include "xml/ElementComposer.h"

class XdmPresRuleData;

class PresRuleComposer : public ElementComposer {
 public:
  static constexpr const char* XML_RULE_COMPOSER_RULE = "rule";
  static constexpr const char* XML_RULE_COMPOSER_CONDITIONS = "conditions";
  static constexpr const char* XML_RULE_COMPOSER_ACTIONS = "actions";
  static constexpr const char* XML_RULE_COMPOSER_TRANSFORMATIONS = "transformations";
  static constexpr const char* XML_RULE_COMPOSER_ANONYMOUS_REQUEST = "anonymous-request";
  static constexpr const char* XML_RULE_COMPOSER_SUB_HANDLING = "sub-handling";
  static constexpr const char* XML_RULE_COMPOSER_PROVIDE_SERVICES = "provide-services";
  static constexpr const char* XML_RULE_COMPOSER_PROVIDE_ALL_SERVICES = "all-services";
  static constexpr const char* XML_RULE_COMPOSER_PROVIDE_ALL_ATTRIBUTES = "provide-all-attributes";

  ~PresRuleComposer() override;
  virtual const char* GetName() { return "PRES-RULE-COMPOSER"; }

  // Returns 0, or -1 when a node cannot be added, the rule identifier or sub-handling is empty, or
  // the identity type is not supported.
  int AddPresRule(xmlNodePtr parent, XdmPresRuleData* rule);
  // An anonymous-request condition.
  int AddAnonymousIdentity(xmlNodePtr conditions);

 private:
  // method is used only in the log lines, to name the calling step.
  xmlNodePtr Child(const char* method, xmlNodePtr parent, const char* prefix, const char* name,
                   const std::string& text);
};
