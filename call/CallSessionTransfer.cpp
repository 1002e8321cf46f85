// The least of the transfer and conference REFER handling, until that work lands: a REFER
// from the peer is declined (no transfer is accepted without the user), a NOTIFY of a REFER
// subscription is acknowledged, and the answers to a REFER of ours are only logged.
#include <memory>

#include "call/CallSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

namespace {

void Answer(CallSession* session, const resip::SipMessage& request, int code) {
  ImsUserProfile* profile = session->GetUserProfile();
  if (!profile) return;
  resip::SipMessage response;
  if (profile->MakeResponse(response, request, code, "") == 0) session->SendSipMsg(response);
}

}  // namespace

void CallSession::OnSip_ReferReceived(std::unique_ptr<resip::SipMessage> refer) {
  IMS_LOG(2, "%s: :(%d) %s: transfer declined", METHOD_NAME, mSessionId,
          GetStateName(mState).c_str());
  if (refer) Answer(this, *refer, 603);
}

void CallSession::ProcessReferNotify(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (msg && !msg->isResponse()) Answer(this, *msg, 200);
}

#define ZEL_REFER_ANSWER_LOGGED(name)                                                 \
  void CallSession::name(resip::SipMessage*) {                                        \
    IMS_LOG(2, "%s: :(%d) %s", #name, mSessionId, GetStateName(mState).c_str());      \
  }
ZEL_REFER_ANSWER_LOGGED(ProcessRefer202)
ZEL_REFER_ANSWER_LOGGED(ProcessRefer400)
ZEL_REFER_ANSWER_LOGGED(ProcessRefer403)
ZEL_REFER_ANSWER_LOGGED(ProcessRefer404)
ZEL_REFER_ANSWER_LOGGED(ProcessRefer405)
ZEL_REFER_ANSWER_LOGGED(ProcessRefer486)
ZEL_REFER_ANSWER_LOGGED(ProcessRefer488)
ZEL_REFER_ANSWER_LOGGED(ProcessReferUnhandled)
#undef ZEL_REFER_ANSWER_LOGGED
