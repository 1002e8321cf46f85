/*
 * Turns the accepted SUBSCRIBE into an established subscription. SIP messages arrive as event 100
 * and pass to ProcessSipMsg, while events not handled here take the common error path.
 * Process200OkResponse rebuilds the session's dialog, remote target and route set from the
 * response, takes over the granted expiry, informs whoever owns this type of subscription and then
 * moves to the connected state. SubscribeConnected::ReSubscribe later builds its refresh from that
 * dialog and target.
 */
#include "presence/states/SubscribeConnecting.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <vector>

#include "call/CallSession.h"
#include "messaging/IMSession.h"
#include "resip/stack/HeaderTypes.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/StatusLine.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/PresenceRecords.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/siputil/SipUtil.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"

namespace {

std::string Text(const resip::Data& d) { return std::string(d.data(), d.size()); }

// The Contact's URI followed by its own header parameters (";name=value" each).
std::string TargetOf(const resip::NameAddr& contact, bool withParameters) {
  const std::string uri = Text(contact.uri().toString());
  if (!withParameters) return uri;
  // For "<sip:a@h;transport=tcp>;expires=600" the URI keeps its own transport parameter and
  // ";expires=600" is appended from behind the bracket. The display name and the brackets are
  // dropped.
  const std::string whole = Text(resip::Data::from(contact));
  const size_t close = whole.rfind('>');
  // A Contact without brackets, such as "*", is returned as its whole text.
  if (close == std::string::npos) return whole;
  return uri + whole.substr(close + 1);
}

}  // namespace

int SubscribeConnecting::ProcessEvent(EventMessage& message) {
  const int what = message.GetWhat();
  IMS_LOG(2, "%s:%s() %d", GetName(), "ProcessEvent", what);
  switch (what) {
    case 100: {
      std::unique_ptr<Object> payload = message.TakeOwnedPayload();
      return ProcessSipMsg(TransactionUserHandler::MoveSipMessage(payload));
    }
    // A retry that comes due while no answer has been accepted sends the SUBSCRIBE again.
    case SubscribeSession::EVENT_TRY_RESUBSCRIPTION:
      TrySubscribe(message);
      return 0;
    default:
      return ProcessErrorEvent(message);
  }
}

