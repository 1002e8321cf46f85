/*
 * Runs one registration as a state machine over a shared user profile: events go to the current
 * state, and the helpers here do the work the states ask for. A status report passes through
 * NotifyStatusChanged, which arms the expiry, access-network and refresh timers after a successful
 * registration, or tells the manager that the session has ended. The IPsec part keeps a table of
 * security associations keyed by local client port, plus a list of old ones whose removal is
 * postponed. Subscriptions are separate handlers that this session creates, registers with the
 * scheduler and deletes. The digest part fills the profile's response fields from its nonce, and
 * most methods do nothing useful when the profile is null.
 */
#include "registration/RegistrationSession.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <exception>

#include "registration/RegistrationManager.h"
#include "registration/states/RegiAuthorizing.h"
#include "registration/states/RegiConnected.h"
#include "registration/states/RegiConnecting.h"
#include "registration/states/RegiDisAuthorizing.h"
#include "registration/states/RegiDisConnecting.h"
#include "registration/states/RegiInitial.h"
#include "registration/states/RegiReAuthorizing.h"
#include "registration/states/RegiReConnecting.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Uri.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/StringUtil.h"
#include "runtime/records/RegiRecords.h"
#include "ua/BaseManager.h"
#include "ua/IPSecInterface.h"
#include "ua/ImsUserProfile.h"
#include "ua/SecTransportInterface.h"

namespace {

constexpr int kNotifyRequestNonce = 10002;
constexpr int kNotifyRegistrationStatus = 10001;
// The access-network refresh runs this long before the registration refresh.
constexpr long long kPaniLeadMs = 4000;

// Reads the SPI as decimal text; text that does not start with a number gives 0.
unsigned ToSpi(const std::string& text) {
  return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
}

// Compares the first three characters without regard to case, so "AKAv1-MD5" and "akav2-MD5" match
// while "MD5" and "AK" do not. The cast to unsigned char is needed because toupper is undefined
// for negative char values.
bool StartsWithAka(const std::string& algorithm) {
  if (algorithm.size() < 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(algorithm[i])) != "AKA"[i]) return false;
  }
  return true;
}

// Only the front of the address list is used for transports and associations; an empty list gives
// an empty string instead of undefined behaviour from front().
std::string FirstPcscf(const ImsUserProfile& p) {
  return p.mPcscfAddrList.empty() ? std::string() : p.mPcscfAddrList.front();
}

}  // namespace

RegistrationSession::RegistrationSession(int handle, BaseManager* manager, ZelIms* root)
    : BaseSession(handle, manager, root) {
  mProfile = GetUserProfile();
  if (!mProfile) return;
  // A copy is kept so that IsAkaProfile answers from the algorithm configured at construction,
  // even if the profile's mDigestAlgo changes later.
  mConfiguredDigestAlgo = mProfile->mDigestAlgo;
  // "tls" wins over the IPsec flag. With neither, mSecTransport stays null, and the IPsec methods
  // below log that and return.
  if (mProfile->mTransType != "tls" && mProfile->mIsIPSecEnabled) {
    mSecTransport = new SecTransportInterface(SecTransportInterface::IPSEC, mProfile);
  } else if (mProfile->mTransType == "tls") {
    mSecTransport = new SecTransportInterface(SecTransportInterface::TLS, mProfile);
  }
  const int mno = static_cast<int>(mProfile->mMno);
  if (mno == 53 || mno == 33) setRegisteredForConnectionTermination(true);
}

RegistrationSession::~RegistrationSession() {
  // Both subscriptions leave the scheduler and are deleted while the rest of this session is still
  // intact.
  EndSubscribeSession(mSubscrSession);
  EndSubscribeSession(mSubscrDlgSession);
  Finalize();
  mOldSaList.clear();
  // Only the objects go: what they installed in the kernel was removed with the registration.
  for (auto& entry : mIPSecTable) delete entry.second;
  mIPSecTable.clear();
  WipeString(mAkaPassword);
}

int RegistrationSession::Initialize() {
  if (BaseSession::Initialize() != 0) return -1;
  AddState(REGI_INITIAL, new RegiInitial());
  AddState(REGI_CONNECTING, new RegiConnecting());
  AddState(REGI_AUTHORIZING, new RegiAuthorizing());
  AddState(REGI_CONNECTED, new RegiConnected());
  AddState(REGI_RECONNECTING, new RegiReConnecting());
  AddState(REGI_REAUTHORIZING, new RegiReAuthorizing());
  AddState(REGI_DISCONNECTING, new RegiDisConnecting());
  AddState(REGI_DISAUTHORIZING, new RegiDisAuthorizing());
  SetInitialState(REGI_INITIAL);
  // Marks that the base class was initialised, so that Finalize calls its counterpart once only.
  mStatesAdded = true;
  return 0;
}

