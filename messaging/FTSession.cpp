#include "messaging/FTSession.h"

#include <algorithm>
#include <cstdio>

#include "messaging/FTSessionStates.h"
#include "messaging/IMManager.h"
#include "messaging/ImHelper.h"
#include "msgcreator/IMMsgCreator.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"

FTSession::FTSession(const std::string& sessionKey, int profileHandle, IMManager* manager,
                     ZelIms* root)
    : BaseIMSession(profileHandle, manager, root), mSessionKey(sessionKey) {
  std::snprintf(mName, sizeof(mName), "FTSession(%d-%s)", mSessionHandle,
                sessionKey.substr(0, 8).c_str());
  if (mUserProfile) mMsgCreator = mUserProfile->mIMMsgCreator;
  mStateMachine.AddState(INITIAL, new InitialState(this));
  mStateMachine.AddState(UAC_STARTING, new UacStartingState(this));
  mStateMachine.AddState(UAS_STARTING, new UasStartingState(this));
  mStateMachine.AddState(UAC_STARTED, new UacStartedState(this));
  mStateMachine.AddState(UAS_STARTED, new UasStartedState(this));
  mStateMachine.AddState(ESTABLISHED, new EstablishedState(this));
  mStateMachine.AddState(CLOSING, new ClosingState(this));
  mStateMachine.AddState(CLOSED, new ClosedState(this));
  mStateMachine.SetInitialState(INITIAL);
}

FTSession::~FTSession() = default;

int FTSession::GetStateKey() const {
  State* current = mStateMachine.GetCurrentState();
  for (int key = INITIAL; key <= CLOSED; ++key) {
    if (current != nullptr && mStateMachine.GetState(key) == current) return key;
  }
  return -1;
}

void FTSession::AnswerClose(Request* request, int result) {
  if (request == nullptr) return;
  CloseSessionResponse response(request->GetReqId(), mSessionHandle, result);
  OnResponse(request, &response);
}

void FTSession::NotifyClosed(ImError error, const ReasonHdr& reason) {
  SessionClosedNotify notify(SessionClosedNotify::FT_NOTIFY_ID, mSessionHandle, error, reason);
  OnNotify(&notify);
}

void FTSession::NotifyProgress(FtProgressNotify::State state, ImError error,
                               const WarningHdr& warning, const ReasonHdr& reason) {
  FtProgressNotify notify(FtProgressNotify::FT_NOTIFY_ID, mSessionHandle, state, error,
                          static_cast<int>(mTotal), static_cast<int>(mTransferred), warning,
                          reason);
  OnNotify(&notify);
}

void FTSession::Send(const resip::SipMessage& msg) { SendSipMsg(msg); }

void FTSession::SendBye(const ReasonHdr& reason) {
  if (mDialog == nullptr) {
    IMS_LOG(2, "%s: Dialog is not created.", METHOD_NAME);
    return;
  }
  if (mMsgCreator == nullptr) return;
  mDialog->IncreaseLocalCSeq();
  resip::SipMessage bye;
  if (mMsgCreator->MakeBye(&bye, mDialog, reason) == 0) Send(bye);
}

namespace {

bool HasOption(resip::SipMessage* msg, const resip::H_Supporteds& header) {
  if (!msg->exists(header)) return false;
  for (const resip::Token& option : msg->header(header)) {
    if (resip::isEqualNoCase(option.value(), "timer")) return true;
  }
  return false;
}

bool HasRequiredTimer(resip::SipMessage* msg) {
  if (!msg->exists(resip::h_Requires)) return false;
  for (const resip::Token& option : msg->header(resip::h_Requires)) {
    if (resip::isEqualNoCase(option.value(), "timer")) return true;
  }
  return false;
}

}  // namespace

