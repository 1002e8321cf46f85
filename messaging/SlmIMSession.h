#pragma once
// One standalone message from start to end: one outgoing text or file, or one incoming one,
// in pager mode (a single MESSAGE) or large-message mode (an INVITE and one MSRP transfer).
// The session ends by posting its release to the manager, which deletes it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messaging/BaseIMSession.h"

class CpimWrapper;
class NotifySlmMessageIncoming;
class RequestSendImSlmMessage;
class RequestSlmSendFile;
class ReasonHdr;

class SlmIMSession : public BaseIMSession {
 public:
  enum StateKey {
    INITIAL = 0,
    PAGER_OUTBOUND_FILE = 1,
    PAGER_OUTBOUND_MESSAGE = 2,
    PAGER_INBOUND = 3,
    LMM_OUTBOUND_FILE = 4,
    LMM_OUTBOUND_MESSAGE = 5,
    LMM_INBOUND = 6,
    CLOSING = 7,
    CLOSED = 8,
  };
  // The closing state's wait for the answer to our BYE ran out.
  static constexpr int EVENT_CLOSING_OVER = 1002;
  // Longest received content handed to the host as text.
  static constexpr int64_t MAX_TEXT_SIZE = 30720;

  SlmIMSession(int handle, BaseManager* manager, ZelIms* root);
  ~SlmIMSession() override;

  bool HandleEvent(EventMessage& message) override;
  void OpenMsrpSession() override;

  int GetStateKey() const;
  // A new path for a received file, or empty when its folder cannot be made.
  std::string GenerateTempFileName();

  // Large-message mode, both directions.
  int SendInvite(RequestSlmSendFile* request);
  int SendInvite(RequestSendImSlmMessage* request);
  void StartMedia(const std::string& path);
  void HandleMsrpConnected();
  void SendBye(const ReasonHdr& reason);
  void SendByeResp(resip::SipMessage* bye);
  void SendCancel();
  void OnSlmLMMInviteReceived(std::unique_ptr<resip::SipMessage> invite);
  int SendSlmLMMSessionResponse(int status);
  int MakeSlmLMMSessionResponse(int status, resip::SipMessage* response);
  void RejectLMMSession(Request* request);

  class BaseSlmState : public BaseState {
   public:
    explicit BaseSlmState(SlmIMSession* session) : BaseState(session), mSession(session) {}
    int ProcessEvent(EventMessage& message) override;
    virtual void HandleCancelSession(Request* request);
    virtual void HandleMsrpCanceled() {}

   protected:
    SlmIMSession* mSession;
  };
  class InitialState;
  class PagerOutboundFileState;
  class PagerOutboundMessageState;
  class PagerInboundState;
  class LMMOutboundState;
  class LMMOutboundFileState;
  class LMMOutboundMessageState;
  class LMMInboundState;
  class ClosingState;
  class ClosedState;

 private:
  friend struct SlmSessionProbe;  // tests
  void TransitionTo(int key) { mStateMachine.TransitionTo(key); }
  int PagerLimit() const;
  int Operator() const;
  // Sends the large-message INVITE the profile's creator makes for the request; -1 when none.
  template <class Request>
  int SendLargeInvite(Request* request);
  bool IsMsrpCemaRequired() const;
  std::string ReceivedFolder() const;
  // The size the peer's offer announces; 0 when it names none.
  int64_t OfferedSize();
  void HandleIncomingMsg(std::unique_ptr<resip::SipMessage> msg);
  // What carrier 9 adds to an incoming message.
  struct CmccFields {
    bool mOn = false;
    bool mBarCycle = false;
    bool mSilence = false;
    std::string mSender;
    std::string mAsserted;
    std::string mRequestUri;
  };
  CmccFields ReadCmccFields(resip::SipMessage* msg, const CpimWrapper& cpim);
  void AmendCmccText(NotifySlmMessageIncoming& notify, const CmccFields& cmcc);
  // The host hears of a stored file: 18001 with the request's headers and the CPIM fields.
  void NotifyIncomingFile(resip::SipMessage* msg, const CpimWrapper& cpim, const std::string& path,
                          int64_t size, const std::vector<std::string>& participants);
  void Repost(int what, Request* request);

  std::string mReceivePath;
  // Our 200 to the peer's INVITE went out.
  bool mAnswered = false;
};
