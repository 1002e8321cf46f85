#include "msgcreator/SipDialogMsgCreator.h"

#include <exception>

#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

namespace {

resip::MethodTypes CSeqMethod(const resip::SipMessage& msg) {
  return msg.exists(resip::h_CSeq) ? msg.header(resip::h_CSeq).method() : resip::UNKNOWN;
}

}  // namespace

SipDialogMsgCreator::SipDialogMsgCreator(ImsUserProfile* profile) : BaseMsgCreator(profile) {}

SipDialogMsgCreator::~SipDialogMsgCreator() = default;

int SipDialogMsgCreator::MakeSipDialogSendSip(resip::SipMessage* request, resip::SipMessage* out,
                                              resip::SipMessage* hostMessage) {
  if (!mProfile || !out || !hostMessage) {
    IMS_LOG(1, "%s: no profile, message or host message", METHOD_NAME);
    return -1;
  }
  try {
    SipMessageBuilder builder(mProfile, nullptr, request);
    builder.DizSipDialogSetBody(hostMessage);
    resip::SipMessage msg;
    if (builder.DizSipDialogBuild(&msg) != 0) return -1;
    // A CANCEL goes the way of the INVITE it cancels, which the stack knows.
    const resip::MethodTypes method = CSeqMethod(msg);
    if (method != resip::CANCEL) SelectTransType(method, mProfile->mInterface, &msg, true);
    *out = msg;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: host message not completed", METHOD_NAME);
    return -1;
  }
  return 0;
}

int SipDialogMsgCreator::Make480ErrorResponse(resip::SipMessage* request, resip::SipMessage* out) {
  if (!mProfile || !out || !request) {
    IMS_LOG(1, "%s: no profile, message or request", METHOD_NAME);
    return -1;
  }
  try {
    SipMessageBuilder builder(mProfile, nullptr, request);
    builder.SetStatus(480, "");
    resip::SipMessage msg;
    if (builder.Build(&msg) != 0) return -1;
    SelectTransType(CSeqMethod(msg), mProfile->mInterface, &msg, true);
    *out = msg;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: 480 not built", METHOD_NAME);
    return -1;
  }
  return 0;
}
