/*
 * Answers the challenge to a REGISTER and sends the next one. Enter deals with MD5 at once; for
 * AKA the state waits until ProcessEvent hands the host's SIM answer to ConnectRegister, which
 * picks the authorised REGISTER, a MAC or SQN retry, or FailAttempt. The paths that send go
 * through SendNext, which builds from the session's last REGISTER and then replaces it. The digest
 * response and AUTS reach the builder through the shared profile, so they must be in place before
 * SendNext runs.
 */
#include "registration/states/RegiAuthorizing.h"

#include "msgcreator/RegiMsgCreator.h"
#include "registration/Base64Adaptor.h"
#include "registration/RegistrationSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/SipError.h"
#include "runtime/StringUtil.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SystemRecords.h"
#include "ua/ImsUserProfile.h"

namespace {

constexpr int kInvalidData = 1002;
constexpr int kRequestTimeout = 708;
constexpr int kDumpNotifyId = 20010;
// RES is 4 to 16 bytes; CK and IK 16 each; AUTS 14.
constexpr size_t kMinRes = 4;
constexpr size_t kMaxRes = 16;
constexpr size_t kKeyLength = 16;
constexpr size_t kAutsLength = 14;

// Plain functions around the creator's member functions, so that SendNext can take any of the
// three builders as one pointer type. A result of 0 means the message was built.
int BuildAfterAuthorization(RegiMsgCreator* c, resip::SipMessage* last, resip::SipMessage* next) {
  return c->MakeRegiAfterAuthorization(last, next);
}
int BuildAfterMacError(RegiMsgCreator* c, resip::SipMessage* last, resip::SipMessage* next) {
  return c->MakeRegiAfterMacError(last, next);
}
int BuildAfterSqnError(RegiMsgCreator* c, resip::SipMessage* last, resip::SipMessage* next) {
  return c->MakeRegiAfterSQNError(last, next);
}

}  // namespace

int RegiAuthorizing::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case RegistrationSession::EVENT_UPDATE_AKA_RESP: {
      Request* request = RequestOf(message);
      if (!request) return ProcessErrorEvent(message);
      return ConnectRegister(request);
    }
    case RegistrationSession::EVENT_AKA_RESPONSE_TIMEOUT:
      return AkaAnswerTimedOut();
    case RegistrationSession::EVENT_FINALIZE:
      // The guard is cancelled first so that its timeout does not arrive for a session that is
      // already being finalised.
      if (mSession) mSession->CancelAkaGuard();
      return Finalize();
    case RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE:
      return OnDialogUnsubscribeDone(nullptr);
    case RegistrationSession::EVENT_STACK_UPDATE_PANI:
      return onUpdatePani();
    case RegistrationSession::EVENT_TRY_REREGISTER_FROM_KEEPALIVE:
      // A REGISTER exchange is already under way here, so the keep-alive's request is swallowed
      // instead of going to ProcessErrorEvent.
      return 0;
    default:
      return ProcessErrorEvent(message);
  }
}

int RegiAuthorizing::ConnectingStateKey() const { return RegistrationSession::REGI_CONNECTING; }

void RegiAuthorizing::Enter() {
  // With an AKA algorithm nothing is sent on entry; the state stays until EVENT_UPDATE_AKA_RESP or
  // the guard's timeout.
  if (!mSession || !mProfile || mProfile->mDigestAlgo != "MD5") return;
  // The challenge brings a nonce to be answered afresh, hence the restarted nonce count. The
  // result lands in the profile, where the builder finds it.
  mSession->MakeRespByMD5(mSession->LastSipMsg(), true);
  if (!SendNext(BuildAfterAuthorization)) {
    ReportOutcome(kInvalidData, InternalError::GetRespCodeReason(kInvalidData), 0, 0);
    TransitionTo(RegistrationSession::REGI_DISCONNECTING);
    return;
  }
  TransitionTo(ConnectingStateKey());
}

bool RegiAuthorizing::SendNext(int (*build)(RegiMsgCreator*, resip::SipMessage*,
                                            resip::SipMessage*)) {
  RegiMsgCreator* creator = mProfile->mRegiMsgCreator;
  auto next = std::make_unique<resip::SipMessage>();
  if (!creator || build(creator, mSession->LastSipMsg(), next.get()) != 0) {
    IMS_LOG(1, "%s: REGISTER not built", GetName());
    return false;
  }
  // Sending comes before the move, which leaves next null. When the build fails, the session keeps
  // its earlier REGISTER.
  SendSipMsg(*next);
  mSession->SetLastSipMsg(std::move(next));
  return true;
}

