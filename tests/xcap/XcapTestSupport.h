#pragma once
// Configuration set-up and text helpers shared by the simservs document tests.
#include <optional>
#include <string>

namespace xcaptest {

// The supplementary-service and XDM settings the documents and the session read.
struct Settings {
  int op = 0;                 // operator code of the XDM block
  bool prefix = false;        // "ss:" names (eighth flag)
  bool divSelector = false;   // single diversion rules by node selector (third flag)
  bool barrSelector = false;  // single barring rules by node selector (fourth flag)
  int int1 = 0;               // 255: no media suffix on rule identifiers
  std::string cfb, cfnry, cfNoReplyTimer, cfnl, cfnrc, cfu;
  std::string baoc, boic, boicExHc, baic, bicroam, acr;
};

// The simservs and common-policy prefixes as the rule-set bodies of the tests declare them.
inline const std::string kNs =
    " xmlns:ss=\"http://uri.etsi.org/ngn/params/xml/simservs/xcap\""
    " xmlns:cp=\"urn:ietf:params:xml:ns:common-policy\"";

// A body of tests/data/xcap.
std::string Fixture(const std::string& name);

// Writes the settings into the root's configuration.
void Apply(const Settings& settings);

// The element text with the writer's indentation removed.
std::string Normalize(const std::string& xml);

// Empty when xmllint reads the text as well formed (the writers' prefixes are bound by the
// URL, so namespace complaints do not count), else its complaint; nullopt without xmllint.
std::optional<std::string> XmllintComplaint(const std::string& xml);

}  // namespace xcaptest