// Returns -1 when the CSeq names another method or a header does not parse; in both cases the
// expiry, the notices and the state change below are skipped.
int SubscribeConnecting::Process200OkResponse(resip::SipMessage* response) {
  const int code = response->header(resip::h_StatusLine).responseCode();
  IMS_LOG(2, "%s:%s() status code(%d)", GetName(), "Process200OkResponse", code);
  const int mno = static_cast<int>(mUserProfile ? mUserProfile->mMno : 0);
  try {
    if (response->header(resip::h_CSeq).method() != resip::SUBSCRIBE) {
      IMS_LOG(1, "%s:%s() Wrong method(%s)", GetName(), "Process200OkResponse",
              Text(response->header(resip::h_CSeq).unknownMethodName()).c_str());
      return -1;
    }

    BaseDialog dialog;
    dialog.SetCallId(response->header(resip::h_CallId));
    // This side sent the SUBSCRIBE, so From holds the local tag and To the remote one. Either tag
    // may be absent and is then left unset.
    if (response->header(resip::h_From).exists(resip::p_tag)) {
      dialog.SetLocalTag(response->header(resip::h_From).param(resip::p_tag));
    }
    if (response->header(resip::h_To).exists(resip::p_tag)) {
      dialog.SetRemoteTag(response->header(resip::h_To).param(resip::p_tag));
    }
    // The session's dialog object is reused in place: unregister while it still holds the old ids,
    // and register once it holds the new ones.
    mSession->UnRegisterDialogHandler(&mSession->mDialog);
    mSession->mDialog = dialog;
    mSession->RegisterDialogHandler(&mSession->mDialog);

    // Only the first Contact counts. If it is missing or malformed, the remote target known so far
    // is kept.
    if (response->exists(resip::h_Contacts) && !response->header(resip::h_Contacts).empty() &&
        response->header(resip::h_Contacts).front().isWellFormed()) {
      bool parameters = true;
      if (mType == SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE) {
        IMS_LOG(2, "%s, skip encodeParameters for GroupChat", GetName());
        parameters = false;
      } else if (mType == SubscribeSession::TYPE_CALL_CONFERENCE && (mno == 11 || mno == 14)) {
        IMS_LOG(2, "%s, skip it for RWC or TLS conf call", GetName());
        parameters = false;
      }
      mSession->mRemoteTarget = TargetOf(response->header(resip::h_Contacts).front(), parameters);
      // The registration subscription also leaves its target in the profile, so it can be read
      // outside this session.
      if (mType == SubscribeSession::TYPE_REG && mUserProfile) {
        mUserProfile->mRegSubscribeContact = mSession->mRemoteTarget;
      }
    }

    // A Record-Route that does not parse counts as none: the subscription still stands.
    const bool routesRead = resiputils::AllWellFormed(*response, resip::h_RecordRoutes);
    if (!routesRead) {
      IMS_LOG(1, "%s:%s() unreadable Record-Route taken as absent", GetName(), "Process200OkResponse");
    }
    if (routesRead && response->exists(resip::h_RecordRoutes) &&
        !response->header(resip::h_RecordRoutes).empty()) {
      // Record-Route lists the hops from the notifier back to us; Route goes the other way
      // (RFC 3261 12.1.2).
      const auto& recordRoutes = response->header(resip::h_RecordRoutes);
      BaseDialog::NameAddrs routes;
      const bool asReceived =
          mno == 33 || mno == 34 || (mUserProfile && mUserProfile->IsChinaOperator());
      if (asReceived) IMS_LOG(2, "Update RouteSet for Subscribe");
      std::vector<resip::NameAddr> received(recordRoutes.begin(), recordRoutes.end());
      // Walks backwards: received as p2, p1, the route set becomes p1, p2.
      for (auto it = received.rbegin(); it != received.rend(); ++it) {
        if (asReceived) {
          routes.push_back(*it);
          continue;
        }
        // The hop is rebuilt from its host alone, so "sips:x@p1:5070;transport=tcp;lr" becomes
        // "sip:p1;lr". User, port and other parameters are dropped, except for the operators that
        // get the entries as received.
        resip::NameAddr hop;
        hop.uri().scheme() = "sip";
        hop.uri().host() = it->uri().host();
        // Merely accessing the parameter on a non-const URI adds it; lr marks the hop as a loose
        // router.
        hop.uri().param(resip::p_lr);
        routes.push_back(hop);
      }
      mSession->mDialog.SetRouteSet(routes);
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s:%s() headers do not parse", GetName(), "Process200OkResponse");
    return -1;
  }

  const int64_t expires = ReadSeconds(*response, resip::Headers::Expires);
  // A negative value leaves the current expiry alone. The clamp prevents wrap-around: with a
  // 32-bit unsigned, 5000000000 becomes 4294967295 and not 705032704.
  if (expires >= 0) UpdateExpires(static_cast<unsigned>(std::min<int64_t>(expires, UINT_MAX)));

  const std::string reason = Text(response->header(resip::h_StatusLine).reason());
  // Conference types tell the call or IM handler, if there is one, by event. The others report
  // through OnNotify with a status object that lives only inside its case.
  switch (mType) {
    case SubscribeSession::TYPE_CALL_CONFERENCE:
      if (Handler* call = mSession->CallHandler()) {
        SendEventMessage(CreateEventMessage(call, CallSession::EVENT_CONF_SUBSCRIBED, nullptr, 1));
      }
      break;
    case SubscribeSession::TYPE_PRESENCE: {
      PresenceSubscribeStatus status(mHandle, true, code, reason, mSession->mSubscriptionId, 0);
      mSession->OnNotify(&status);
      // The 2xx only accepts the subscription; presence data comes by NOTIFY. When this wait runs
      // out, SubscribeConnected ends the session through OnTerminated.
      mSession->ArmTimer(SubscribeSession::EVENT_SUBSCRIPTION_TERMINATED,
                         SubscribeSession::kPresenceNotifyWaitMs);
      break;
    }
    case SubscribeSession::TYPE_DIALOG: {
      DialogSubscribeStatus status(20008, mHandle, code, reason);
      mSession->OnNotify(&status);
      break;
    }
    case SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE:
      if (Handler* im = mSession->ImHandler()) {
        SendEventMessage(CreateEventMessage(im, IMSession::EVENT_GROUP_CHAT_SUBSCRIBED, nullptr, 1));
      }
      break;
    case SubscribeSession::TYPE_GROUP_LIST:
    case SubscribeSession::TYPE_GROUP_INFO: {
      GroupChatSubscribeStatus status(mHandle, true, code, reason, mSession->mSubscriptionId);
      mSession->OnNotify(&status);
      break;
    }
    case SubscribeSession::TYPE_REG:
      // For other operator numbers a registration subscription is established without a status to
      // the host.
      if (mno == 41) {
        SubscribeStatus status(10013, mHandle, code, reason);
        mSession->OnNotify(&status);
      }
      break;
    default:
      break;
  }
  // Reached for types without a case too, and only after the dialog, expiry and notices are done.
  TransitionTo(SubscribeSession::STATE_CONNECTED);
  return 0;
}
