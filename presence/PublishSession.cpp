/*
 * Runs one publication as a machine of four states: initial, connecting, connected and
 * disconnecting. HandleEvent passes host requests, timer events and SIP answers to the current
 * state, which has the profile's message creator build a PUBLISH, sends it and moves on. Final
 * answers go through ProcessSipMessageAndNotify, which lets the state handle success or error and
 * then reports a status to the host. The states share the session's mPublishDialog, which holds
 * the entity tag, expiry and CSeq. Initialize must run before the first event, because it creates
 * the states.
 */
#include "presence/PublishSession.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <string>

#include "call/CallManager.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/StatusLine.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/siputil/SipUtil.h"
#include "runtime/Request.h"
#include "runtime/ZelIms.h"
#include "runtime/records/PresenceRecords.h"
#include "ua/ImsUserProfile.h"
#include "ua/OutOfTransManager.h"
#include "ua/TransactionUserHandler.h"

namespace {

// Without a profile the result is 0, which matches none of the special cases below, so the default
// refresh rule applies.
int Mno(ImsUserProfile* profile) { return profile ? static_cast<int>(profile->mMno) : 0; }

// Copies by length, so the data needs no terminating zero.
std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

}  // namespace

// ---- session ----

PublishSession::PublishSession(int profileHandle, BaseManager* owner, ZelIms* root)
    : BaseSession(profileHandle, owner, root) {
  mPublishDialog.Reset();
}

PublishSession::~PublishSession() = default;

int PublishSession::Initialize() {
  if (BaseSession::Initialize() != 0) return -1;
  RegisterDialogHandler(&mPublishDialog);
  mPublishDialog.Reset();
  // A second start keeps the states it has.
  if (!mStateMachine.GetState(STATE_INITIAL)) {
    // The array is indexed by the state key, so its order must follow the STATE_ constants, and
    // those must run from 0 to 3. A new state has to be added in both places.
    PublishState* states[] = {new PublishInitial, new PublishConnecting, new PublishConnected,
                              new PublishDisconnecting};
    for (int key = STATE_INITIAL; key <= STATE_DISCONNECTING; ++key) {
      // The states reach the dialog, timer and profile through this pointer, so it is set before
      // the machine can use them.
      states[key]->SetSession(this);
      mStateMachine.AddState(key, states[key]);
    }
  }
  mStateMachine.SetInitialState(STATE_INITIAL);
  return 0;
}

int PublishSession::Finalize() {
  // The timer's event is addressed to this session and so must not outlive it. An id of -1 means
  // that no timer is armed.
  if (mRepublishTimerId != -1) {
    CancelDelayedMessage(mRepublishTimerId);
    mRepublishTimerId = -1;
  }
  UnRegisterDialogHandler(&mPublishDialog);
  for (int key = STATE_INITIAL; key <= STATE_DISCONNECTING; ++key) mStateMachine.DelState(key);
  return BaseSession::Finalize();
}

