#pragma once
// The states of a standalone message session, shared by the pager, the large-message and the
// closing sources.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "messaging/ImSessionRecords.h"
#include "messaging/SlmIMSession.h"
#include "resip/stack/MethodTypes.h"
#include "runtime/EventMessage.h"
#include "runtime/Request.h"
#include "runtime/records/MessagingRecords.h"

class CpimWrapper;
namespace resip {
class SipMessage;
class Uri;
}  // namespace resip

namespace msrp {
class MsrpIncomingResponse;
class MsrpIncomingSendRequest;
class MsrpSendRequestProgress;
}  // namespace msrp

namespace slm {

// Results a standalone session reports (reason -1 unless stated).
constexpr int kSuccess = 0;
constexpr int kSipError = 1;
constexpr int kMsrpError = 2;
constexpr int kNotCarriedOut = 3;
constexpr int kRejectedByHost = 4;
constexpr int kMediaFailed = 5;
constexpr int kClosedByPeer = 7;
constexpr int kDeregistered = 8;

inline ImError Error(int type, int code = -1) {
  ImError error;
  error.mType = type;
  error.mCode = code;
  return error;
}
inline RetryHdr NoRetry() {
  RetryHdr retry(nullptr);
  retry.mRetryAfter = -1;
  return retry;
}
inline WarningHdr NoWarning() { return MakeWarningHdr(-1, "", ""); }
inline ReasonHdr NoReason() { return MakeReasonHdr(-1, ""); }
inline ReasonHdr Unavailable() { return MakeReasonHdr(503, "Service Unavailable"); }

template <typename T>
T* RecordOf(Request* request) {
  return request ? dynamic_cast<T*>(request->GetData()) : nullptr;
}

void LogEvent(const char* name, int handle, const EventMessage& message);
void LogSip(const char* name, int handle, resip::MethodTypes method);
// A file made new, never through a link, readable by this user only; -1 when it cannot be.
int CreateNewFile(const std::string& path);
// Every byte written; false on any failure.
bool WriteAll(int fd, const char* data, size_t size);
std::string UriText(const resip::Uri& uri);

}  // namespace slm

class SlmIMSession::InitialState : public SlmIMSession::BaseSlmState {
 public:
  using BaseSlmState::BaseSlmState;
  const char* GetName() override { return "InitialState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
};

class SlmIMSession::PagerOutboundMessageState : public SlmIMSession::BaseSlmState {
 public:
  using BaseSlmState::BaseSlmState;
  const char* GetName() override { return "PagerOutboundMessageState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipResponse(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;

 private:
  void Answer(ImError error, const RetryHdr& retry, const WarningHdr& warning);
  RequestSendImSlmMessage* mRecord = nullptr;
};

class SlmIMSession::PagerOutboundFileState : public SlmIMSession::BaseSlmState {
 public:
  using BaseSlmState::BaseSlmState;
  const char* GetName() override { return "PagerOutboundFileState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipResponse(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
  void Exit() override;

 private:
  int64_t mFileSize = 0;
};

class SlmIMSession::PagerInboundState : public SlmIMSession::BaseSlmState {
 public:
  using BaseSlmState::BaseSlmState;
  const char* GetName() override { return "PagerInboundState"; }
  int ProcessSipRequest(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
};

// Both outgoing large-message states: the INVITE, the MSRP connection, one MSRP SEND of a
// temporary CPIM file, the BYE.
class SlmIMSession::LMMOutboundState : public SlmIMSession::BaseSlmState {
 public:
  // 0 INVITE sent; 1 INVITE answered; 2 MSRP transfer under way.
  enum Phase { INVITE_SENT = 0, SESSION_STARTED = 1, TRANSFERRING = 2 };