int RegistrationSession::Finalize() {
  // Walks the key range, so a new state must have a key between these two ends to be deleted here.
  for (int key = REGI_INITIAL; key <= REGI_DISAUTHORIZING; ++key) DelState(key);
  // No event may reach a deleted state.
  mCurrent = nullptr;
  mNext = nullptr;
  mInitial = nullptr;
  // Clearing the pointer after the delete, together with the mStatesAdded check below, lets
  // Finalize run again from the destructor after an explicit call.
  if (mSecTransport) {
    if (mProfile && mProfile->mTransType == "tls") {
      mSecTransport->DeleteAllTransport(FirstPcscf(*mProfile), mProfile->mSServerPort);
    }
    delete mSecTransport;
    mSecTransport = nullptr;
  }
  if (!mStatesAdded) return 0;
  mStatesAdded = false;
  return BaseSession::Finalize();
}

// Reports the message as handled whatever the current state did with it.
bool RegistrationSession::HandleEvent(EventMessage& message) {
  StateMachine::ProcessEvent(message);
  return true;
}

// Takes ownership of the state: it is deleted here when the state machine refuses it, so the
// caller must not touch the pointer after a failure. The session is set only on a state that was
// accepted.
int RegistrationSession::AddState(int key, RegiState* state) {
  if (StateMachine::AddState(key, state) != 0) {
    IMS_LOG(1, "%s: fail to add state", "AddState");
    delete state;
    return -1;
  }
  state->SetSession(this);
  return 0;
}

// Gives null when there is no manager or it is of another type, which is why callers test the
// result.
RegistrationManager* RegistrationSession::GetRegiManager() const {
  return dynamic_cast<RegistrationManager*>(mManager);
}

// Identifiers are written as they are only at log level 4 or above; below that they pass through
// ImsLogChecker first.
std::string RegistrationSession::LogId(const std::string& value) {
  return CurrentLogLevel() >= 4 ? value : ImsLogChecker(value);
}

// ---- reports and timers ----

int RegistrationSession::ArmTimer(int event, std::unique_ptr<Object> payload, long long delayMs) {
  // The -1 returned here is also the value the alarm id fields use for "no alarm", so callers can
  // store the result directly. A refresh due in 4 s less the 4000 ms lead gives 0, and no alarm is
  // set.
  if (delayMs <= 0) {
    IMS_LOG(1, "%s: event:%d not armed, delay %lld ms", METHOD_NAME, event, delayMs);
    return -1;
  }
  // The scheduler takes an int. An expiry of 2592000 s is 2592000000 ms, above INT_MAX, and would
  // become a wrong delay if cast directly; it is cut to 2147483647 ms, about 24.8 days.
  if (delayMs > INT_MAX) delayMs = INT_MAX;
  EventMessage* message = payload ? CreateEventMessageUptr(this, event, std::move(payload), 0)
                                  : CreateEventMessage(this, event);
  return SendDelayedMessage(message, static_cast<int>(delayMs));
}

