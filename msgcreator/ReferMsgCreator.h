#pragma once
// Builds the REFER of a call (transfer, pull, participants asked of a conference focus) and the
// request that withdraws a pending REFER, for one profile; the profile owns it. Scheduler
// thread only. Each Make returns 0 with out filled, or -1 with out untouched: send nothing then.
#include <string>

#include "msgcreator/BaseMsgCreator.h"

class CallDialog;
class CallReferData;
class ImsUserProfile;

namespace resip {
class Contents;
class SipMessage;
}  // namespace resip

class ReferMsgCreator : public BaseMsgCreator {
 public:
  explicit ReferMsgCreator(ImsUserProfile* profile);
  ~ReferMsgCreator() override;

  // -1 without REFER data, and for a participant REFER without participants.
  int MakeRefer(resip::SipMessage* out, CallDialog* dialog, CallReferData* refer);
  // There is no REFER without its data: -1.
  int MakeRefer(resip::SipMessage* out, CallDialog* dialog);
  // Takes every participant that ends with "," out of text (or the whole text when it has no
  // ","); the caller owns the body.
  resip::Contents* MakeReferList(std::string& text);
  // Soft-phone profiles withdraw by INFO; other profiles have no withdrawal: -1.
  int MakeReferCancel(resip::SipMessage* out, CallDialog* dialog, CallReferData* refer);
};
