// The readers of the conference, presence and group-list bodies are not here yet: their
// NOTIFYs are accepted (and answered 200) without reading the body.
#include "presence/SubscribeState.h"
#include "runtime/Log.h"

int SubscribeState::ProcessMsgForNotifyConf(resip::SipMessage*) {
  IMS_LOG(2, "%s: conference body not read", GetName());
  return 0;
}

int SubscribeState::GetPresenceInfoFromXml(resip::SipMessage*) {
  IMS_LOG(2, "%s: presence body not read", GetName());
  return 0;
}

int SubscribeState::GetGroupInfoFromXml(resip::SipMessage*) {
  IMS_LOG(2, "%s: group list body not read", GetName());
  return 0;
}