// Completes a record with session data, sets the timers a successful registration needs and passes
// the record to OnNotify. The text "terminated" is the exception: it becomes an event to the
// manager and never reaches OnNotify.
void RegistrationSession::NotifyStatusChanged(ImsData* record) {
  if (!record) return;
  if (auto* text = dynamic_cast<PrimitiveData<std::string>*>(record)) {
    if (text->GetValue() == "terminated") {
      RegistrationManager* manager = GetRegiManager();
      if (manager) {
        // Posted instead of called, because the manager removes this session in response and the
        // caller is still running inside it.
        SendEventMessage(CreateEventMessageUptr(
            manager, RegistrationManager::EVENT_DE_REGISTERD_FROM_REGISESS,
            std::make_unique<PrimitiveData<int>>(mHandle), 0));
      }
      IMS_LOG(2, "%s: NotifyStatusChanged : terminated", GetName());
      return;
    }
  }
  if (record->GetId() == kNotifyRequestNonce) {
    if (auto* auth = dynamic_cast<RegiAuth*>(record)) auth->mHandle = mHandle;
  }
  if (record->GetId() == kNotifyRegistrationStatus && mProfile) {
    auto* status = dynamic_cast<RegiStatus*>(record);
    // The timers are touched only for registration type 0 with status 200 and at least one
    // associated URI; other reports leave the running timers as they are.
    if (status && static_cast<int>(status->mRegiType) == 0 && status->mStatusCode == 200 &&
        !mProfile->mPaUriList.empty()) {
      ImsUserProfile& p = *mProfile;
      if (mSubscrSession && static_cast<int>(p.mMno) == 3 && mIsRefresh) {
        Handler* subscription = AsHandler(mSubscrSession);
        // Drops a resubscription still waiting in the queue, so that the immediate one below is
        // the only one left.
        RemoveEventMessage(subscription, SUBSCRIBE_EVENT_TRY_RESUBSCRIPTION);
        SendEventMessage(CreateEventMessage(subscription, SUBSCRIBE_EVENT_TRY_RESUBSCRIPTION));
      }
      // Widened before multiplying, so the milliseconds cannot overflow an int. If mRegiExp is
      // 3600 and CalRefreshExpires gives 3000, the expiry fires after 3600000 ms, the
      // access-network update after 2996000 ms and the refresh after 3000000 ms.
      const long long refreshMs = static_cast<long long>(p.CalRefreshExpires(p.mRegiExp)) * 1000;
      // Each timer replaces its earlier one, the host's alarm with it.
      RemoveEventMessage(this, EVENT_REGISTER_EXPIRES);
      if (mRegExpAlarmId != -1) CancelDelayedMessage(mRegExpAlarmId);
      mRegExpAlarmId = ArmTimer(EVENT_REGISTER_EXPIRES, nullptr,
                                static_cast<long long>(p.mRegiExp) * 1000);
      RemoveEventMessage(this, EVENT_STACK_UPDATE_PANI);
      if (mPaniAlarmId != -1) CancelDelayedMessage(mPaniAlarmId);
      // A refresh interval of 4 s or less leaves no room for the lead, so ArmTimer returns -1 and
      // this update is skipped while the refresh itself is still armed.
      mPaniAlarmId = ArmTimer(EVENT_STACK_UPDATE_PANI, nullptr, refreshMs - kPaniLeadMs);
      RemoveEventMessage(this, EVENT_TRY_RE_REGISTER);
      if (mReRegAlarmId != -1) CancelDelayedMessage(mReRegAlarmId);
      auto setup = std::make_unique<RegiSetupData>();
      setup->mUaHandle = mHandle;
      mReRegAlarmId = ArmTimer(EVENT_TRY_RE_REGISTER, std::move(setup), refreshMs);
    }
  }
  // The refresh mark applies to one report only, whatever its kind, so whoever starts the next
  // refresh has to set it again.
  mIsRefresh = false;
  OnNotify(record);
}

// Cancels by stored id and puts each id back to -1, so a second call does nothing and no id is
// cancelled twice.
void RegistrationSession::CancelRegiTimers() {
  if (mRegExpAlarmId != -1) {
    CancelDelayedMessage(mRegExpAlarmId);
    mRegExpAlarmId = -1;
    IMS_LOG(2, "%s: event : EVENT_REGISTER_EXPIRES, tid : CancelDelayedMessage", GetName());
  }
  if (mPaniAlarmId != -1) {
    CancelDelayedMessage(mPaniAlarmId);
    mPaniAlarmId = -1;
    IMS_LOG(2, "%s: event : EVENT_STACK_UPDATE_PANI, tid : CancelDelayedMessage", GetName());
  }
  if (mReRegAlarmId != -1) {
    CancelDelayedMessage(mReRegAlarmId);
    mReRegAlarmId = -1;
    IMS_LOG(2, "%s: event : EVENT_TRY_RE_REGISTER, tid : CancelDelayedMessage", GetName());
  }
}

void RegistrationSession::SetLastErrorSipMsg(std::unique_ptr<resip::SipMessage> msg) {
  mLastErrorSipMsg = std::move(msg);
}

int RegistrationSession::NotifyForDeRegisterd(Object* data) {
  RegistrationManager* manager = GetRegiManager();
  if (!manager) {
    // With no manager to pass the data to, it is deleted here if its reference count is negative;
    // otherwise it is left to those who hold references.
    if (data && data->GetRefCount() < 0) delete data;
    return -1;
  }
  manager->NotifyForDeRegisterd(data);
  return 0;
}

