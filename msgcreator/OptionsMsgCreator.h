#pragma once
// Builds the capability OPTIONS and the 200 OK that answers one, for one profile; the profile
// owns it. Capabilities travel as feature tags in Contact and, in the OPTIONS, in
// Accept-Contact. Scheduler thread only. Each Make returns 0 with out filled, or -1 with out
// untouched.
#include <string>
#include <vector>

#include "msgcreator/BaseMsgCreator.h"

class ImsUserProfile;
class SipMessageBuilder;

namespace resip {
class SipMessage;
}

class OptionsMsgCreator : public BaseMsgCreator {
 public:
  explicit OptionsMsgCreator(ImsUserProfile* profile);
  ~OptionsMsgCreator() override;

  // No features: the profile's own list.
  int MakeOptions(resip::SipMessage* out, const std::string& target,
                  std::vector<unsigned> features);
  // The profile's features that are also in features.
  int Make200Ok(resip::SipMessage* out, resip::SipMessage* request, std::vector<int> features);
  // Exactly features; version 0 or more is written into the last-seen-active tag.
  int Make200Ok(resip::SipMessage* out, resip::SipMessage* request, std::vector<int> features,
                int version);

 private:
  int Answer(resip::SipMessage* out, resip::SipMessage* request,
             const std::vector<unsigned>& advertised, bool accept, int version);
};
