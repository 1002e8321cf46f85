#include "msgcreator/InviteDialogSteps.h"

#include <exception>

#include "msgcreator/BaseMsgCreator.h"
#include "ua/ImsUserProfile.h"

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/Via.h"
#include "runtime/Log.h"
#include "ua/BaseDialog.h"

namespace invitesteps {

namespace {

bool Is2xx(const resip::SipMessage& response) {
  const int code = response.header(resip::h_StatusLine).statusCode();
  return code >= 200 && code < 300;
}

// A message holding only the top Via of msg, for SipMessageBuilder::SetVia.
bool TopViaOf(const resip::SipMessage& msg, resip::SipMessage& holder) {
  if (!msg.exists(resip::h_Vias) || msg.header(resip::h_Vias).empty()) return false;
  holder.header(resip::h_Vias).push_back(msg.header(resip::h_Vias).front());
  return true;
}

}  // namespace

bool PrepareAck(SipMessageBuilder& builder, BaseDialog* dialog, resip::SipMessage* response) {
  try {
    if (!response || !response->isResponse() || !response->exists(resip::h_CSeq) ||
        !response->exists(resip::h_To) ||
        response->header(resip::h_StatusLine).statusCode() < 200) {
      IMS_LOG(1, "%s: no final response to acknowledge", "PrepareAck");
      return false;
    }
    const bool success = Is2xx(*response);
    std::string target;
    if (!success && (!dialog || dialog->GetRemoteContact().empty())) {
      // The INVITE went to the URI its To names; the error response has no target of its own.
      target = response->header(resip::h_To).uri().toString().c_str();
    }
    builder.SetRequest(resip::ACK, target, "", true);
    builder.SetCSeq(static_cast<int>(response->header(resip::h_CSeq).sequence()), resip::ACK);
    if (!success) {
      resip::SipMessage via;
      if (!TopViaOf(*response, via)) {
        IMS_LOG(1, "%s: response without Via", "PrepareAck");
        return false;
      }
      builder.SetVia(via);
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: response cannot be read", "PrepareAck");
    return false;
  }
  return true;
}

void CompleteAck(resip::SipMessage* out, resip::SipMessage* response) {
  if (!Is2xx(*response)) out->header(resip::h_To) = response->header(resip::h_To);
}

bool PrepareCancel(SipMessageBuilder& builder, resip::SipMessage* invite) {
  try {
    if (!invite || !invite->isRequest() ||
        invite->header(resip::h_RequestLine).method() != resip::INVITE) {
      IMS_LOG(1, "%s: no INVITE to cancel", "PrepareCancel");
      return false;
    }
    resip::SipMessage via;
    if (!TopViaOf(*invite, via) || !invite->exists(resip::h_To)) {
      IMS_LOG(1, "%s: INVITE without Via or To", "PrepareCancel");
      return false;
    }
    builder.SetRequest(resip::CANCEL, "", "", true);
    builder.SetVia(via);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: INVITE cannot be read", "PrepareCancel");
    return false;
  }
  return true;
}

void CompleteCancel(resip::SipMessage* out, resip::SipMessage* invite) {
  out->header(resip::h_To) = invite->header(resip::h_To);
}

int BuildAck(BaseMsgCreator& creator, resip::SipMessage* out, BaseDialog* dialog,
             resip::SipMessage* response) {
  ImsUserProfile* profile = creator.GetProfile();
  if (!profile || !out) return -1;
  SipMessageBuilder builder(profile, dialog, response);
  if (!PrepareAck(builder, dialog, response)) return -1;
  resip::SipMessage ack;
  if (builder.Build(&ack) != 0) return -1;
  CompleteAck(&ack, response);
  *out = ack;
  creator.SelectTransType(resip::INVITE, profile->mInterface, out, false);
  return 0;
}

int BuildCancel(BaseMsgCreator& creator, resip::SipMessage* out, resip::SipMessage* invite) {
  ImsUserProfile* profile = creator.GetProfile();
  if (!profile || !out) return -1;
  SipMessageBuilder builder(profile, nullptr, invite);
  if (!PrepareCancel(builder, invite)) return -1;
  resip::SipMessage cancel;
  if (builder.Build(&cancel) != 0) return -1;
  CompleteCancel(&cancel, invite);
  *out = cancel;
  creator.SelectTransType(resip::INVITE, profile->mInterface, out, false);
  return 0;
}

int BuildBye(BaseMsgCreator& creator, resip::SipMessage* out, BaseDialog* dialog) {
  ImsUserProfile* profile = creator.GetProfile();
  if (!profile || !out || !dialog) return -1;
  SipMessageBuilder builder(profile, dialog, nullptr);
  builder.SetRequest(resip::BYE, "", "", true);
  if (builder.Build(out) != 0) return -1;
  creator.SelectTransType(resip::INVITE, profile->mInterface, out, false);
  return 0;
}

}  // namespace invitesteps