void RegistrationSession::SendStopSignallingIPC() {
  if (mManager) mManager->ImsIpcSignalingInfo(2);
}

// ---- security associations and transports ----

void RegistrationSession::CreateIPSec() {
  if (!mProfile) return;
  ImsUserProfile& p = *mProfile;
  const int clientPort = static_cast<int>(p.mLClientPort);
  // The local client port identifies an association set, so an existing entry is kept and new
  // associations need a new port.
  if (mIPSecTable.count(clientPort)) {
    IMS_LOG(1, "%s: Vaild SA already exsits", GetName());
    return;
  }
  if (!mSecTransport) {
    IMS_LOG(1, "%s: No TransIf. it is not IPsec transType.", GetName());
    return;
  }
  auto ipsec = std::make_unique<IPSecInterface>();
  // The ports have to be set before CreateTransport, which receives only the domain and the IP
  // type.
  mSecTransport->SetPortForIPSec(clientPort, static_cast<int>(p.mLServerPort),
                                 static_cast<int>(p.mSClientPort), static_cast<int>(p.mSServerPort));
  mSecTransport->CreateTransport(p.mTlsDomain, p.mIpType);
  // From here the table owns the raw pointer; it is deleted by DeleteOldIPSec, DeleteAllIPSec or
  // the destructor.
  IPSecInterface* entry = ipsec.release();
  mIPSecTable[clientPort] = entry;
  // Records both local SPIs under the client port as in use on the device; the entry must be
  // erased together with the table entry.
  p.mDeviceSasInUse[p.mLClientPort] = {ToSpi(p.mLClientSpi), ToSpi(p.mLServerSpi)};
  // Must run before the two keys are wiped below and before the add operations, which work from
  // what is stored here.
  entry->SetIPSecInformation(ToSpi(p.mLClientSpi), ToSpi(p.mLServerSpi), ToSpi(p.mSClientSpi),
                             ToSpi(p.mSServerSpi), p.mLClientPort, p.mLServerPort, p.mSClientPort,
                             p.mSServerPort, p.mNegotiatedEncrAlgo, p.mCk, p.mNegotiatedAuthAlgo, p.mIk,
                             p.mIpType,
                             p.mLocalIpAddr, FirstPcscf(p));
  // The associations hold the keys from here on.
  WipeString(p.mCk);
  WipeString(p.mIk);
  entry->IPSecOperateOnSPD(IPSecInterface::OP_ADD);
  entry->IPSecOperateOnSAD(IPSecInterface::OP_ADD);
  IMS_LOG(2, "%s: New IPSec[%d] is created", GetName(), clientPort);
}

void RegistrationSession::AddOldSaInfo(const std::string& pcscf, int localClientPort,
                                       int pcscfServerPort, int pcscfClientPort,
                                       int localServerPort) {
  mOldSaList.push_back(
      OldSaInfo{pcscf, localClientPort, pcscfServerPort, pcscfClientPort, localServerPort});
  // One timer serves the whole list: adding another old association drops the pending deletion and
  // starts the wait afresh for all of them.
  RemoveEventMessage(this, EVENT_DEL_OLD_SA);
  // The wait is the time between the refresh and the expiry. With an expiry of 3600 and a refresh
  // at 3000 it is 600 s, sent as 600000 ms; without a profile it is 0.
  const long long seconds =
      mProfile ? static_cast<long long>(mProfile->mRegiExp) -
                     static_cast<long long>(mProfile->CalRefreshExpires(mProfile->mRegiExp))
               : 0;
  SendDelayedEventMessage(CreateEventMessageUptr(this, EVENT_DEL_OLD_SA,
                                                 std::make_unique<PrimitiveData<int>>(mHandle), 0),
                          seconds * 1000);
  IMS_LOG(2, "%s: Postpone to delete old SA until regi timeout:%lld\n", GetName(), seconds);
}

void RegistrationSession::DeleteOldSaList() {
  // DeleteOldIPSec receives references into this list, so the list is cleared only after the loop.
  for (const OldSaInfo& old : mOldSaList) {
    DeleteOldIPSec(old.mPcscf, old.mLocalClientPort, old.mPcscfServerPort, old.mPcscfClientPort,
                   old.mLocalServerPort);
  }
  mOldSaList.clear();
}

