#include "services/VshSession.h"

#include <cstdio>
#include <vector>

#include "call/CallDialog.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SystemRecords.h"
#include "sdp/VshSdpCreator.h"
#include "services/VshManager.h"
#include "services/VshSessionStates.h"
#include "ua/DnsManager.h"
#include "ua/ImsUserProfile.h"
#include "ua/NetUtils.h"

namespace {

resip::SdpContents* SdpOf(resip::SipMessage* msg) {
  if (msg == nullptr) return nullptr;
  try {
    return dynamic_cast<resip::SdpContents*>(msg->getContents());
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: unreadable body: %s", "VshSession", e.what());
    return nullptr;
  }
}

}  // namespace

VshSession::VshSession(int handle, VshManager* manager, ZelIms* root, VideoInterface* video)
    : BaseSession(handle, manager, root),
      mSessionId(++sCshCount),
      mProfile(GetUserProfile()),
      mMsgCreator(mProfile),
      mVideoSession(video),
      mVshManager(manager) {
  std::snprintf(mName, sizeof(mName), "VSH-SESSION(%d)", mSessionId);
  mStateMachine.AddState(INITIAL, new InitialState(this));
  mStateMachine.AddState(UAC_STARTING, new UacStartingState(this));
  mStateMachine.AddState(UAS_STARTING, new UasStartingState(this));
  mStateMachine.AddState(STARTED, new StartedState(this));
  mStateMachine.AddState(CLOSING, new ClosingState(this));
  mStateMachine.AddState(CLOSED, new ClosedState(this));
  mStateMachine.AddState(DNS_PROCESSING, new DnsProcessingState(this));
  mStateMachine.SetInitialState(INITIAL);
  mVideoSession.RegisterForVideoState(this, EVENT_VIDEO_STATE);
}

VshSession::~VshSession() {
  mVideoSession.UnregisterForVideoState(this);
  if (mDialog) {
    UnRegisterDialogHandler(mDialog);
    delete mDialog;
  }
}

bool VshSession::HandleEvent(EventMessage& message) {
  IMS_LOG(2, "%s::%s(): %d", mName, "HandleEvent", message.GetWhat());
  return mStateMachine.ProcessEvent(message) == 0;
}

int VshSession::StartSession(StartVshSession* record) {
  mCallingSide = true;
  VshSdpCreator creator(mProfile);
  SdpContentsPtr offer = creator.CreateSdpOffer(record);
  if (!offer || SendInvite(record, offer.get()) != 0) {
    IMS_LOG(1, "%s: no INVITE could be built", mName);
    return -1;
  }
  return 0;
}

int VshSession::OnInviteReceived(SipMessagePtr invite) {
  std::string from;
  try {
    from = invite->header(resip::h_From).uri().toString().c_str();
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: unreadable From: %s", mName, e.what());
  }
  VshIncomingSession notice(mSessionId, from);
  OnNotify(&notice);
  mInvite = std::move(invite);
  CreateIncomingDialog(mInvite.get());
  SendInviteResponse(180, nullptr);
  return 0;
}

void VshSession::CreateIncomingDialog(resip::SipMessage* invite) {
  auto* dialog = new CallDialog();
  try {
    resip::NameAddr local = invite->header(resip::h_To);
    const resip::Data tag = resip::Helper::computeTag(resip::Helper::tagSize);
    local.param(resip::p_tag) = tag;
    dialog->SetLocalNameAddr(local);
    dialog->SetLocalTag(tag);
    dialog->SetRemoteNameAddr(invite->header(resip::h_From));
    if (invite->header(resip::h_From).exists(resip::p_tag)) {
      dialog->SetRemoteTag(invite->header(resip::h_From).param(resip::p_tag));
    }
    dialog->SetCallId(invite->header(resip::h_CallId));
    if (invite->exists(resip::h_RecordRoutes) && !invite->header(resip::h_RecordRoutes).empty()) {
      dialog->SetRouteSet(invite->header(resip::h_RecordRoutes));
    }
    if (invite->exists(resip::h_Contacts)) dialog->SetRemoteContact(invite->header(resip::h_Contacts));
    dialog->SetRemoteCSeq(invite->header(resip::h_CSeq).sequence());
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: INVITE headers not readable: %s", mName, e.what());
  }
  if (resip::SdpContents* offer = SdpOf(invite)) dialog->SetRemoteSdp(offer);
  mDialog = dialog;
  RegisterDialogHandler(mDialog);
}

