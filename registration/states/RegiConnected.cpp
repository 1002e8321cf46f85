/*
 * Serves a registration that is in place: refreshes it, ends it with or without signalling, and
 * passes subscription and dialog work on to the session. Refreshes meet in ReConnectRegister,
 * which updates the profile, derives a new REGISTER from the session's last one, sends and stores
 * it, and moves to REGI_RECONNECTING. A host register request is sorted by DetermineRegister into
 * refresh, signalled end or local end. Requests from the host are answered here unless they are
 * handed to the subscription session or the dialog manager.
 */
#include "registration/states/RegiConnected.h"

#include "msgcreator/RegiMsgCreator.h"
#include "registration/RegistrationSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/SipError.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SystemRecords.h"
#include "ua/ImsUserProfile.h"

namespace {

// Carriers that keep no registration on 2G and 3G (feature 9 configured).
bool DropsRegistrationOffLte(const ImsUserProfile& p) {
  const int mno = static_cast<int>(p.mMno);
  if (mno != 52 && mno != 97 && mno != 103 && mno != 128) return false;
  if (!p.IsSupportFeature(9)) return false;
  // The access network is read from the PANI text. "3GPP-UTRAN-FDD" contains neither string, so
  // the registration is dropped; "3GPP-E-UTRAN-FDD" or a Wi-Fi node entry keeps it.
  return p.mCurPani.find("3GPP-E-UTRAN-FDD") == std::string::npos &&
         p.mCurPani.find("IEEE-802.11;i-wlan-node-id=") == std::string::npos;
}

}  // namespace

int RegiConnected::ProcessEvent(EventMessage& message) {
  const int event = message.GetWhat();
  switch (event) {
    case RegistrationSession::EVENT_TRY_REGISTER: {
      Request* request = RequestOf(message);
      return request ? DetermineRegister(request) : ProcessErrorEvent(message);
    }
    case RegistrationSession::EVENT_TRY_RE_REGISTER:
      // The flag applies the operator rule for 2G and 3G. A refresh asked for by the keep-alive
      // skips that rule.
      return Refresh(message, true);
    case RegistrationSession::EVENT_TRY_REREGISTER_FROM_KEEPALIVE:
      return Refresh(message, false);
    case RegistrationSession::EVENT_TRY_DE_REGISTER: {
      Request* request = RequestOf(message);
      if (!request) return ProcessErrorEvent(message);
      DisConnectRegister(request);
      return 0;
    }
    case RegistrationSession::EVENT_DEREGISTERED_BY_NETWORK:
      // The contact is optional; a payload of another type also becomes null in the cast.
      return RemoveRegiSession(nullptr, dynamic_cast<RegContact*>(PayloadOf(message)));
    case RegistrationSession::EVENT_FINALIZE:
      return Finalize();
    case RegistrationSession::EVENT_SET_PREFERRED_IMPU: {
      Request* request = RequestOf(message);
      return request ? TrySubscription(request) : ProcessErrorEvent(message);
    }
    case RegistrationSession::EVENT_REGISTER_EXPIRES:
      // The alarm has fired, so its identifier is forgotten before the teardown shared with the
      // call end.
      mSession->mRegExpAlarmId = -1;
      [[fallthrough]];
    case RegistrationSession::EVENT_CALL_END:
      mSession->UnRegisterForCallEndEvent();
      return RemoveRegiSession(mSession->GetLastErrorSipMsg(), nullptr);
    case RegistrationSession::EVENT_TRY_DIALOG_SUBSCRIBE:
      return TryDialogSubscribe();
    case RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE:
      return TryDialogUnsubscribe();
    case RegistrationSession::EVENT_SIP_DIALOG_SEND_SIP: {
      Request* request = RequestOf(message);
      return request ? TrySipDialogSendSip(request) : ProcessErrorEvent(message);
    }
    case RegistrationSession::EVENT_DEL_OLD_SA:
      return DeleteOldSaList();
    case RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE:
      return OnDialogUnsubscribeDone(nullptr);
    case RegistrationSession::EVENT_EMERGENCY_RE_REGISTER:
      EmergencyReRegister(dynamic_cast<RegiSetupData*>(PayloadOf(message)));
      return 0;
    case RegistrationSession::EVENT_DELETE_TCP_CLIENT_SOCKET:
      return DeleteClientTcpTransport();
    case RegistrationSession::EVENT_TRY_DEREGISTER_FROM_KEEPALIVE:
      return RemoveRegiSession(nullptr, nullptr);
    case RegistrationSession::EVENT_STACK_UPDATE_PANI:
      return onUpdatePani();
    case RegistrationSession::EVENT_REG_SUBSCRIPTION_TERMINATED:
      return TrySubscriptionFailed(nullptr);
    default:
      return ProcessErrorEvent(message);
  }
}