void RegistrationSession::DeleteOldIPSec(const std::string& pcscf, int localClientPort,
                                         int pcscfServerPort, int pcscfClientPort,
                                         int localServerPort) {
  if (!mSecTransport) {
    IMS_LOG(1, "%s: No TransIf. it is not IPsec transType.", GetName());
    return;
  }
  mSecTransport->DeleteUnUsedTransport(pcscf, localClientPort, pcscfServerPort, pcscfClientPort,
                                       localServerPort);
  // The transport is removed even when no association is recorded for the port; only the kernel
  // and table work depends on an entry.
  auto it = mIPSecTable.find(localClientPort);
  if (it == mIPSecTable.end()) return;
  // Policies and associations are removed through the object that describes them, so both calls
  // must precede its deletion.
  it->second->IPSecOperateOnSPD(IPSecInterface::OP_DELETE);
  it->second->IPSecOperateOnSAD(IPSecInterface::OP_DELETE);
  IMS_LOG(2, "%s: Old IPSec[%d] is deleted", GetName(), localClientPort);
  delete it->second;
  mIPSecTable.erase(it);
  if (mProfile) mProfile->mDeviceSasInUse.erase(static_cast<unsigned>(localClientPort));
}

void RegistrationSession::DeleteAllIPSec() {
  if (!mSecTransport) {
    IMS_LOG(1, "%s: No TransIf. it is not IPsec transType.", GetName());
    return;
  }
  // Everything goes now, so the postponed entries are dropped and a later DeleteOldSaList finds
  // nothing to do.
  mOldSaList.clear();
  if (mProfile) mSecTransport->DeleteAllTransport(FirstPcscf(*mProfile), mProfile->mSServerPort);
  for (auto& entry : mIPSecTable) {
    entry.second->IPSecOperateOnSPD(IPSecInterface::OP_DELETE);
    entry.second->IPSecOperateOnSAD(IPSecInterface::OP_DELETE);
    IMS_LOG(2, "%s: Old IPSec[%d] is deleted", GetName(), entry.first);
    delete entry.second;
  }
  mIPSecTable.clear();
  if (mProfile) mProfile->mDeviceSasInUse.clear();
}

int RegistrationSession::DeleteClientTcpTransport() {
  if (!mProfile) return 0;
  ImsUserProfile& p = *mProfile;
  const std::string pcscf = FirstPcscf(p);
  IMS_LOG(2, "%s: DeleteClientTcpTransport: mLClientPort: %d, mLServerPort: %d", GetName(),
          p.mLClientPort, p.mLServerPort);
  IMS_LOG(2, "%s: DeleteClientTcpTransport: mSClientPort: %d, mSServerPort: %d", GetName(),
          p.mSClientPort, p.mSServerPort);
  IMS_LOG(2, "%s: DeleteClientTcpTransport: pcscf: %s, ccPort: %d, psPort: %d", GetName(),
          LogId(pcscf).c_str(), p.mPortForSip, p.mSServerPort);
  // The profile and this session each have their own transport set, and either may be null.
  for (SecTransportInterface* set : {p.mSecTransport, mSecTransport}) {
    if (set) {
      set->DeleteClientTcpTransport(pcscf, static_cast<int>(p.mPortForSip),
                                    static_cast<int>(p.mSServerPort));
    }
  }
  return 0;
}

void RegistrationSession::SuspendTransPort() {
  IMS_LOG(2, "%s: Suspend", GetName());
  if (!mProfile) return;
  mProfile->mIsTransSuspended = true;
  if (mProfile->mSecTransport) mProfile->mSecTransport->Suspend();
  if (mSecTransport) mSecTransport->Suspend();
}

void RegistrationSession::ResumeTransPort() {
  IMS_LOG(2, "%s: Resume", GetName());
  if (!mProfile) return;
  if (mProfile->mSecTransport) mProfile->mSecTransport->Resume();
  if (mSecTransport) mSecTransport->Resume();
  // Cleared only after both sets have resumed, the reverse of SuspendTransPort, which sets the
  // flag before suspending them. Listeners are told after that.
  mProfile->mIsTransSuspended = false;
  if (RegistrationManager* manager = GetRegiManager()) {
    manager->NotifyTransportResumeEvent(new PrimitiveData<int>(mHandle));
  }
  const int mno = static_cast<int>(mProfile->mMno);
  // Being connected is enough for all operators; for codes 32 and 28 a registration still in
  // REGI_CONNECTING counts as well.
  const bool held = DetermineCurrentRegiState(REGI_CONNECTED) ||
                    ((mno == 32 || mno == 28) && DetermineCurrentRegiState(REGI_CONNECTING));
  // A refresh timer that is still pending will do the job in time. If none is left, the
  // registration is refreshed at once.
  if (held && !hasDelayedEventMessages(this, EVENT_TRY_RE_REGISTER)) {
    auto setup = std::make_unique<RegiSetupData>();
    setup->mUaHandle = mHandle;
    SendEventMessage(CreateEventMessageUptr(this, EVENT_TRY_RE_REGISTER, std::move(setup), 0));
  }
}