void VshSession::CreateOutgoingDialog(resip::SipMessage* invite, resip::SipMessage* response) {
  if (mDialog != nullptr || invite == nullptr || response == nullptr) return;
  auto* dialog = new CallDialog();
  try {
    dialog->SetLocalCSeq(response->header(resip::h_CSeq).sequence());
    dialog->SetLocalNameAddr(response->header(resip::h_From));
    if (response->header(resip::h_From).exists(resip::p_tag)) {
      dialog->SetLocalTag(response->header(resip::h_From).param(resip::p_tag));
    }
    dialog->SetRemoteNameAddr(response->header(resip::h_To));
    if (response->header(resip::h_To).exists(resip::p_tag)) {
      dialog->SetRemoteTag(response->header(resip::h_To).param(resip::p_tag));
    }
    dialog->SetCallId(response->header(resip::h_CallId));
    if (response->exists(resip::h_RecordRoutes)) {
      // The caller's route set is the Record-Route in reverse (RFC 3261 12.1.2).
      resip::ParserContainer<resip::NameAddr> reversed;
      const auto& routes = response->header(resip::h_RecordRoutes);
      std::vector<resip::NameAddr> entries(routes.begin(), routes.end());
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) reversed.push_back(*it);
      dialog->SetRouteSet(reversed);
    }
    if (invite->exists(resip::h_Contacts)) dialog->SetLocalContact(invite->header(resip::h_Contacts));
    if (response->exists(resip::h_Contacts)) {
      dialog->SetRemoteContact(response->header(resip::h_Contacts));
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: response headers not readable: %s", mName, e.what());
  }
  if (resip::SdpContents* offer = SdpOf(invite)) dialog->SetLocalSdp(offer);
  if (resip::SdpContents* answer = SdpOf(response)) dialog->SetRemoteSdp(answer);
  mFinalResponse.reset(response->clone());
  mDialog = dialog;
  RegisterDialogHandler(mDialog);
}

void VshSession::SendBye() {
  if (mDialog == nullptr) return;
  mDialog->IncreaseLocalCSeq();
  resip::SipMessage bye;
  if (mMsgCreator.MakeBye(&bye, mDialog) == 0) SendSipMsg(bye);
}

void VshSession::SendByeResp(resip::SipMessage& bye) {
  resip::SipMessage response;
  try {
    resip::Helper::makeResponse(response, bye, 200);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: no answer to the BYE: %s", mName, e.what());
    return;
  }
  if (mProfile) response.setClientPort(static_cast<int>(mProfile->mPortForSip));
  SendSipMsg(response);
}

void VshSession::SendCancelResp(resip::SipMessage& cancel) {
  if (mProfile == nullptr) return;
  resip::SipMessage ok;
  if (mProfile->MakeResponse(ok, cancel, 200, "") == 0) SendSipMsg(ok);
}

void VshSession::EndOnCancel(resip::SipMessage& cancel) {
  SendCancelResp(cancel);
  SendInviteResponse(487, nullptr);
  Notify(NOTIFY_TERMINATED, CSH_TERMINATED);
  TransitionTo(CLOSED);
}

void VshSession::EndOnBye(resip::SipMessage& bye) {
  SendByeResp(bye);
  Notify(NOTIFY_TERMINATED, CSH_TERMINATED);
  TransitionTo(CLOSED);
}

bool VshSession::RemoteAddressIsIp() {
  resip::SdpContents* remote = mDialog ? mDialog->GetRemoteSdp() : nullptr;
  if (remote == nullptr) return true;  // nothing to resolve: media start refuses it
  return NetUtils::IsIpAddress(remote->session().connection().address().c_str());
}

int VshSession::AcceptSession() {
  VshSdpCreator creator(mProfile);
  SdpContentsPtr answer = mDialog ? creator.CreateSdpAnswer(mDialog->GetRemoteSdp()) : nullptr;
  if (!answer) {
    IMS_LOG(1, "%s: no SDP answer", mName);
    SendInviteResponse(488, nullptr);
    Notify(NOTIFY_TERMINATED, CSH_TERMINATED);
    AnswerHeld(CSH_TERMINATED);
    TransitionTo(CLOSED);
    return -1;
  }
  mDialog->SetLocalSdp(answer.get());
  SendInviteResponse(200, std::move(answer));
  if (StartMedia() != 0) {
    AnswerHeld(CSH_TERMINATED);
    return -1;
  }
  AnswerHeld(CSH_SUCCESS);
  return 0;
}

