#include "registration/states/RegiInitial.h"

#include "msgcreator/RegiMsgCreator.h"
#include "platform/device/ZelNativeFeature.h"
#include "registration/RegistrationSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/ZelIms.h"
#include "runtime/records/RegiRecords.h"
#include "ua/ImsUserProfile.h"
#include "ua/SecTransportInterface.h"
#include "ua/UserAgentManager.h"

int RegiInitial::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case RegistrationSession::EVENT_TRY_REGISTER: {
      Request* request = RequestOf(message);
      if (!request) return ProcessErrorEvent(message);
      return ConnectRegister(request);
    }
    case RegistrationSession::EVENT_FINALIZE:
      return Finalize();
    case RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE:
      return OnDialogUnsubscribeDone(nullptr);
    case RegistrationSession::EVENT_STACK_UPDATE_PANI:
      return onUpdatePani();
    default:
      return ProcessErrorEvent(message);
  }
}

int RegiInitial::ConnectRegister(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "ConnectRegister");
  auto* setup = dynamic_cast<RegiSetupData*>(request->GetData());
  if (!setup || !mProfile || !mSession) {
    IMS_LOG(1, "%s:%s() no registration record", GetName(), "ConnectRegister");
    Answer(request, GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  auto message = std::make_unique<resip::SipMessage>();

  if (setup->mRegiExp > 0) {
    IMS_LOG(2, "%s %s() RegExp:%d", GetName(), "ConnectRegister", setup->mRegiExp);
    p.mRegiExp = static_cast<unsigned>(setup->mRegiExp);
  }

  p.mPcscfAddrList = setup->mPcscfList;
  if (ZelIms* root = mSession->GetRoot()) {
    if (UserAgentManager* ua = root->GetUserAgentManager()) ua->ReservePcscfSources();
  }
  if (!p.mPcscfAddrList.empty()) p.UpdateLocalIpAddr(p.mPcscfAddrList.front());
  p.UpdateDefaultServerPort(setup->mPcscfPort);
  p.FilterFeatureWithService(setup->mFeatureIds, setup->mServices);

  const unsigned port = static_cast<unsigned>(setup->mPcscfPort);
  p.mSServerPort = port;
  p.mSClientPort = port;
  // The unprotected port, where requests go again after a failed security agreement.
  p.mDefaultServerPort = port;
  p.mLServerPort = static_cast<unsigned>(p.mSelfPort);
  p.mLClientPort = static_cast<unsigned>(p.mSelfPort);

  p.mThirdPartyFeatureTags = setup->mList;
  p.DeletePreferredAssociation();
  for (const std::string& association : setup->mPreferredAssociations) {
    p.AddPreferredAssociation(association);
  }

  p.mSubscribeDialogEvent = p.mVceConfig || p.mSubscribeDialogEvent;
  const std::string mdmn =
      ZelNativeFeature::getInstance()->getString("YorfFeature_IMS_ConfigMdmnType", "");
  if (mdmn.find("Duvivi") != std::string::npos && p.mUseSelfFork) {
    IMS_LOG(2, "%s: Duvivi enabled.", GetName());
    p.mSubscribeDialogEvent = true;
  }

  if (p.mTransType == "tls") {
    if (SecTransportInterface* tls = mSession->GetSecTransport()) {
      tls->SetPortForTls(setup->mPcscfPort);
      tls->CreateTransport(p.mTlsDomain, p.mIpType);
    }
    p.mLServerPort = port;
    p.mSServerPort = port;
  }

  const int mno = static_cast<int>(p.mMno);
  if (mno == 18) p.mAccessToken = setup->mText;
  CheckModemPermission("ConnectRegister");

  if (!p.mRegiMsgCreator || p.mRegiMsgCreator->MakeInitialRegistration(message.get()) != 0) {
    // Nothing went out: the host must not count on an outcome that never comes.
    IMS_LOG(1, "%s:%s() initial REGISTER not built", GetName(), "ConnectRegister");
    Answer(request, GeneralRespData::FAILURE, GeneralRespData::REASON_REGISTRATION_FAILED);
    return -1;
  }
  SendSipMsg(*message);
  mSession->SetLastSipMsg(std::move(message));

  TransitionTo(RegistrationSession::REGI_CONNECTING);
  Answer(request, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  return 0;
}
