#include "presence/SubscribeSession.h"

#include <climits>
#include <memory>
#include <utility>

#include "call/CallSession.h"
#include "messaging/IMSession.h"
#include "presence/SubscribeState.h"
#include "presence/states/SubscribeConnected.h"
#include "presence/states/SubscribeConnecting.h"
#include "presence/states/SubscribeDisConnecting.h"
#include "presence/states/SubscribeInitial.h"
#include "registration/RegistrationSession.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/SipMessage.h"
#include "runtime/records/RegiRecords.h"
#include "ua/BaseManager.h"
#include "ua/OutOfTransManager.h"

namespace {

RegContact DefaultContact() {
  return RegContact(-1, "", "", static_cast<RegContact::State>(0), RegContact::UNREGISTERED);
}

// A request of a call's dialog that a conference subscription in that dialog is not to
// answer: anything but a NOTIFY of the conference package (a REFER's progress, a BYE) is the
// call's, and two answers to one request would race.
bool IsCallsRequest(const EventMessage& message) {
  auto* data = dynamic_cast<UniquePtrData<resip::SipMessage>*>(message.GetOwnedPayload());
  const resip::SipMessage* msg = data ? data->GetValue().get() : nullptr;
  if (!msg || !msg->isRequest()) return false;
  try {
    if (msg->header(resip::h_CSeq).method() != resip::NOTIFY) return true;
    if (!msg->exists(resip::h_Event)) return true;
    const resip::Data& package = msg->header(resip::h_Event).value();
    return std::string(package.data(), package.size()) != "conference";
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

SubscribeSession::SubscribeSession(int handle, BaseManager* manager, ZelIms* root,
                                   SubscribeType type, const std::string& subscriptionId)
    : BaseSession(handle, manager, root),
      mType(type),
      mPostponedContact(DefaultContact()),
      mSubscriptionId(subscriptionId) {}

SubscribeSession::SubscribeSession(int handle, BaseManager* manager, ZelIms* root,
                                   CallSession* call, SubscribeType type)
    : BaseSession(handle, manager, root),
      mType(type),
      mPostponedContact(DefaultContact()),
      mCall(call) {}

SubscribeSession::SubscribeSession(int handle, BaseManager* manager, ZelIms* root,
                                   RegistrationSession* registration, SubscribeType type)
    : BaseSession(handle, manager, root),
      mType(type),
      mRegistration(registration),
      mPostponedContact(DefaultContact()) {}

SubscribeSession::SubscribeSession(int handle, BaseManager* manager, ZelIms* root,
                                   IMSession* session, SubscribeType type)
    : BaseSession(handle, manager, root),
      mType(type),
      mPostponedContact(DefaultContact()),
      mImSession(session) {}

SubscribeSession::~SubscribeSession() {
  UnRegisterDialogHandler(&mDialog);
  Finalize();
}

int SubscribeSession::Initialize() {
  if (BaseSession::Initialize() != 0) return -1;
  AddState(STATE_INITIAL, new SubscribeInitial());
  AddState(STATE_CONNECTING, new SubscribeConnecting());
  AddState(STATE_CONNECTED, new SubscribeConnected());
  AddState(STATE_DISCONNECTING, new SubscribeDisConnecting());
  SetInitialState(STATE_INITIAL);
  mStatesAdded = true;
  return 0;
}

int SubscribeSession::Finalize() {
  for (int key = STATE_INITIAL; key <= STATE_DISCONNECTING; ++key) DelState(key);
  // No event may reach a deleted state.
  mCurrent = nullptr;
  mNext = nullptr;
  mInitial = nullptr;
  // The host's wake-up alarms go with the timers; at process exit (the router and the alarm
  // manager already destroyed) there is nobody left to tell.
  if (OutOfTransManager::Alive()) {
    for (const auto& timer : mTimers) CancelDelayedMessage(timer.second);
  }
  mTimers.clear();
  if (!mStatesAdded) return 0;
  mStatesAdded = false;
  return BaseSession::Finalize();
}

bool SubscribeSession::HandleEvent(EventMessage& message) {
  // A timer that fired is no longer pending.
  auto timer = mTimers.find(message.GetWhat());
  if (timer != mTimers.end() && message.GetPayload() == nullptr &&
      !hasDelayedEventMessages(this, message.GetWhat())) {
    mTimers.erase(timer);
  }
  if (message.GetWhat() == 100 && mType == TYPE_CALL_CONFERENCE && mInDialog &&
      IsCallsRequest(message)) {
    IMS_LOG(2, "%s: a request of the call's dialog, left to the call", GetName());
    return true;
  }
  StateMachine::ProcessEvent(message);
  return true;
}

int SubscribeSession::AddState(int key, SubscribeState* state) {
  const int result = StateMachine::AddState(key, state);
  if (result != 0) {
    IMS_LOG(1, "%s: fail to add state", "AddState");
    delete state;
    return result;
  }
  state->SetSession(this);
  return result;
}

Handler* SubscribeSession::RegistrationHandler() const {
  if (mType != TYPE_REG && mType != TYPE_DIALOG) return nullptr;
  return mRegistration;
}

Handler* SubscribeSession::CallHandler() const {
  return mType == TYPE_CALL_CONFERENCE ? mCall : nullptr;
}

Handler* SubscribeSession::ImHandler() const {
  return mType == TYPE_GROUP_CHAT_CONFERENCE ? mImSession : nullptr;
}

void SubscribeSession::OnTerminated() {
  Handler* target = nullptr;
  int event = -1;
  Object* payload = nullptr;
  switch (mType) {
    case TYPE_REG:
      IMS_LOG(2, "%s: Registration Subscribe Session Termiante", GetName());
      target = RegistrationHandler();
      event = RegistrationSession::EVENT_REG_SUBSCRIPTION_TERMINATED;
      break;
    case TYPE_PRESENCE:
      IMS_LOG(2, "%s: Presence Subscribe Session Termiante, subscriptionId = %s", GetName(),
              mSubscriptionId.c_str());
      target = mManager;
      event = EVENT_PRESENCE_SUBSCRIPTION_ENDED;
      payload = new PairData<int, std::string>(mHandle, mSubscriptionId);
      break;
    case TYPE_DIALOG:
      IMS_LOG(2, "%s: Dialog Subscribe Session Termiante", GetName());
      target = RegistrationHandler();
      event = RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE;
      break;
    case TYPE_GROUP_LIST:
    case TYPE_GROUP_INFO:
      IMS_LOG(2, "%s: Group List Subscribe or Group Info Subscribe Session Termiante", GetName());
      target = mManager;
      event = EVENT_GROUP_LIST_SUBSCRIPTION_ENDED;
      payload = new PairData<int, std::string>(mHandle, mSubscriptionId);
      break;
    default:
      return;
  }
  if (!target) {
    delete payload;
    return;
  }
  // Counted, so that the last message holding the pair frees it.
  SendDelayedEventMessage(CreateEventMessage(target, event, payload, 0, payload != nullptr),
                          kTerminatedDelayMs);
}

int SubscribeSession::OnRefreshRegister(int seconds, RegistrationSession* registration) {
  if (!registration) return -1;
  auto* setup = new RegiSetupData();
  setup->mUaHandle = mHandle;
  EventMessage* message = CreateEventMessage(registration, RegistrationSession::EVENT_TRY_RE_REGISTER,
                                             setup, 0, true);
  const long long ms = SubscribeState::ToDelayMs(seconds < 0 ? 0 : seconds);
  return SendDelayedMessage(message, static_cast<int>(ms)) < 0 ? -1 : 0;
}

int SubscribeSession::OnDeregistered(RegContact* contact, RegistrationSession* registration) {
  if (!contact || !registration) return -1;
  auto* copy = new RegContact(-1, "", "", contact->mState, contact->mEvent);
  int64_t seconds = contact->mText.empty() ? 0 : SubscribeState::ParseSeconds(contact->mText);
  // A retry-after that is no number counts as none.
  if (seconds < 0) seconds = 0;
  return SendDelayedEventMessage(
      CreateEventMessage(registration, RegistrationSession::EVENT_DEREGISTERED_BY_NETWORK, copy, 0,
                         true),
      SubscribeState::ToDelayMs(seconds));
}

void SubscribeSession::SetLastErrorSipMsg(resip::SipMessage* msg) {
  if (msg) mPostponedNotify = *msg;
}

void SubscribeSession::SetLastErrorRegContact(RegContact* contact) {
  if (!contact) return;
  mPostponedContact.mState = contact->mState;
  mPostponedContact.mEvent = contact->mEvent;
}

int SubscribeSession::RegisterForCallEndEvent() {
  return mManager ? mManager->RegisterForCallEndEvent(mManager, EVENT_CALL_END_FOR_NOTIFY) : -1;
}

void SubscribeSession::UnRegisterForCallEndEvent() {
  if (mManager) mManager->UnRegisterForCallEndEvent(mManager);
}

void SubscribeSession::SendStopSignallingIPC() {
  if (mManager) mManager->ImsIpcSignalingInfo(2);
}

bool SubscribeSession::ArmTimer(int event, long long delayMs) {
  CancelTimer(event);
  const int id = SendDelayedMessage(CreateEventMessage(this, event), static_cast<int>(delayMs));
  if (id < 0) return false;
  mTimers[event] = id;
  return true;
}

void SubscribeSession::CancelTimer(int event) {
  auto timer = mTimers.find(event);
  if (timer != mTimers.end()) {
    CancelDelayedMessage(timer->second);
    mTimers.erase(timer);
  }
  RemoveEventMessage(this, event);
}