int VshSession::StartMedia() {
  Notify(NOTIFY_STARTED, static_cast<CshError>(VSH_RESOLUTION_DEFAULT));
  mReceiver = mCallingSide ? 0 : 1;
  resip::SdpContents* local = mDialog ? mDialog->GetLocalSdp() : nullptr;
  resip::SdpContents* remote = mDialog ? mDialog->GetRemoteSdp() : nullptr;
  if (local == nullptr || remote == nullptr) {
    IMS_LOG(1, "%s: VideoSession::Update failed.", mName);
    FailMedia();
    return -1;
  }
  if (!mResolvedAddress.empty()) {
    IMS_LOG(2, "%s: FQDN from SDP was resolved, setting IP address: %s", mName,
            mResolvedAddress.c_str());
    // The address type follows the family of the resolved address.
    const bool v6 = mResolvedAddress.find(':') != std::string::npos;
    resip::SdpContents patched(*remote);
    patched.session().connection().setAddress(mResolvedAddress.c_str(),
                                              v6 ? resip::SdpContents::IP6 : resip::SdpContents::IP4);
    mDialog->SetRemoteSdp(&patched);
    remote = mDialog->GetRemoteSdp();
  }
  if (mVideoSession.Create(*local, *remote, mCallingSide, false, "ims", 0, false, 0, 0, 0, 0, 0, 0,
                           0, 0, "", "", "", "", "", "", "24.4", "nb-swb", 0) != 0) {
    IMS_LOG(1, "%s: VideoSession::Update failed.", mName);
    FailMedia();
    return -1;
  }
  mVideoSession.SetMediaConfig(mProfile, true, static_cast<SdpDirectionType>(-1));
  if (mVideoSession.Start(mReceiver) < 0) {
    IMS_LOG(1, "%s: VideoSession::Start failed.", mName);
    FailMedia();
    return -1;
  }
  if (!mCallingSide) {
    TransitionTo(STARTED);
    return 0;
  }
  if (mVideoSession.StartCamera(mReceiver, 1) < 0) {
    IMS_LOG(1, "%s: VideoSession::StartCamera failed.", mName);
    FailMedia();
    return -1;
  }
  TransitionTo(STARTED);
  return 0;
}

void VshSession::FailMedia() {
  // Left as it was, the share would hang until the peer or the host ended it.
  Notify(NOTIFY_TERMINATED, CSH_TERMINATED);
  SendBye();
  TransitionTo(CLOSED);
}

void VshSession::StopMedia() {
  IMS_LOG(2, "%s:%s", mName, "StopMedia");
  if (mReceiver == -1) return;  // never started
  if (mCallingSide && mVideoSession.StopCamera() < 0) {
    IMS_LOG(1, "%s: :(%d) StopCamera failed.", mName, mReceiver);
  }
  if (mVideoSession.Stop(mReceiver) == 0) {
    mVideoSession.Delete();
    mVideoSession.Reset();
  } else {
    IMS_LOG(1, "%s: VideoSession::Stop failed.", mName);
  }
  mReceiver = -1;
}

bool VshSession::StartDnsQuery() {
  resip::SdpContents* remote = mDialog ? mDialog->GetRemoteSdp() : nullptr;
  DnsManager* dns = mRoot ? mRoot->GetDnsManager() : nullptr;
  if (remote == nullptr || dns == nullptr || mProfile == nullptr) return false;
  const auto& connection = remote->session().connection();
  const std::string host = connection.address().c_str();
  const std::string family = connection.addressType() == resip::SdpContents::IP4 ? "IPV4" : "IPV6";
  auto query = std::make_unique<DnsQueryData>(RequestId::REQUEST_DNS_QUERY, -1,
                                              mProfile->mInterface, host, "HOST",
                                              mProfile->mTransType, family, this);
  for (const std::string& server : mProfile->mDnsServerList) query->mDnsServers.push_back(server);
  return SendEventMessage(CreateEventMessageUptr(dns, DnsManager::EVENT_DNS_INTERNAL_QUERY,
                                                 std::move(query), 1)) == 0;
}

void VshSession::Notify(int id, CshError error) {
  TupleData<int, CshError> notice(mSessionId, error);
  notice.SetId(id);
  OnNotify(&notice);
}

void VshSession::Release() {
  if (mReleased) return;
  mReleased = true;
  CancelTimer();
  AnswerHeld(CSH_TERMINATED);
  mInvite.reset();
  if (mDialog) {
    UnRegisterDialogHandler(mDialog);
    delete mDialog;
    mDialog = nullptr;
  }
  mProfile = nullptr;
  // The message holds the last reference: the session goes when the manager is done with it.
  if (mVshManager) {
    SendEventMessage(
        CreateEventMessage(mVshManager, CshManager::EVENT_SESSION_RELEASED, this, 0, true));
  }
}