int RegiAuthorizing::FailAttempt(Request* request, const char* why) {
  IMS_LOG(1, "%s:%s() %s: attempt ended", GetName(), "ConnectRegister", why);
  // Failures arrive both before and after the keys are set, so password, CK and IK are wiped
  // regardless. The host's request is answered here; callers return the 0 and must not answer
  // again.
  mSession->ClearAkaPassword();
  WipeString(mProfile->mCk);
  WipeString(mProfile->mIk);
  Answer(request, GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
  ReportOutcome(kInvalidData, InternalError::GetRespCodeReason(kInvalidData), 0, 0);
  TransitionTo(RegistrationSession::REGI_DISCONNECTING);
  return 0;
}

int RegiAuthorizing::ConnectRegister(Request* request) {
  if (!mSession || !mProfile) return -1;
  // The host has answered, so the guard must not end the attempt while the answer is being
  // handled.
  mSession->CancelAkaGuard();
  auto* auth = dynamic_cast<RegiAuth*>(request->GetData());
  if (!auth) return FailAttempt(request, "no SIM answer record");
  Base64Adaptor codec(auth->mResponse, true, true);
  // Wiped before any branch can return. The codec is still read below, so it must not depend on
  // this string after its constructor.
  WipeString(auth->mResponse);
  // Lengths and the result code only: the answer itself is key material.
  IMS_LOG(2, "%s:%s() result code:%d", GetName(), "ConnectRegister", codec.GetRespCodeValue());
  switch (codec.GetRespCodeValue()) {
    case Base64Adaptor::AKA_RESP_SUCCESS: {
      const size_t res = codec.GetRespKey().size();
      // An 8-byte RES with 16-byte CK and IK passes; a RES of 3 or 17 bytes ends the attempt
      // before any association or password is made from it.
      if (res < kMinRes || res > kMaxRes || codec.GetEncrKey().size() != kKeyLength ||
          codec.GetAuthKey().size() != kKeyLength) {
        return FailAttempt(request, "SIM answer without usable RES, CK and IK");
      }
      return SendRegisterAfterAuthorization(request, codec);
    }
    case Base64Adaptor::AKA_RESP_MAC_FAILURE:
      return RetryRegisterAfterMacError(request);
    case Base64Adaptor::AKA_RESP_SYNC_FAILURE:
      if (codec.AutsLength() != kAutsLength) return FailAttempt(request, "AUTS of a wrong length");
      return RetryRegisterAfterSQNError(request, codec);
    default:
      return FailAttempt(request, "malformed SIM answer");
  }
}

int RegiAuthorizing::SendRegisterAfterAuthorization(Request* request, Base64Adaptor& codec) {
  ImsUserProfile& p = *mProfile;
  const std::string& algorithm = p.mDigestAlgo;
  if (algorithm != "AKAv1-MD5" && algorithm != "AKAv2-MD5") {
    IMS_LOG(1, "%s:%s() Invaild Algo:%s", GetName(), "SendRegisterAfterAuthorization",
            algorithm.c_str());
    Answer(request, GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
    return -1;
  }
  if (p.mIsIPSecEnabled) {
    // The associations exist before the protected REGISTER leaves.
    p.mCk = codec.GetEncrKey();
    p.mIk = codec.GetAuthKey();
    mSession->CreateIPSec();
    // CK and IK sit in the profile just for the CreateIPSec call. The codec still holds them for
    // the AKAv2 password below.
    WipeString(p.mCk);
    WipeString(p.mIk);
  }
  std::string password = codec.GetRespKey();
  // The order is RES, IK, CK. An 8-byte RES gives a password of 8 + 16 + 16 = 40 bytes for AKAv2
  // and of 8 bytes for AKAv1.
  if (algorithm == "AKAv2-MD5") password += codec.GetAuthKey() + codec.GetEncrKey();
  mSession->SetAkaPassword(password);
  WipeString(password);
  mSession->MakeRespByMD5(mSession->LastSipMsg(), true);
  if (!SendNext(BuildAfterAuthorization)) return FailAttempt(request, "REGISTER not built");

  DumpData encr(kDumpNotifyId, "REGI", "EncrAlgo:" + p.mNegotiatedEncrAlgo, true);
  mSession->NotifyStatusChanged(&encr);
  DumpData integrity(kDumpNotifyId, "REGI", "AuthAlgo:" + p.mNegotiatedAuthAlgo, true);
  mSession->NotifyStatusChanged(&integrity);

  Answer(request, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  TransitionTo(ConnectingStateKey());
  return 0;
}

void RegiAuthorizing::DropAgreement() {
  mProfile->mSecurityVerify.clear();
  mProfile->mSecurityServerList.clear();
  mProfile->mSServerPort = mProfile->mDefaultServerPort;
}

int RegiAuthorizing::RetryRegisterAfterMacError(Request* request) {
  DropAgreement();
  // Unlike the SQN retry, this one computes no new digest response and sets no AUTS.
  if (!SendNext(BuildAfterMacError)) return FailAttempt(request, "REGISTER not built");
  Answer(request, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  TransitionTo(ConnectingStateKey());
  return 0;
}

int RegiAuthorizing::RetryRegisterAfterSQNError(Request* request, Base64Adaptor& codec) {
  ImsUserProfile& p = *mProfile;
  DropAgreement();
  // AUTS has to be in the profile before the REGISTER is built.
  p.mAuts = codec.GetAkaResultByEncoder();
  // The resynchronisation answer is computed over an empty password.
  mSession->ClearAkaPassword();
  mSession->MakeRespByMD5(mSession->LastSipMsg(), true);
  const bool sent = SendNext(BuildAfterSqnError);
  // The outcome is held in sent so that AUTS is wiped whether or not the build worked.
  WipeString(p.mAuts);
  if (!sent) return FailAttempt(request, "REGISTER not built");
  Answer(request, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  TransitionTo(ConnectingStateKey());
  return 0;
}

int RegiAuthorizing::AkaAnswerTimedOut() {
  IMS_LOG(1, "%s:%s() no SIM answer in %lld ms", GetName(), "AkaAnswerTimedOut",
          RegistrationSession::kAkaResponseGuardMs);
  // No host request exists to be answered here, so the host learns of the failure through the
  // report alone, with 708 instead of 1002.
  ReportOutcome(kRequestTimeout, InternalError::GetRespCodeReason(kRequestTimeout), 0, 0);
  TransitionTo(RegistrationSession::REGI_DISCONNECTING);
  return 0;
}
