#include "msgcreator/VshMsgCreator.h"

#include "msgcreator/InviteDialogSteps.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "runtime/records/ShareRecords.h"
#include "ua/BaseDialog.h"
#include "ua/ImsUserProfile.h"

const std::string VshMsgCreator::VSH_ICSI = "urn:urn-7:3gpp-service.ims.icsi.gsma.videoshare";

namespace {

// The call's voice service, in the INVITE and its answer alike.
void AddVoiceAcceptContact(SipMessageBuilder& builder) {
  builder.AddAcceptContact(ImsUserProfile::mFeatureTagMap[3], "", false);
}

}  // namespace

VshMsgCreator::VshMsgCreator(ImsUserProfile* profile) : BaseMsgCreator(profile) {}

VshMsgCreator::~VshMsgCreator() = default;

int VshMsgCreator::MakeInvite(resip::SipMessage* out, StartVshSession* start,
                              resip::Contents* offer) {
  IMS_LOG(2, "%s", "MakeInvite");
  if (!mProfile || !out || !start) {
    IMS_LOG(1, "%s: no profile, message or start request", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, nullptr, nullptr);
  builder.SetRequest(resip::INVITE, start->mRemoteUri, "", true);
  builder.SetTo(start->mRemoteUri, "", "", true);
  builder.AddAccept("application", "sdp");
  AddVoiceAcceptContact(builder);
  builder.AddPPreferredService(VSH_ICSI);
  builder.SetContents(offer, -1, "", "");
  if (builder.Build(out) != 0) {
    IMS_LOG(1, "%s: message not built, nothing to send", METHOD_NAME);
    return -1;
  }
  SelectTransType(resip::INVITE, mProfile->mInterface, out, true);
  return 0;
}

int VshMsgCreator::MakeInviteAck(resip::SipMessage* out, BaseDialog* dialog,
                                 resip::SipMessage* response, bool is2xx) {
  IMS_LOG(4, "%s", METHOD_NAME);
  (void)is2xx;
  return invitesteps::BuildAck(*this, out, dialog, response);
}

int VshMsgCreator::MakeCancel(resip::SipMessage* out, resip::SipMessage* invite, bool flag) {
  (void)flag;
  return invitesteps::BuildCancel(*this, out, invite);
}

int VshMsgCreator::MakeBye(resip::SipMessage* out, BaseDialog* dialog) {
  return invitesteps::BuildBye(*this, out, dialog);
}

int VshMsgCreator::MakeInviteResponse(resip::SipMessage* out, BaseDialog* dialog,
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
  AddVoiceAcceptContact(builder);
  builder.AddContactFeatureTag(3);
  if (builder.Build(out) != 0) {
    IMS_LOG(1, "%s: message not built, nothing to send", METHOD_NAME);
    return -1;
  }
  SelectTransType(resip::INVITE, invite, nullptr);
  return 0;
}