// A host request is answered as soon as the state has dealt with it: success means that the
// PUBLISH went out, not that the server took it. The server's verdict follows as a
// PresencePublishStatus.
bool PublishSession::HandleEvent(EventMessage& message) {
  const int what = message.GetWhat();
  IMS_LOG(2, "%s:%s: %d", GetName(), "HandleEvent", what);
  switch (what) {
    case EVENT_TRY_PUBLISH:
      IMS_LOG(2, "%s:%s: EVENT_PRESENCE_PUBLISH(%d)", GetName(), "HandleEvent", what);
      break;
    case EVENT_TRY_UNPUBLISH:
      IMS_LOG(2, "%s:%s: EVENT_PRESENCE_UNPUBLISH(%d)", GetName(), "HandleEvent", what);
      break;
    case EVENT_TRY_REPUBLISH:
      IMS_LOG(2, "%s:%s: EVENT_PRESENCE_REPUBLISH(%d)", GetName(), "HandleEvent", what);
      break;
    case EVENT_TRY_PUBLISH_DIALOG:
      IMS_LOG(2, "%s:%s: EVENT_TRY_PUBLISH_DIALOG(%d)", GetName(), "HandleEvent", what);
      break;
    case 100:
      IMS_LOG(2, "%s:%s: EVENT_RECEIVE_SIP_FROM_NW(%d)", GetName(), "HandleEvent", what);
      break;
    default:
      // A host request still gets its answer.
      if (auto* request = dynamic_cast<Request*>(message.GetPayload())) {
        GeneralRespData answer(mHandle, GeneralRespData::FAILURE,
                               GeneralRespData::REASON_STATE_ERROR);
        OnResponse(request, &answer);
      }
      return true;
  }
  // Cleared before the state runs, because TryRepublish may arm a new timer. Clearing afterwards
  // would lose the new id, and not clearing would make ScheduleRepublishMsg cancel a timer that
  // has already fired.
  if (what == EVENT_TRY_REPUBLISH) mRepublishTimerId = -1;  // it has fired
  const int result = mStateMachine.ProcessEvent(message);
  // SIP messages and refresh timers carry no Request, so no answer is produced for them, whatever
  // the state returned.
  if (auto* request = dynamic_cast<Request*>(message.GetPayload())) {
    GeneralRespData answer(mHandle, result == 0 ? GeneralRespData::SUCCESS : GeneralRespData::FAILURE,
                           result == 0 ? GeneralRespData::REASON_NONE
                                       : GeneralRespData::REASON_STATE_ERROR);
    OnResponse(request, &answer);
  }
  return true;
}

// Found by comparing pointers with the registered states; -1 when none of them is current.
int PublishSession::GetStateKey() const {
  State* current = mStateMachine.GetCurrentState();
  for (int key = STATE_INITIAL; key <= STATE_DISCONNECTING; ++key) {
    if (current && current == mStateMachine.GetState(key)) return key;
  }
  return -1;
}

int PublishSession::ScheduleRepublishMsg() {
  return ScheduleRepublishMsg(CalculateRefreshTime(mPublishDialog.mGrantedExpires));
}