bool RegistrationSession::DetermineCurrentRegiState(int key) const {
  State* state = GetState(key);
  // The null test matters: without it, a missing state would equal a null current state, as
  // Finalize leaves it, and the answer would be true.
  return state && GetCurrentState() == state;
}

// ---- subscriptions ----

void RegistrationSession::EndSubscribeSession(SubscribeSession*& session) {
  if (!session) return;
  Handler* handler = AsHandler(session);
  // The argument is a reference to the member, so the member is already null while the handler is
  // being removed and deleted.
  session = nullptr;
  // The handler has to leave the scheduler before it is deleted, or the scheduler would keep a
  // dangling pointer.
  if (EventScheduler* scheduler = GetEventScheduler()) scheduler->RemoveHandler(handler);
  delete handler;
}

// Returns 0 in all cases, so the result does not tell whether a subscription started;
// mSubscrSession does.
int RegistrationSession::TrySubscription() {
  if (mSubscrSession || !mProfile || !mProfile->mSubscribeRegEvent) return 0;
  SubscribeSession* session = NewSubscribeSession(SUBSCRIBE_REG);
  Handler* handler = AsHandler(session);
  EventScheduler* scheduler = GetEventScheduler();
  if (!handler || !scheduler || scheduler->AddHandler(handler) != 0) {
    IMS_LOG(1, "%s: reg subscription not started", GetName());
    delete handler;
    return 0;
  }
  // Stored only once the scheduler has accepted the handler. After a failure the member stays null
  // and a later call can try again.
  mSubscrSession = session;
  SendEventMessage(CreateEventMessage(handler, SUBSCRIBE_EVENT_TRY_SUBSCRIPTION));
  return 0;
}

int RegistrationSession::TrySubscriptionFailed() {
  EndSubscribeSession(mSubscrSession);
  return 0;
}

int RegistrationSession::TryDialogSubscribe() {
  const bool wanted = mProfile && mProfile->mSubscribeDialogEvent;
  IMS_LOG(2, "%s: mSubscrDlgSession : %d, mIsSubscribeDialogEvent : %d", GetName(),
          mSubscrDlgSession ? 1 : 0, wanted ? 1 : 0);
  if (mSubscrDlgSession || !wanted) return 0;
  // For operator code 3 both features 9 and 41 are required; with only one of them no dialog
  // subscription is started.
  if (static_cast<int>(mProfile->mMno) == 3 &&
      !(mProfile->IsSupportFeature(9) && mProfile->IsSupportFeature(41))) {
    return 0;
  }
  SubscribeSession* session = NewSubscribeSession(SUBSCRIBE_DIALOG);
  Handler* handler = AsHandler(session);
  EventScheduler* scheduler = GetEventScheduler();
  if (!handler || !scheduler || scheduler->AddHandler(handler) != 0) {
    IMS_LOG(1, "%s: dialog subscription not started", GetName());
    delete handler;
    return 0;
  }
  mSubscrDlgSession = session;
  SendEventMessage(CreateEventMessage(handler, SUBSCRIBE_EVENT_TRY_SUBSCRIPTION));
  return 0;
}

// Only posts the request. The session object stays alive to carry out the unsubscription and is
// deleted in OnDialogUnsubscribeDone.
int RegistrationSession::TryDialogUnsubscribe() {
  if (mSubscrDlgSession) {
    SendEventMessage(CreateEventMessage(AsHandler(mSubscrDlgSession),
                                        SUBSCRIBE_EVENT_TRY_DIALOG_DESUBSCRIPTION));
  }
  return 0;
}

