#include <algorithm>
#include <cctype>
#include <vector>

#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/Helper.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "sdp/SdpUtil.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/SdpContents.h"
#include "sdp/SdpCreator.h"
#include "ua/ImsUserProfile.h"

namespace {

std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The direction a P-Early-Media value gives; -1 for none.
int EarlyMediaHeaderDir(const resip::SipMessage& msg) {
  resip::ExtensionHeader header("P-Early-Media");
  if (!msg.exists(header) || msg.header(header).empty()) return -1;
  const std::string value = Lower(Text(msg.header(header).front().value()));
  if (value.find("sendrecv") != std::string::npos) return 3;
  if (value.find("sendonly") != std::string::npos) return 1;
  if (value.find("recvonly") != std::string::npos) return 2;
  if (value.find("inactive") != std::string::npos) return 0;
  return -1;
}

}  // namespace

// Outgoing leg.

CallUacSession::CallUacSession(CallSession* session, resip::SipMessage* response)
    : mSession(session), mDialog(std::make_unique<CallDialog>()) {
  if (!response) return;
  try {
    if (response->exists(resip::h_CallId)) mDialog->SetCallId(response->header(resip::h_CallId));
    if (response->exists(resip::h_From)) {
      mDialog->SetLocalNameAddr(response->header(resip::h_From));
      if (response->header(resip::h_From).exists(resip::p_tag))
        mDialog->SetLocalTag(response->header(resip::h_From).param(resip::p_tag));
    }
    if (response->exists(resip::h_To)) {
      mDialog->SetRemoteNameAddr(response->header(resip::h_To));
      if (response->header(resip::h_To).exists(resip::p_tag))
        mDialog->SetRemoteTag(response->header(resip::h_To).param(resip::p_tag));
    }
    if (response->exists(resip::h_Contacts))
      mDialog->SetRemoteContact(response->header(resip::h_Contacts));
    if (response->exists(resip::h_RecordRoutes)) {
      resip::ParserContainer<resip::NameAddr> routes = response->header(resip::h_RecordRoutes);
      resip::ParserContainer<resip::NameAddr> reversed;
      std::vector<resip::NameAddr> entries(routes.begin(), routes.end());
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) reversed.push_back(*it);
      mDialog->SetRouteSet(reversed);
    }
    if (response->exists(resip::h_CSeq))
      mDialog->SetLocalCSeq(response->header(resip::h_CSeq).sequence());
  } catch (...) {
    IMS_LOG(1, "%s: response headers not readable", METHOD_NAME);
  }
  if (session) mDialog->SetLocalSdp(session->GetSdpContents(session->mInviteMsg.get()));
}

CallUacSession::~CallUacSession() = default;

int CallUacSession::OnSip(resip::SipMessage* message) {
  if (!message || !message->isResponse()) return -1;
  const int code = message->header(resip::h_StatusLine).statusCode();
  const bool invite =
      message->exists(resip::h_CSeq) && message->header(resip::h_CSeq).method() == resip::INVITE;
  if (code < 200) {
    const bool early = IsEarlyMedia(message);
    if (code == 180) mLocalRinging = !early;
    mState = early ? UAC_EARLYMEDIA : UAC_PROCESSING;
    return 0;
  }
  if (code < 300) {
    if (invite) SendAck(*message);
    mState = UAC_ESTABLISHED;
    return 0;
  }
  mErrorCode = code;
  mErrorText = Text(message->header(resip::h_StatusLine).reason());
  if (const resip::Contents* body = message->getContents()) {
    const resip::Mime& type = body->header(resip::h_ContentType);
    mAdditionalContents = std::make_unique<AdditionalContents>(
        Text(type.type()) + "/" + Text(type.subType()), Text(body->getBodyData()));
  }
  mState = UAC_FAILED;
  return 0;
}

void CallUacSession::SendAck(resip::SipMessage& response) {
  if (!mSession || !mSession->mInviteMsg) return;
  resip::SipMessage ack(*mSession->mInviteMsg);
  resip::RequestLine line(resip::ACK, "SIP/2.0");
  line.uri() = mDialog->GetRemoteContact().empty()
                   ? mSession->mInviteMsg->header(resip::h_RequestLine).uri()
                   : mDialog->GetRemoteContact().front().uri();
  ack.header(resip::h_RequestLine) = line;
  ack.header(resip::h_To) = response.header(resip::h_To);
  ack.header(resip::h_CSeq).method() = resip::ACK;
  ack.remove(resip::h_Vias);
  ack.header(resip::h_Vias).push_back(resip::Via());
  ack.remove(resip::h_Routes);
  if (!mDialog->GetRouteSet().empty()) ack.header(resip::h_Routes) = mDialog->GetRouteSet();
  ack.setContents(std::unique_ptr<resip::Contents>());
  mSession->SendSipMsg(ack);
  mJournal.push_back("ACK " + std::to_string(response.header(resip::h_StatusLine).statusCode()));
}

void CallUacSession::CloseUacSession() {
  mJournal.push_back("CLOSE");
  if (!mSession || !mSession->mInviteMsg) return;
  std::unique_ptr<resip::SipMessage> cancel(resip::Helper::makeCancel(*mSession->mInviteMsg));
  if (!cancel) return;
  mSession->SendSipMsg(*cancel);
  mJournal.push_back("CANCEL");
  mState = CALL_UAC_WAIT_CANCEL_RESP;
}

SdpDirectionType CallUacSession::GetEarlyMediaDir(resip::SipMessage* message,
                                                  SdpDirectionType direction) {
  if (!message) return direction;
  const int dir = EarlyMediaHeaderDir(*message);
  return dir < 0 ? direction : static_cast<SdpDirectionType>(dir);
}

bool CallUacSession::IsEarlyMedia(resip::SipMessage* message) {
  int dir = message ? EarlyMediaHeaderDir(*message) : -1;
  if (dir < 0 && mSession) {
    resip::SdpContents* sdp = mSession->GetSdpContents(message);
    dir = sdp ? static_cast<int>(SdpUtil::GetMediaDirection(SdpUtil::getAudioMedium(sdp))) : 0;
  }
  mEarlyMedia = dir > 0;
  return mEarlyMedia;
}

void CallUacSession::OnLocalPrecondMet(CallType mediaType, int bearerState) {
  mJournal.push_back("PRECOND_MET " + std::to_string(static_cast<int>(mediaType)) + " " +
                     std::to_string(bearerState));
}

bool CallUacSession::onDbrTimeout(CallType mediaType) {
  mJournal.push_back("DBR_TIMEOUT " + std::to_string(static_cast<int>(mediaType)));
  return mDbrTimeoutResult;
}
