#include "msgcreator/IshMsgCreator.h"

#include <string>

#include "msgcreator/InviteDialogSteps.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "runtime/records/ShareRecords.h"
#include "sdp/FTSdpCreator.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"

namespace {

const std::string ISH_IARI_TAG = "+g.3gpp.iari-ref";

// The Accept-Contact of the share: the call's voice service and the image-share application.
void AddShareAcceptContact(SipMessageBuilder& builder) {
  builder.AddAcceptContact(ImsUserProfile::mFeatureTagMap[3], "", false);
  builder.AddAcceptContact(ISH_IARI_TAG, ImsUserProfile::mFeatureTagMap[17], false);
}

}  // namespace

IshMsgCreator::IshMsgCreator(ImsUserProfile* profile)
    : BaseMsgCreator(profile), mSdpHelper(new FTSdpCreator(profile)) {}

IshMsgCreator::~IshMsgCreator() { delete mSdpHelper; }

int IshMsgCreator::MakeInvite(resip::SipMessage* out, StartIshSession* start,
                              resip::Contents* offer) {
  IMS_LOG(2, "%s", "MakeInvite");
  if (!mProfile || !out || !start) {
    IMS_LOG(1, "%s: no profile, message or start request", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, nullptr, nullptr);
  builder.SetRequest(resip::INVITE, start->mRemoteUri, "", true);
  builder.SetTo(start->mRemoteUri, "", "", true);
  AddShareAcceptContact(builder);
  builder.SetContents(offer, -1, "", "");
  if (builder.Build(out) != 0) {
    IMS_LOG(1, "%s: message not built, nothing to send", METHOD_NAME);
    return -1;
  }
  SelectTransType(resip::INVITE, mProfile->mInterface, out, true);
  return 0;
}

int IshMsgCreator::MakeInviteAck(resip::SipMessage* out, ImDialog* dialog,
                                 resip::SipMessage* response, bool is2xx) {
  IMS_LOG(4, "%s", METHOD_NAME);
  (void)is2xx;
  return invitesteps::BuildAck(*this, out, dialog, response);
}

int IshMsgCreator::MakeCancel(resip::SipMessage* out, resip::SipMessage* invite, bool flag) {
  (void)flag;
  return invitesteps::BuildCancel(*this, out, invite);
}

int IshMsgCreator::MakeBye(resip::SipMessage* out, ImDialog* dialog) {
  return invitesteps::BuildBye(*this, out, dialog);
}

int IshMsgCreator::MakeByeResponse(resip::SipMessage* out, resip::SipMessage* bye) {
  if (!mProfile || !out || !bye) {
    IMS_LOG(1, "%s: no profile, message or BYE", METHOD_NAME);
    return -1;
  }
  resip::SipMessage response;
  if (mProfile->MakeResponse(response, *bye, 200, "") != 0) return -1;
  response.remove(resip::h_Contacts);
  *out = response;
  return 0;
}

int IshMsgCreator::MakeInviteResponse(resip::SipMessage* out, ImDialog* dialog,
                                      resip::SipMessage* invite, int status,
                                      resip::Contents* answer) {
  IMS_LOG(4, "%s", METHOD_NAME);
  if (!mProfile || !out || !invite) {
    IMS_LOG(1, "%s: no profile, message or INVITE", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, dialog, invite);
  builder.SetStatus(status, "");
  builder.SetContents(answer, -1, "", "");
  AddShareAcceptContact(builder);
  if (builder.Build(out) != 0) {
    IMS_LOG(1, "%s: message not built, nothing to send", METHOD_NAME);
    return -1;
  }
  SelectTransType(resip::INVITE, invite, nullptr);
  return 0;
}
