#pragma once
// Base of every session whose media runs over MSRP (chat, file transfer, standalone messages,
// image share): the owning messaging manager, the keyed states, the dialog, the ACK of the
// INVITE, the wait for a dedicated bearer before MSRP opens, and the release that closes the
// MSRP session on a worker thread and then posts EVENT_RELEASE_DONE to the session.
#include <memory>
#include <string>

#include "resip/stack/MethodTypes.h"
#include "runtime/StateMachine.h"
#include "ua/BaseSession.h"
#include "ua/MsrpPortHolder.h"

namespace msrp {
class MsrpSession;
}
namespace resip {
class SipMessage;
}
class IMManager;
class ImDialog;

class BaseIMSession : public BaseSession {
 public:
  // Posted when the dedicated-bearer wait gives up.
  static constexpr int EVENT_BEARER_WAIT_OVER = 1001;
  static constexpr int BEARER_RETRY_MS = 1000;
  static constexpr int BEARER_WAIT_MS = 10000;
  // Posted when an offer the host has neither accepted nor refused reaches the profile's
  // timer C.
  static constexpr int EVENT_OFFER_UNANSWERED = 1003;
  // Timer C of a profile that sets none: by then every proxy has given the INVITE up.
  static constexpr int DEFAULT_OFFER_WAIT_MS = 180000;

  BaseIMSession(int handle, BaseManager* manager, ZelIms* root);
  // Frees neither the dialog nor the MSRP session: Release owns them.
  ~BaseIMSession() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return mName; }

  virtual void Release();
  virtual void OpenMsrpSession() = 0;

  void CreateIncomingDialog(resip::SipMessage* invite);
  void CreateOutgoingDialog(resip::SipMessage* invite, resip::SipMessage* response);
  // The ACK of the final response to our INVITE, within the dialog.
  void SendAck(bool newBranch);
  void StartMedia();
  bool IsDedicatedBearerEnabled();
  // The "fingerprint" the peer's SDP names for its certificate: media level first, else
  // session level; the first value. Empty when there is none.
  std::string RemoteFingerprint();
  // A new MSRP session between the dialog's two MSRP addresses, with the profile's chunk size
  // and, over TLS, the peer's fingerprint. Null when the dialog or profile is missing or TLS
  // has no fingerprint or context to authenticate the peer: the failed connection is then
  // already posted to this session as event EVENT_MSRP_CONNECTED.
  msrp::MsrpSession* NewMsrpSession(const std::string& receivePath, int64_t offset);

  int GetSessionHandle() const { return mSessionHandle; }
  // The wait for the host's answer to an offer: EVENT_OFFER_UNANSWERED at the profile's
  // timer C, as long as the proxies wait for ours. Nothing else ends an offer whose CANCEL
  // never comes.
  void StartOfferTimer();
  void CancelOfferTimer();
  // For EVENT_OFFER_UNANSWERED: true when it is the wait in force, which is then over.
  bool OfferTimerFired();
  ImDialog* GetDialog() const { return mDialog; }

  // Base of the derived sessions' states: SIP messages are sorted by their CSeq method into
  // requests and responses, those of the dialog once their headers are known to read
  // (KeepReadable).
  class BaseState : public State {
   public:
    explicit BaseState(BaseIMSession* owner = nullptr) : mOwner(owner) {}
    ~BaseState() override;
    const char* GetName() override { return "Base"; }
    int ProcessEvent(EventMessage& message) override;
    void Enter() override;
    void Exit() override;
    virtual int ProcessSipRequest(resip::MethodTypes& method,
                                  std::unique_ptr<resip::SipMessage> msg);
    virtual int ProcessSipResponse(resip::MethodTypes& method,
                                   std::unique_ptr<resip::SipMessage> msg);
    int ProcessSipMessage(EventMessage& message);

   private:
    BaseIMSession* mOwner;
  };

  // Serial of the last session made, across every derived class.
  static int sCount;

 protected:
  IMManager* mManager;
  StateMachine mStateMachine;
  ImDialog* mDialog = nullptr;
  int mSessionHandle;
  char mName[30] = {};
  ImsUserProfile* mUserProfile;
  Request* mRequest = nullptr;
  std::unique_ptr<resip::SipMessage> mInvite;
  // The final response that made the outgoing dialog: what the ACK acknowledges.
  std::unique_ptr<resip::SipMessage> mFinalResponse;
  msrp::MsrpSession* mMsrpSession = nullptr;
  std::string mBodilessSendId;
  // The MSRP ports of the SDPs made while this session handles its events; given back when
  // the session is deleted, its MSRP connection closed by then (by the release worker, or by
  // the destructor of a session never released).
  MsrpPortHolder mMsrpPorts;
  int mOfferTimerId = -1;

 private:
  bool mReleaseStarted = false;
  static void ReleaseWorker(BaseIMSession* session);
};