void FTSession::HandleSessionExpireRequest(resip::SipMessage* request) {
  if (mDialog == nullptr || request == nullptr) return;
  try {
    // A peer that requires the timer supports it too. Our answer may require it only then:
    // toward any other peer this end refreshes alone (RFC 4028 section 9).
    const bool peerSupports = HasOption(request, resip::h_Supporteds) || HasRequiredTimer(request);
    mDialog->SetTimerRequired(peerSupports);
    if (peerSupports) mDialog->SetTimerSupported(true);
    if (request->exists(resip::h_SessionExpires)) {
      const resip::ExpiresCategory& se = request->header(resip::h_SessionExpires);
      mDialog->SetSessionInterval(ImHelper::IntervalSeconds(se.value()));
      if (se.exists(resip::p_refresher)) {
        mDialog->SetRefresher(se.param(resip::p_refresher) == "uas");
      }
    }
    if (request->exists(resip::h_MinSE)) {
      const int minSe = ImHelper::IntervalSeconds(request->header(resip::h_MinSE).value());
      if (minSe > mDialog->GetMinSE()) mDialog->SetMinSE(minSe);
    }
    if (!peerSupports) {
      mDialog->SetTimerSupported(false);
      if (mUserProfile) {
        mDialog->SetSessionInterval(mUserProfile->mSessionExpires);
        if (mDialog->GetMinSE() < mUserProfile->mMinSE) mDialog->SetMinSE(mUserProfile->mMinSE);
      }
      mDialog->SetRefresher(true);
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: session timer headers unreadable: %s", METHOD_NAME, e.what());
  }
  StartRefreshTimer(mDialog->GetSessionInterval(), mDialog->IsRefresher());
}

void FTSession::HandleSessionExpireResponse(resip::SipMessage* response) {
  if (mDialog == nullptr || response == nullptr) return;
  try {
    if (HasOption(response, resip::h_Supporteds)) mDialog->SetTimerSupported(true);
    if (HasRequiredTimer(response) && !response->exists(resip::h_SessionExpires)) {
      mDialog->SetSessionInterval(0);
    } else {
      if (response->exists(resip::h_SessionExpires)) {
        const resip::ExpiresCategory& se = response->header(resip::h_SessionExpires);
        mDialog->SetSessionInterval(ImHelper::IntervalSeconds(se.value()));
        if (se.exists(resip::p_refresher)) {
          mDialog->SetRefresher(se.param(resip::p_refresher) == "uac");
        }
      }
      if (response->exists(resip::h_MinSE)) {
        const int minSe = ImHelper::IntervalSeconds(response->header(resip::h_MinSE).value());
        if (minSe > mDialog->GetMinSE()) mDialog->SetMinSE(minSe);
      }
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: session timer headers unreadable: %s", METHOD_NAME, e.what());
  }
  StartRefreshTimer(mDialog->GetSessionInterval(), mDialog->IsRefresher());
}

int FTSession::RefreshDelayMs(int interval, bool isRefresher) {
  return ImHelper::RefreshDelayMs(interval, isRefresher);
}

void FTSession::StartRefreshTimer(int interval, bool isRefresher) {
  IMS_LOG(2, "%s: sessionInterval(%d) isRefresher(%s)", METHOD_NAME, interval,
          isRefresher ? "true" : "false");
  CancelRefreshTimer();
  if (interval <= 0) return;
  EventMessage* timer =
      CreateEventMessage(this, IMManager::EVENT_REFRESH_TIMER, nullptr, isRefresher ? 1 : 0);
  mRefreshTimerId = SendDelayedMessage(timer, RefreshDelayMs(interval, isRefresher));
}

void FTSession::CancelRefreshTimer() {
  if (mRefreshTimerId == -1) return;
  CancelDelayedMessage(mRefreshTimerId);
  mRefreshTimerId = -1;
}

void FTSession::HandleRefreshTimer(bool isRefresher) {
  mRefreshTimerId = -1;
  if (mDialog == nullptr || mMsgCreator == nullptr) return;
  if (isRefresher) {
    mDialog->IncreaseLocalCSeq();
    resip::SipMessage update;
    if (mMsgCreator->MakeUpdate(&update, mDialog) == 0) Send(update);
    return;
  }
  // The peer should have refreshed: the session has expired.
  NotifyClosed(ImError{ImError::TIMEOUT, -1}, MakeReasonHdr(-1, ""));
  SendBye(MakeReasonHdr(-1, ""));
  TransitionTo(CLOSING);
}

void FTSession::SendByeResponse(resip::SipMessage* bye, int status) {
  if (mMsgCreator == nullptr || bye == nullptr) return;
  resip::SipMessage response;
  if (mMsgCreator->MakeByeResponse(&response, bye, status) == 0) Send(response);
}

void FTSession::SendInviteResponse(int code, const WarningHdr& warning) {
  auto stored = mSentResponses.find(code);
  if (stored != mSentResponses.end()) {
    IMS_LOG(2, "%s: SendInviteResponse : Retry %d message", METHOD_NAME, code);
    Send(*stored->second);
    return;
  }
  if (mMsgCreator == nullptr || !mInvite) return;
  auto response = std::make_unique<resip::SipMessage>();
  if (mMsgCreator->MakeFtInviteResponse(response.get(), mDialog, mInvite.get(), code, warning) != 0)
    return;
  Send(*response);
  mSentResponses[code] = std::move(response);
}

void FTSession::OnCancelReceived(std::unique_ptr<resip::SipMessage> cancel) {
  if (mUserProfile) {
    resip::SipMessage ok;
    if (mUserProfile->MakeResponse(ok, *cancel, 200, "") == 0) Send(ok);
  }
  NotifyClosed(ImError{ImError::CLOSED_BY_PEER, -1}, ReasonHdr(cancel.get()));
  // Once an INVITE has its final answer a CANCEL changes nothing of it (RFC 3261 section
  // 9.2): the dialog is ended with a BYE instead.
  if (mOutgoing) {
    SendBye(MakeReasonHdr(-1, ""));
    TransitionTo(CLOSED);
  } else if (mAnswered && mWaitingAck) {
    EndAfterAck(MakeReasonHdr(-1, ""));
  } else if (mAnswered) {
    SendBye(MakeReasonHdr(-1, ""));
    TransitionTo(CLOSING);
  } else {
    SendInviteResponse(487, WarningHdr(nullptr));
    TransitionTo(CLOSED);
  }
}

void FTSession::OnByeBeforeTransfer(std::unique_ptr<resip::SipMessage> bye) {
  NotifyClosed(ImError{ImError::CLOSED_BY_PEER, -1}, ReasonHdr(bye.get()));
  SendByeResponse(bye.get(), 200);
  TransitionTo(CLOSED);
}

void FTSession::Release() {
  BaseIMSession::Release();
  if (mCancelRequest) {
    AnswerClose(mCancelRequest, CloseSessionResponse::ACCEPTED);
    mCancelRequest = nullptr;
  }
  // A late retransmission timer finds its code gone and does nothing.
  mRetransmissionTimers.clear();
  mRetransmissionMaxTimers.clear();
  mSentResponses.clear();
  mThumbnailBuffer.reset();
}