int RegistrationSession::OnDialogUnsubscribeDone() {
  IMS_LOG(2, "%s: Dialog Subscribe Session %s", GetName(),
          mSubscrDlgSession ? "Exist" : "Not Exist");
  EndSubscribeSession(mSubscrDlgSession);
  return 0;
}

// ---- digest ----

int RegistrationSession::MakeRespByMD5(resip::SipMessage* request, bool restartNonceCount) {
  if (!mProfile || !request) return -1;
  ImsUserProfile& p = *mProfile;
  std::string uri;
  try {
    // The digest must cover the same Request-URI the message carries, so it is taken from the
    // request itself. The stack parses lazily and may throw here, which becomes -1 before any
    // digest input has changed.
    uri = resip::Data::from(request->header(resip::h_RequestLine).uri()).c_str();
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: no Request-URI", METHOD_NAME);
    return -1;
  }
  // The stored count is hexadecimal text, so "0000000a" is read as 10. A restart passes 0 instead.
  const int nc = restartNonceCount
                     ? 0
                     : static_cast<int>(std::strtoul(p.mNonceCount.c_str(), nullptr, 16));
  // AKA answers are computed over the SIM's keys, MD5 ones over the configured password.
  mDigestAuth.SetDigestAuth(p.mImpi, p.mRealm,
                            StartsWithAka(p.mDigestAlgo) ? mAkaPassword : p.mPassword, p.mNonce,
                            "REGISTER", uri, p.mDigestAlgo, p.mQop, nc, "");
  return MakeRespByMD5();
}

// Computes from the inputs of the last SetDigestAuth, so the overload taking a request must have
// run before. Response, cnonce and count are stored together because they belong to one
// calculation, and the count is read back on the next request.
int RegistrationSession::MakeRespByMD5() {
  if (!mProfile) return -1;
  mProfile->mResponse = mDigestAuth.MakeResp();
  mProfile->mCnonce = mDigestAuth.GetCnonce();
  mProfile->mNonceCount = mDigestAuth.getNC();
  return 0;
}

void RegistrationSession::SetAkaPassword(const std::string& password) {
  // Overwrites the old secret first, since assign may move to a new buffer and leave the old
  // content behind in freed memory.
  WipeString(mAkaPassword);
  mAkaPassword.assign(password);
}

void RegistrationSession::ClearAkaPassword() { WipeString(mAkaPassword); }

bool RegistrationSession::IsAkaProfile() const { return StartsWithAka(mConfiguredDigestAlgo); }

void RegistrationSession::ArmAkaGuard() {
  // Removing the pending time-out first keeps a single guard running, counted from the latest
  // call.
  RemoveEventMessage(this, EVENT_AKA_RESPONSE_TIMEOUT);
  SendDelayedEventMessage(CreateEventMessage(this, EVENT_AKA_RESPONSE_TIMEOUT),
                          kAkaResponseGuardMs);
}

void RegistrationSession::CancelAkaGuard() { RemoveEventMessage(this, EVENT_AKA_RESPONSE_TIMEOUT); }

// Counts consecutive answers of the same kind, this one included; another kind starts over. Kinds
// 5, 5, 7 return 1, 2, 1.
int RegistrationSession::CountRepeatedAnswer(int kind) {
  if (kind != mRepeatedKind) {
    mRepeatedKind = kind;
    mRepeatedCount = 0;
  }
  return ++mRepeatedCount;
}

void RegistrationSession::ResetRepeatedAnswers() {
  mRepeatedKind = 0;
  mRepeatedCount = 0;
}

// ---- lookups ----

bool RegistrationSession::UriMatches(const std::string& uri) const {
  return mProfile && mProfile->UriMatches(uri);
}

bool RegistrationSession::ImpiMatches(const std::string& impi) const {
  return mProfile && mProfile->ImpiMatches(impi);
}

bool RegistrationSession::CallIdMatches(const std::string& callId) const {
  return mProfile && mProfile->CallIdMatches(callId);
}

bool RegistrationSession::UriMatchesforGruu(const std::string& gruu) const {
  if (!mProfile) return false;
  // A registration without a public GRUU has none to match.
  if (mProfile->mPubGruu.host().empty()) return false;
  // Compares the complete encoded text, so a difference in letter case or parameters is enough for
  // no match.
  const std::string own = resip::Data::from(mProfile->mPubGruu).c_str();
  IMS_LOG(2, "%s: %s with %s", "UriMatchesforGruu", LogId(own).c_str(), LogId(gruu).c_str());
  return own == gruu;
}