int RegiConnected::Refresh(EventMessage& message, bool operatorRule) {
  // Null when the event carries no setup data; ReConnectRegister then leaves the profile's
  // features, tags and preferred associations as they are.
  auto* setup = dynamic_cast<RegiSetupData*>(PayloadOf(message));
  if (operatorRule && mProfile && DropsRegistrationOffLte(*mProfile)) {
    IMS_LOG(2, "%s: Don't send out Re-Register for Telkomsel, Digi,DTM & T-Mobile Czech in 3G, 2G",
            "ProcessEvent");
    // There is no host request behind this event, so null is passed and EndLocally has to accept
    // it.
    return LocalDisConnectRegister(nullptr);
  }
  mSession->mIsRefresh = true;
  ReConnectRegister(setup, RegistrationSession::EVENT_TRY_RE_REGISTER);
  return 0;
}

// Returns -1 without a profile or session, or when no REGISTER could be built. A 0 does not prove
// that one was sent: the emergency and suspension exits return it too.
int RegiConnected::ReConnectRegister(RegiSetupData* setup, int trigger) {
  if (!mProfile || !mSession) return -1;
  ImsUserProfile& p = *mProfile;
  const int mno = static_cast<int>(p.mMno);
  // An emergency registration is refreshed during an emergency call, on the emergency trigger, or
  // for mno 3. With mno 5, no call and EVENT_TRY_RE_REGISTER, the method stops here and changes
  // nothing.
  if (trigger != RegistrationSession::EVENT_EMERGENCY_RE_REGISTER && p.mIsEmergency &&
      !mSession->IsEmergencyCallOngoing() && mno != 3) {
    return 0;
  }
  if (setup) {
    // Two empty lists mean no filtering, while the third-party tags below are replaced in either
    // case, so an empty mList clears them.
    if (!setup->mServices.empty() || !setup->mFeatureIds.empty()) {
      p.FilterFeatureWithService(setup->mFeatureIds, setup->mServices);
    }
    p.mThirdPartyFeatureTags = setup->mList;
  }
  resip::SipMessage* last = mSession->LastSipMsg();
  // The same nonce is used once more, so its count goes on instead of restarting. This must
  // precede MakeReRegistration, which builds the request that carries the response.
  if (!p.mQop.empty() && last) mSession->MakeRespByMD5(last, false);
  if (setup && !setup->mPreferredAssociations.empty()) {
    // A list that is not empty replaces the old associations instead of adding to them; an empty
    // one leaves them alone.
    p.DeletePreferredAssociation();
    for (const std::string& association : setup->mPreferredAssociations) {
      p.AddPreferredAssociation(association);
    }
  }
  CheckModemPermission("ReConnectRegister");
  // The profile changes above are kept although nothing is sent, so a later refresh starts from
  // them. mIsRefresh is cleared because no REGISTER is outstanding.
  if (p.mIsTransSuspended && !p.IsKoreaOperator()) {
    IMS_LOG(2, "%s: Now suspended, refresh registration will be pended...", GetName());
    mSession->mIsRefresh = false;
    return 0;
  }
  auto next = std::make_unique<resip::SipMessage>();
  // On failure the state and the stored REGISTER stay as they were, and the registration remains
  // connected.
  if (!last || !p.mRegiMsgCreator ||
      p.mRegiMsgCreator->MakeReRegistration(last, next.get(), setup) != 0) {
    IMS_LOG(1, "%s:%s() no REGISTER to refresh", GetName(), "ReConnectRegister");
    return -1;
  }
  SendSipMsg(*next);
  mSession->SetLastSipMsg(std::move(next));
  TransitionTo(RegistrationSession::REGI_RECONNECTING);
  return 0;
}

