// The re-INVITE and the call-pull INVITE of the call creator. Not made yet: both refuse, so a
// caller sends nothing.
#include "msgcreator/CallMsgCreator.h"

#include "runtime/Log.h"

int CallMsgCreator::MakeReInvite(SESSION_MODIFY_TYPE type, resip::SipMessage* /*out*/,
                                 CallSetupData* /*setup*/, CallDialog* /*dialog*/,
                                 resip::SdpContents* /*sdp*/) {
  IMS_LOG(1, "%s: re-INVITE kind %d is not made", METHOD_NAME, static_cast<int>(type));
  return -1;
}

int CallMsgCreator::MakePullingInvite(resip::SipMessage* /*out*/, CallPullingData* /*pulling*/,
                                      resip::SdpContents* /*sdp*/) {
  IMS_LOG(1, "%s: call-pull INVITE is not made", METHOD_NAME);
  return -1;
}