  using BaseSlmState::BaseSlmState;
  const char* GetName() override { return "LMMOutboundState"; }
  int ProcessEvent(EventMessage& message) override;
  void Enter() override;
  void Exit() override;
  int ProcessSipRequest(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
  int ProcessSipResponse(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;

  virtual void HandleStartSession(Object* record) = 0;
  virtual void HandleSessionStarted(resip::SipMessage* response);
  virtual int HandleSendMessage() = 0;
  virtual void HandleSendCompleted(msrp::MsrpIncomingResponse* response) = 0;
  virtual void NotifySessionClosed(const ImError& error, resip::SipMessage* response) = 0;
  void Close(const ImError& error, const ReasonHdr& reason);

  int GetPhase() const { return mPhase; }
  const std::string& GetTempPath() const { return mTempPath; }

 protected:
  void HandleProgress(msrp::MsrpSendRequestProgress* progress);
  // A new temporary file for the CPIM message, open for writing; -1 when none can be made.
  int OpenTempFile();
  // The CPIM sender and recipient: the host's P-Associated-To or our own URI, and the peer's.
  std::string Sender(const FtSessionParam& param);
  std::string Recipient();

  std::string mTempPath;
  int mPhase = INVITE_SENT;
};

class SlmIMSession::LMMOutboundFileState : public SlmIMSession::LMMOutboundState {
 public:
  using LMMOutboundState::LMMOutboundState;
  const char* GetName() override { return "LMMOutboundFileState"; }
  void Exit() override;
  void HandleStartSession(Object* record) override;
  int HandleSendMessage() override;
  void HandleSendCompleted(msrp::MsrpIncomingResponse* response) override;
  void NotifySessionClosed(const ImError& error, resip::SipMessage* response) override;
  void HandleCancelSession(Request* request) override;
  void HandleMsrpCanceled() override;

 private:
  void Notify(int state, const ImError& error, int transferred, const WarningHdr& warning);
  void AnswerCancel(Request* request, int result);
  int FileSize() const;

  std::unique_ptr<RequestSlmSendFile> mCopy;
  Request* mPendingCancel = nullptr;
};

class SlmIMSession::LMMOutboundMessageState : public SlmIMSession::LMMOutboundState {
 public:
  using LMMOutboundState::LMMOutboundState;
  const char* GetName() override { return "LMMOutboundMessageState"; }
  void Exit() override;
  void HandleStartSession(Object* record) override;
  int HandleSendMessage() override;
  void HandleSendCompleted(msrp::MsrpIncomingResponse* response) override;
  void NotifySessionClosed(const ImError& error, resip::SipMessage* response) override;

 private:
  void Answer(const ImError& error, const RetryHdr& retry, const WarningHdr& warning);

  std::unique_ptr<RequestSendImSlmMessage> mCopy;
};

class SlmIMSession::LMMInboundState : public SlmIMSession::BaseSlmState {
 public:
  using BaseSlmState::BaseSlmState;
  const char* GetName() override { return "LMMInboundState"; }
  int ProcessEvent(EventMessage& message) override;
  void Enter() override;
  void Exit() override;
  int ProcessSipRequest(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
  void HandleReceiveComplete(msrp::MsrpIncomingSendRequest* request);
  void Close(const ImError& error, const ReasonHdr& reason);

  const std::string& GetPath() const { return mPath; }

 private:
  void Accept(Request* request);
  void OnAck();
  // A new receive file and the MSRP session that writes it; false when no file can be made.
  bool OpenReceive();
  // The host hears that the transfer failed.
  void NotifyFailed(const ImError& error);
  void DeliverText(CpimWrapper& cpim, FILE* file, int64_t length);
  void DeliverFile(CpimWrapper& cpim, FILE* file, int64_t length);

  std::string mPath;
  // The file the MSRP session writes; removed unless it became the stored file.
  std::string mReceiveFile;
  int64_t mTotal = 0;
  int64_t mReceived = 0;
  bool mDelivered = false;
};

class SlmIMSession::ClosingState : public SlmIMSession::BaseSlmState {
 public:
  using BaseSlmState::BaseSlmState;
  const char* GetName() override { return "ClosingState"; }
  int ProcessEvent(EventMessage& message) override;
  void Enter() override;
  void Exit() override;
  int ProcessSipRequest(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
  int ProcessSipResponse(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
};

class SlmIMSession::ClosedState : public SlmIMSession::BaseSlmState {
 public:
  using BaseSlmState::BaseSlmState;
  const char* GetName() override { return "ClosedState"; }
  int ProcessEvent(EventMessage& message) override;
  void Enter() override;
};