int PublishSession::ScheduleRepublishMsg(int seconds) {
  IMS_LOG(2, "%s: %s()", GetName(), "ScheduleRepublishMsg");
  // The event remembers the CSeq at the time of arming. UpdateDialog raises that number with each
  // accepted PUBLISH, so a timer armed at 5 that fires when the dialog is at 6 is recognised in
  // TryRepublish as out of date.
  auto* cseq = new PrimitiveData<int>(static_cast<int>(mPublishDialog.GetLocalCSeq()));
  EventMessage* event = CreateEventMessage(this, EVENT_TRY_REPUBLISH, cseq, 0, true);
  IMS_LOG(2, "%s: %s() set republish %d", GetName(), "ScheduleRepublishMsg", seconds);
  // At most one refresh is pending; arming again replaces the earlier one.
  if (mRepublishTimerId != -1) CancelDelayedMessage(mRepublishTimerId);
  // The alarms take an int of milliseconds.
  const long long ms = seconds <= 0 ? 0 : static_cast<long long>(seconds) * 1000;
  // The product is computed in 64 bits and then capped: 3,000,000 seconds are 3,000,000,000 ms,
  // above INT_MAX, so the delay becomes 2,147,483,647 ms, about 24.8 days.
  mRepublishTimerId = SendDelayedMessage(event, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
  return mRepublishTimerId;
}

// Gives the seconds to wait before refreshing, always from the granted expiry and by a rule chosen
// through mMno. For 3600 seconds the rules give 2880 for 1, 3060 for 2, 3240 for 3, 3000 for 4 to
// 6, and 2520 for the rest.
int PublishSession::CalculateRefreshTime(int expires) {
  const int mno = Mno(GetUserProfile());
  int refresh = 0;
  if (mno == 1) {
    refresh = static_cast<int>(expires * 0.8);
  } else if (mno == 2) {
    refresh = static_cast<int>(expires * 0.85);
  } else if (mno == 3) {
    const int a = expires - 120;
    const int b = (9 * expires) / 10;
    // Takes the earlier of 120 seconds before the end and nine tenths of the time; the first wins
    // below 1200. The floor catches short grants: for 60 the values are -60 and 54, and the result
    // is 10 instead of a negative delay.
    refresh = std::max(std::min(a, b), 10);
  } else if (mno == 4 || mno == 5 || mno == 6) {
    // The two branches meet at 1200, where both give 600, so the result does not jump there.
    refresh = expires <= 1200 ? static_cast<int>(expires * 0.5) : expires - 600;
  } else {
    refresh = static_cast<int>(expires * 0.7);
  }
  IMS_LOG(2, "%s: CalculateRefreshTime %d:", GetName(), refresh);
  return refresh;
}

// Does not delete the session. It sends the handle to the manager, which does the release when it
// handles the event; a state can therefore call this in the middle of its own ProcessEvent.
void PublishSession::Release() {
  // The call manager hears the end of its dialog publication under its own event number.
  const int event = dynamic_cast<CallManager*>(mManager)
                        ? CallManager::EVENT_PUBLISH_DIALOG_TERMINATED
                        : EVENT_PUBLISH_TERMINATED;
  if (!mManager) return;
  SendEventMessage(
      CreateEventMessage(mManager, event, new PrimitiveData<int>(mHandle), 0, true));
}

// ---- shared state operations ----

PublishSession::PublishState::~PublishState() = default;

int PublishSession::PublishState::TransitionTo(int key) {
  return mSession ? mSession->mStateMachine.TransitionTo(key) : -1;
}

void PublishSession::PublishState::SendSipMsg(const resip::SipMessage& msg) {
  IMS_LOG(2, "%s %s()", GetName(), "SendSipMsg");
  mSession->SendSipMsg(msg);
}

// The defaults of both handlers do nothing; a state that expects answers overrides them.
int PublishSession::PublishState::Process200OkResponse(resip::SipMessage*) { return 0; }

int PublishSession::PublishState::ProcessErrorMsg(resip::SipMessage*) { return 0; }

// Builds and sends a PUBLISH for a host request. On -1 nothing was sent and the state is
// unchanged, and HandleEvent turns the result into a failure answer.
int PublishSession::PublishState::TryPublish(Request* request, PublishType type) {
  IMS_LOG(2, "%s %s()", GetName(), "TryPublish");
  resip::SipMessage msg;
  ImsUserProfile* profile = mSession->GetUserProfile();
  if (!profile || !profile->mPublishMsgCreator) {
    IMS_LOG(1, "%s %s() userProfile not found", GetName(), "TryPublish");
    return -1;
  }
  PublishDialog& dialog = mSession->mPublishDialog;
  ImsData* record = request ? request->GetData() : nullptr;
  int built = 0;
  if (type == PUBLISH_TYPE_DIALOG) {
    auto* data = dynamic_cast<CallPublishData*>(record);
    if (!data) {
      IMS_LOG(1, "%s %s() data is null", GetName(), "TryPublish");
      return -1;
    }
    // An expiry of 0 in the record means that the value already in the dialog is kept.
    if (data->mExpires != 0) dialog.mExpires = data->mExpires;
    mSession->mIsRefresh = false;
    built = profile->mPublishMsgCreator->MakePublish(&msg, &dialog, PUBLISH_TYPE_DIALOG, nullptr,
                                                     data);
  } else if (type == PUBLISH_TYPE_PRESENCE) {
    auto* data = dynamic_cast<PresencePublishData*>(record);
    if (!data) {
      IMS_LOG(1, "%s %s() data is null", GetName(), "TryPublish");
      return -1;
    }
    if (data->mExpireTime == 0) {
      // For this one profile version a zero expiry is let through and the dialog keeps the value
      // it has, which is 0 after a reset. For the others it is refused before anything is built.
      if (profile->mRcsProfileVersion != "UP_1.0") {
        IMS_LOG(1, "%s %s() mExpireTime is zero", GetName(), "TryPublish");
        return -1;
      }
    } else {
      dialog.mExpires = data->mExpireTime;
    }
    // Marks the coming answer as one to a host request, so its status is not reported as a refresh
    // and a 400 is not retried.
    mSession->mIsRefresh = false;
    built = profile->mPublishMsgCreator->MakePublish(&msg, &dialog, PUBLISH_TYPE_PRESENCE, data,
                                                     nullptr);
  } else {
    return 0;
  }
  if (built != 0) {
    // Nothing to send: the host hears the refusal.
    IMS_LOG(1, "%s %s() PUBLISH not built", GetName(), "TryPublish");
    return -1;
  }
  // Each host request starts with the full number of retries.
  mSession->mBadRequestRetries = 0;
  SendSipMsg(msg);
  TransitionTo(STATE_CONNECTING);
  return 0;
}

// Sends the refresh when the timer fires. A result of 0 also covers refreshes that were put off or
// dropped; any other result makes the calling state release the session.
int PublishSession::PublishState::TryRepublish(PrimitiveData<int>* payload) {
  IMS_LOG(2, "%s %s()", GetName(), "TryRepublish");
  ImsUserProfile* profile = mSession->GetUserProfile();
  if (!profile || !profile->mPublishMsgCreator) {
    IMS_LOG(1, "%s %s() profile not found", GetName(), "TryRepublish");
    return -1;
  }
  PublishDialog& dialog = mSession->mPublishDialog;
  IMS_LOG(2, "%s %s() IsTransSuspended : %d", GetName(), "TryRepublish",
          profile->mIsTransSuspended ? 1 : 0);
  if (profile->mIsTransSuspended) {
    // While suspended nothing is sent, but the timer is armed again with the unchanged CSeq, so
    // the refresh is tried later instead of being lost.
    mSession->ScheduleRepublishMsg(mSession->CalculateRefreshTime(dialog.mGrantedExpires));
    IMS_LOG(2, "%s %s() TryRepublish skip because of data suspend", GetName(), "TryRepublish");
    return 0;
  }
  if (!payload) return 0;
  // Another PUBLISH has been accepted since this timer was armed, and entering the connected state
  // then armed its own timer, so this one is dropped.
  if (payload->GetValue() != static_cast<int>(dialog.GetLocalCSeq())) {
    IMS_LOG(2, "%s %s() Cseq Number of Republish is expired. republish abort for the Cseq %d",
            GetName(), "TryRepublish", payload->GetValue());
    return 0;
  }
  // Read when the answer comes: it marks the status as a refresh and allows the retry after a 400.
  mSession->mIsRefresh = true;
  if (ZelIms* root = mSession->mRoot) {
    if (OutOfTransManager::Alive()) root->GetOutOfTransManager()->GeneratePani(nullptr, mSession->mHandle);
  }
  resip::SipMessage msg;
  if (profile->mPublishMsgCreator->MakeRepublish(&msg, &dialog) != 0) {
    IMS_LOG(1, "%s %s() refresh not built", GetName(), "TryRepublish");
    return -1;
  }
  SendSipMsg(msg);
  TransitionTo(STATE_CONNECTING);
  return 0;
}

// The request itself is not needed, since the removal is built from the dialog of the last
// accepted PUBLISH.
int PublishSession::PublishState::TryUnpublish(Request*) {
  IMS_LOG(2, "%s %s()", GetName(), "TryUnpublish");
  ImsUserProfile* profile = mSession->GetUserProfile();
  if (!profile || !profile->mPublishMsgCreator) {
    IMS_LOG(1, "%s %s() userProfile not found", GetName(), "TryUnpublish");
    return -1;
  }
  resip::SipMessage msg;
  if (profile->mPublishMsgCreator->MakeUnpublish(&msg, &mSession->mPublishDialog) != 0) {
    IMS_LOG(1, "%s %s() removal not built", GetName(), "TryUnpublish");
    return -1;
  }
  SendSipMsg(msg);
  // In this state the answer is reported under the unpublish identifier instead of the session's
  // mNotifyId.
  TransitionTo(STATE_DISCONNECTING);
  return 0;
}

// Takes over from an accepted PUBLISH what the next one needs. Apart from the route set, which
// stays when no usable Record-Route came, the values are those of this answer.
void PublishSession::PublishState::UpdateDialog(resip::SipMessage* response) {
  PublishDialog& dialog = mSession->mPublishDialog;
  dialog.IncreaseLocalCSeq();
  dialog.SetRemoteCSeq(response->header(resip::h_CSeq).sequence());
  // A response repeats the request's From, so its tag is the local one, and the To tag was added
  // by the other side.
  if (response->header(resip::h_From).exists(resip::p_tag)) {
    dialog.SetLocalTag(response->header(resip::h_From).param(resip::p_tag));
  }
  if (response->header(resip::h_To).exists(resip::p_tag)) {
    dialog.SetRemoteTag(response->header(resip::h_To).param(resip::p_tag));
  }
  dialog.SetCallId(response->header(resip::h_CallId));
  // A 2xx without SIP-ETag clears the earlier tag, so an outdated one is not sent again.
  dialog.mSipETag =
      response->exists(resip::h_SIPETag) ? response->header(resip::h_SIPETag).value() : resip::Data();
  // An Expires or Record-Route that does not parse counts as none.
  const resip::ExpiresCategory* expires = resiputils::ReadHeader(*response, resip::h_Expires);
  // The header's value is unsigned 32 bits. Capping it keeps a value such as 4294967295 from
  // turning negative in the int; it becomes 2147483647.
  dialog.mGrantedExpires =
      expires ? static_cast<int>(std::min<uint32_t>(expires->value(), INT_MAX)) : 0;
  if (response->exists(resip::h_RecordRoutes) &&
      resiputils::AllWellFormed(*response, resip::h_RecordRoutes)) {
    // PUBLISH makes no dialog (RFC 3903): the last answer's proxies are the route set, they are
    // not added to the ones before.
    BaseDialog::NameAddrs routes;
    for (const resip::NameAddr& entry : response->header(resip::h_RecordRoutes)) {
      // Each hop is rebuilt from the host alone, with lr for loose routing; scheme, port and other
      // parameters of the entry are not carried over. The order is that of the response.
      resip::NameAddr hop;
      hop.uri().scheme() = "sip";
      hop.uri().host() = entry.uri().host();
      hop.uri().param(resip::p_lr);
      routes.push_back(hop);
    }
    dialog.SetRouteSet(routes);
  }
}

// Handles each SIP answer for the connecting and disconnecting states. The state passes the
// identifier under which the host is told, while virtual calls let it react to success or error
// before the status goes out.
int PublishSession::PublishState::ProcessSipMessageAndNotify(resip::SipMessage* response,
                                                            int notifyId) {
  if (!response || !response->isResponse()) {
    IMS_LOG(1, "%s %s() not a response, dropped", GetName(), "ProcessSipMessageAndNotify");
    return 0;
  }
  ImsUserProfile* profile = mSession->GetUserProfile();
  int code = 0;
  std::string reason;
  // The stack parses headers on first access and throws if they are malformed. Without a status
  // code there is nothing to report, so such an answer is dropped.
  try {
    code = response->header(resip::h_StatusLine).statusCode();
    reason = Text(response->header(resip::h_StatusLine).reason());
  } catch (const std::exception&) {
    IMS_LOG(1, "%s %s() no status line", GetName(), "ProcessSipMessageAndNotify");
    return 0;
  }
  IMS_LOG(2, "%s: receive from resip-status code(%d)", GetName(), code);
  if (code < 200) {
    // Not the answer yet: the final response follows.
    IMS_LOG(2, "%s %s() provisional %d ignored", GetName(), "ProcessSipMessageAndNotify", code);
    return 0;
  }
  PresencePublishStatus status(notifyId, mSession->mHandle, 0);
  status.mStatusCode = code;
  status.mReason = reason;
  try {
    if (response->exists(resip::h_MinExpires)) {
      status.mMinExpires = static_cast<int>(
          std::min<uint32_t>(response->header(resip::h_MinExpires).value(), INT_MAX));
    }
    // Both conditions must hold: the first PUBLISH of a sequence, with CSeq 1, is not counted as a
    // refresh even if the flag is set.
    status.mIsRefresh = response->header(resip::h_CSeq).sequence() >= 2 && mSession->mIsRefresh;
    if (response->exists(resip::h_RetryAfter)) {
      status.mRetryAfter = static_cast<int>(
          std::min<uint32_t>(response->header(resip::h_RetryAfter).value(), INT_MAX));
    }
    // A refused refresh is repeated after one second without telling the host. The session stays
    // in the connecting state, which accepts the timer for this same mMno, and the CSeq has not
    // moved because no 2xx came, so TryRepublish does not take the timer for an old one.
    if (code == 400 && Mno(profile) == 2 && status.mIsRefresh) {
      if (mSession->mBadRequestRetries < kMaxBadRequestRetries) {
        ++mSession->mBadRequestRetries;
        IMS_LOG(2, "%s, %s() retry the refresh publish", GetName(), "ProcessSipMessageAndNotify");
        mSession->ScheduleRepublishMsg(1);
        return 0;
      }
      // The added 1 is the refusal at hand, which was not counted as a retry.
      IMS_LOG(1, "%s, %s() refresh refused %d times, reported", GetName(),
              "ProcessSipMessageAndNotify", mSession->mBadRequestRetries + 1);
    }
    if (code < 300) {
      // Must come before the lines below, which read what it stored in the dialog. After an
      // unpublish the state has moved to initial and the dialog is reset, so the tag reported is
      // empty.
      Process200OkResponse(response);
      status.mResult = 1;
      status.mETag = Text(mSession->mPublishDialog.mSipETag);
      status.mRefreshTime = mSession->CalculateRefreshTime(mSession->mPublishDialog.mGrantedExpires);
    } else {
      ProcessErrorMsg(response);
    }
  } catch (const std::exception&) {
    // An answer that cannot be read is a failed one: the publication starts over.
    IMS_LOG(1, "%s %s() headers do not parse", GetName(), "ProcessSipMessageAndNotify");
    // Some fields may have been filled before the exception. They are cleared so that the host
    // does not get a half-read answer; status code and reason were read earlier and stay.
    status.mResult = 0;
    status.mETag.clear();
    status.mRefreshTime = 0;
    status.mMinExpires = 0;
    status.mRetryAfter = 0;
    ProcessErrorMsg(response);
  }
  // The silent retry returns before this line, so the count survives from one retry to the next
  // and is cleared once an answer is reported.
  mSession->mBadRequestRetries = 0;
  mSession->OnNotify(&status);
  return 0;
}

// ---- states ----

namespace {

// Takes the message out of the event, so the caller owns it and it is freed when the handler
// returns. A null result is dropped by ProcessSipMessageAndNotify.
std::unique_ptr<resip::SipMessage> TakeSip(EventMessage& message) {
  std::unique_ptr<Object> payload = message.TakeOwnedPayload();
  return TransactionUserHandler::MoveSipMessage(payload);
}

// The handlers ask this before they touch dialog or state, so an answer to another method leaves
// both as they are.
bool IsPublishResponse(const char* state, const char* method, resip::SipMessage* response) {
  if (response->header(resip::h_CSeq).method() == resip::PUBLISH) return true;
  IMS_LOG(1, "%s, %s() Shouldn't arrive here, method is not PUBLISH", state, method);
  return false;
}

}  // namespace

// With nothing published, an unpublish gets -1 and with it a failure answer.
int PublishSession::PublishInitial::ProcessEvent(EventMessage& message) {
  const int what = message.GetWhat();
  IMS_LOG(2, "%s, %s() %d", GetName(), "ProcessEvent", what);
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  switch (what) {
    case EVENT_TRY_PUBLISH:
      // Kept in the session because the answer arrives later, in the connecting state, which no
      // longer knows which kind of publish was asked for.
      mSession->mNotifyId = PresencePublishStatus::PRESENCE_PUBLISH_ID;
      return TryPublish(request, PUBLISH_TYPE_PRESENCE);
    case EVENT_TRY_PUBLISH_DIALOG:
      mSession->mNotifyId = PresencePublishStatus::CALL_PUBLISH_ID;
      return TryPublish(request, PUBLISH_TYPE_DIALOG);
    case EVENT_TRY_REPUBLISH:
      // A timer left over from an ended publication is ignored without counting as an error.
      return 0;
    default:
      return -1;
  }
}

// Each return to this state forgets entity tag, target and expiry, so the next publish starts
// afresh.
void PublishSession::PublishInitial::Enter() { mSession->mPublishDialog.Reset(); }

// One PUBLISH is under way here, so further host requests fall to the default and are answered
// with a state error.
int PublishSession::PublishConnecting::ProcessEvent(EventMessage& message) {
  const int what = message.GetWhat();
  IMS_LOG(2, "%s, %s() %d", GetName(), "ProcessEvent", what);
  switch (what) {
    case 100: {
      std::unique_ptr<resip::SipMessage> msg = TakeSip(message);
      ProcessSipMessageAndNotify(msg.get(), mSession->mNotifyId);
      return 0;
    }
    case EVENT_TRY_REPUBLISH: {
      // Lets through the repeat after a 400 and drops other timers: the answer being waited for
      // leads to a new timer on success.
      if (Mno(mSession->GetUserProfile()) != 2 || !mSession->mIsRefresh) return 0;
      IMS_LOG(2, "%s, %s() EVENT_TRY_REPUBLISH", GetName(), "ProcessEvent");
      const int result = TryRepublish(dynamic_cast<PrimitiveData<int>*>(message.GetPayload()));
      if (result != 0) mSession->Release();
      return result;
    }
    default:
      return -1;
  }
}

int PublishSession::PublishConnecting::Process200OkResponse(resip::SipMessage* response) {
  IMS_LOG(2, "%s, %s() Status code(%d)", GetName(), "Process200OkResponse",
          response->header(resip::h_StatusLine).statusCode());
  if (!IsPublishResponse(GetName(), "Process200OkResponse", response)) return -1;
  // Must precede the transition, because entering the connected state computes the refresh from
  // the granted expiry and stamps the timer with the new CSeq.
  UpdateDialog(response);
  TransitionTo(STATE_CONNECTED);
  return 0;
}

int PublishSession::PublishConnecting::ProcessErrorMsg(resip::SipMessage* response) {
  const int code = response->header(resip::h_StatusLine).statusCode();
  IMS_LOG(4, "%s %s() Error:%d ", GetName(), "ProcessErrorMsg", code);
  IMS_LOG(1, "%s %s() Unsupported Error Type:%d ", GetName(), "ProcessErrorMsg", code);
  // An error ends the publication on this side, for a refresh as well as for a first PUBLISH, and
  // the host has to publish again.
  TransitionTo(STATE_INITIAL);
  return -1;
}

int PublishSession::PublishConnected::ProcessEvent(EventMessage& message) {
  const int what = message.GetWhat();
  IMS_LOG(2, "%s, %s() %d", GetName(), "ProcessEvent", what);
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  switch (what) {
    case EVENT_TRY_PUBLISH:
      IMS_LOG(2, "%s, %s() EVENT_PRESENCE_PUBLISH", GetName(), "ProcessEvent");
      // The dialog is not reset, so the creator gets the current entity tag along with the new
      // data. mNotifyId also stays as it was.
      return TryPublish(request, PUBLISH_TYPE_PRESENCE);
    case EVENT_TRY_PUBLISH_DIALOG:
      IMS_LOG(2, "%s, %s() EVENT_PRESENCE_PUBLISH", GetName(), "ProcessEvent");
      return TryPublish(request, PUBLISH_TYPE_DIALOG);
    case EVENT_TRY_UNPUBLISH:
      IMS_LOG(2, "%s, %s() EVENT_PRESENCE_UNPUBLISH", GetName(), "ProcessEvent");
      return TryUnpublish(request);
    case EVENT_TRY_REPUBLISH: {
      IMS_LOG(2, "%s, %s() EVENT_PRESENCE_REPUBLISH", GetName(), "ProcessEvent");
      const int result = TryRepublish(dynamic_cast<PrimitiveData<int>*>(message.GetPayload()));
      // A refresh that could not be built has no host request to answer, so the manager is told to
      // end the session instead.
      if (result != 0) mSession->Release();
      return result;
    }
    case 100:
      IMS_LOG(2, "%s, %s() EVENT_RECEIVE_SIP_FROM_NW: does not expect Message from NW", GetName(),
              "ProcessEvent");
      // Taken only to be freed; the returned pointer is discarded at once.
      TakeSip(message);
      return -1;
    default:
      return -1;
  }
}

// Reached after a first PUBLISH and after each refresh, which is what keeps the chain of refreshes
// going.
void PublishSession::PublishConnected::Enter() {
  mSession->ScheduleRepublishMsg(
      mSession->CalculateRefreshTime(mSession->mPublishDialog.mGrantedExpires));
}

int PublishSession::PublishConnected::ProcessErrorMsg(resip::SipMessage* response) {
  const int code = response->header(resip::h_StatusLine).statusCode();
  IMS_LOG(4, "%s %s() Error:%d ", GetName(), "ProcessErrorMsg", code);
  IMS_LOG(1, "%s %s() Unsupported Error Type:%d ", GetName(), "ProcessErrorMsg", code);
  return -1;
}

int PublishSession::PublishDisconnecting::ProcessEvent(EventMessage& message) {
  const int what = message.GetWhat();
  IMS_LOG(2, "%s, %s() %d", GetName(), "ProcessEvent", what);
  // Everything but a SIP message is refused here, including a refresh timer that fires late, so a
  // publication being removed is not renewed.
  if (what != 100) return -1;
  std::unique_ptr<resip::SipMessage> msg = TakeSip(message);
  ProcessSipMessageAndNotify(msg.get(), PresencePublishStatus::PRESENCE_UNPUBLISH_ID);
  return 0;
}

int PublishSession::PublishDisconnecting::Process200OkResponse(resip::SipMessage* response) {
  IMS_LOG(2, "%s, %s() Status code(%d)", GetName(), "Process200OkResponse",
          response->header(resip::h_StatusLine).statusCode());
  if (!IsPublishResponse(GetName(), "Process200OkResponse", response)) return -1;
  mSession->UnRegisterDialogHandler(&mSession->mPublishDialog);
  TransitionTo(STATE_INITIAL);
  return 0;
}

int PublishSession::PublishDisconnecting::ProcessErrorMsg(resip::SipMessage* response) {
  const int code = response->header(resip::h_StatusLine).statusCode();
  IMS_LOG(4, "%s %s() Error:%d ", GetName(), "ProcessErrorMsg", code);
  IMS_LOG(1, "%s %s() Unsupported Error Type:%d ", GetName(), "ProcessErrorMsg", code);
  // A failed removal is forgotten on this side too. No refresh follows, so what the server still
  // holds lapses with its expiry.
  TransitionTo(STATE_INITIAL);
  return -1;
}