int RegiConnected::DetermineRegister(Request* request) {
  auto* setup = dynamic_cast<RegiSetupData*>(request->GetData());
  if (!setup) {
    Answer(request, GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
    return 0;
  }
  // An expiry of 3600 refreshes. An expiry of 0 ends the registration: with mFlag set by
  // signalling, without it locally.
  if (setup->mRegiExp != 0) {
    ReConnectRegister(setup, RegistrationSession::EVENT_TRY_REGISTER);
    Answer(request, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
    return 0;
  }
  if (setup->mFlag) {
    // With a live reg subscription the end starts by unsubscribing, except in GCF mode, where the
    // de-REGISTER goes out directly.
    const bool viaSubscription = mProfile && mProfile->mSubscribeRegEvent &&
                                 mSession->GetSubscrSession() && !mProfile->mIsGcfMode;
    return viaSubscription ? TryDeSubscription(request) : DisConnectRegister(request);
  }
  return LocalDisConnectRegister(request);
}

int RegiConnected::TryDeSubscription(Request* request) {
  auto* setup = dynamic_cast<RegiSetupData*>(request->GetData());
  const char* failure = nullptr;
  if (!setup || setup->mRegiExp != 0) {
    failure = "%s:%s() regExp is not 0";
  } else if (!mSession->GetSubscrSession()) {
    // On success the request travels with the message to the subscription session and is not
    // answered here; the failure path answers it.
    failure = "%s:%s() failed to get sub session";
  } else if (SendEventMessage(CreateEventMessage(
                 RegistrationSession::AsHandler(mSession->GetSubscrSession()),
                 RegistrationSession::SUBSCRIBE_EVENT_TRY_DESUBSCRIPTION, request, 0, false)) != 0) {
    failure = "%s:%s() failed to send message";
  }
  if (!failure) return 0;
  // Each failure text serves as the format and takes two strings, the state's name and the
  // method's. A new text must keep both places.
  IMS_LOG(1, failure, GetName(), "TryDeSubscription");
  // The host's request would otherwise wait for ever.
  Answer(request, GeneralRespData::FAILURE, GeneralRespData::REASON_STATE_ERROR);
  return -1;
}

int RegiConnected::DisConnectRegister(Request* request) {
  auto* setup = dynamic_cast<RegiSetupData*>(request->GetData());
  if (!setup || setup->mRegiExp != 0) {
    IMS_LOG(1, "%s:%s() regExp is not 0", GetName(), "DisConnectRegister");
    Answer(request, GeneralRespData::FAILURE, GeneralRespData::REASON_STATE_ERROR);
    return -1;
  }
  // An emergency registration sends no de-REGISTER and makes no transition here; it goes straight
  // to the notification and the answer.
  if (!mProfile->mIsEmergency) {
    resip::SipMessage* last = mSession->LastSipMsg();
    if (!last) {
      IMS_LOG(1, "%s:%s() no REGISTER to end", GetName(), "DisConnectRegister");
      Answer(request, GeneralRespData::FAILURE, GeneralRespData::REASON_STATE_ERROR);
      return -1;
    }
    if (!mProfile->mQop.empty()) mSession->MakeRespByMD5(last, false);
    auto next = std::make_unique<resip::SipMessage>();
    // Built before anything is sent or stored, so a failure leaves the registration connected and
    // the host with a state error.
    if (!mProfile->mRegiMsgCreator ||
        mProfile->mRegiMsgCreator->MakeDeRegistration(last, next.get()) != 0) {
      IMS_LOG(1, "%s:%s() de-REGISTER not built", GetName(), "DisConnectRegister");
      Answer(request, GeneralRespData::FAILURE, GeneralRespData::REASON_STATE_ERROR);
      return -1;
    }
    SendSipMsg(*next);
    mSession->SetLastSipMsg(std::move(next));
    TransitionTo(RegistrationSession::REGI_DISCONNECTING);
  }
  mSession->NotifyForDeRegisterd(new PrimitiveData<int>(mHandle));
  Answer(request, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  return 0;
}

int RegiConnected::LocalDisConnectRegister(Request* request) { return EndLocally(request); }

int RegiConnected::TrySubscription(Request* request) {
  auto* preferred = dynamic_cast<UpdatePreferredImpu*>(request->GetData());
  if (!preferred || !mProfile) {
    Answer(request, GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
    return 0;
  }
  // Both identities are set before the session subscribes. SUCCESS tells the host that the
  // identity was taken, not how the subscription went.
  mProfile->mImpu = preferred->mImpu;
  mProfile->mPrefId = preferred->mImpu;
  mSession->TrySubscription();
  Answer(request, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  return 0;
}

int RegiConnected::TryDialogSubscribe() { return mSession->TryDialogSubscribe(); }

int RegiConnected::TryDialogUnsubscribe() { return mSession->TryDialogUnsubscribe(); }

int RegiConnected::TrySipDialogSendSip(Request* request) {
  // Once passed on, the request is answered by the dialog manager, and a response from here would
  // be a second one. Otherwise the host gets a response marked false under its request identifier.
  if (mSession->PassSipDialogSendSip(request) == 0) return 0;
  SendSipResponse response(request->GetReqId(), mHandle, "", false);
  mSession->OnResponse(request, &response);
  return 0;
}

int RegiConnected::EmergencyReRegister(RegiSetupData* setup) {
  // A delayed refresh already queued for an emergency registration makes a second one needless.
  // Other registrations go on without this check.
  if (mProfile && mProfile->mIsEmergency &&
      hasDelayedEventMessages(mSession, RegistrationSession::EVENT_TRY_RE_REGISTER)) {
    IMS_LOG(2, "%s: EVENT_TRY_RE_REGISTER for ECC re register is already present", GetName());
    return 0;
  }
  return ReConnectRegister(setup, RegistrationSession::EVENT_EMERGENCY_RE_REGISTER);
}

int RegiConnected::DeleteClientTcpTransport() { return mSession->DeleteClientTcpTransport(); }

void RegiConnected::Exit() {
  if (!mSession) return;
  mSession->UnRegisterForCallEndEvent();
  // A refresh still queued would otherwise be delivered to whichever state follows.
  RemoveEventMessage(mSession, RegistrationSession::EVENT_TRY_RE_REGISTER);
}

int RegiConnected::Finalize() { return FinalizeRegistered(); }
