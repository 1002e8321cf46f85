#pragma once
// The MSRP session (RFC 4975) of one messaging dialog: one connection, outgoing messages cut
// into chunks on a chain of sender threads, incoming messages reassembled into memory or a
// file, answers and REPORTs, and a small state that lets the owner abort or freeze MSRP
// activity. Everything it learns reaches the owner as events 200 to 213.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "msrp/IncomingData.h"
#include "msrp/MsrpAddress.h"
#include "msrp/MsrpConnection.h"
#include "msrp/MsrpSocketConfig.h"
#include "msrp/MsrpUtils.h"

class Handler;
class Object;

namespace msrp {

class InSendRequest;
class MsrpReportRequest;
struct OwnerBacklog;
class OutSendRequest;
class OutTransaction;

// Events posted to the session's owner.
enum MsrpEvent {
  EVENT_MSRP_SEND_COMPLETE = 200,        // MsrpIncomingResponse
  EVENT_MSRP_RECEIVE_COMPLETE = 201,     // MsrpIncomingSendRequest
  EVENT_MSRP_TRANSFER_PROGRESS = 202,    // MsrpSendRequestProgress
  EVENT_MSRP_CONNECTED = 203,            // argument 1 connected, 0 failed
  EVENT_MSRP_SOCKET_FAILURE = 204,
  EVENT_MSRP_CANCELED = 205,
  EVENT_MSRP_REMOTE_CANCELED = 206,      // the peer answered a chunk with 413
  EVENT_MSRP_SOCKET_READ_TIMEOUT = 207,
  EVENT_MSRP_REPORT_RECEIVED = 209,      // MsrpReportRequest
  // An incoming message broke its total, its bound or the session's budget, or stalled.
  EVENT_MSRP_RECEIVED_TOO_MUCH = 213,
};

class MsrpSession : public MsrpConnection::Listener {
 public:
  enum State { ACTIVE = 0, ABORTING = 1, HOLDING = 2 };

  // 11 characters of 62 carry more than 64 bits of randomness (RFC 4975 section 7.1).
  static constexpr int TRANSACTION_ID_LENGTH = 11;
  static constexpr int MESSAGE_ID_MIN_LENGTH = 5;
  static constexpr int MESSAGE_ID_MAX_LENGTH = 8;
  // Retries of one chunk answered with 400 or 408.
  static constexpr int MAX_RETRY = 1;
  // Most an incoming message may hold until the owner sets its own bound.
  static constexpr int64_t DEFAULT_RECEIVE_BOUND = 10 * 1024 * 1024;
  // What a peer may make the session hold for its incomplete incoming messages; past it a
  // chunk is refused with 413. A phone's chats and transfers never come near: a sender
  // sends one message after another, each in order as one run of bytes, and a chat message
  // may at most cut into a file. The byte budget counts memory only (a file mode message
  // is on disk) and never falls below the receive bound, so one message at its bound fits.
  static constexpr size_t MAX_INCOMPLETE_MESSAGES = 16;
  static constexpr int64_t MAX_INCOMPLETE_BYTES = 16 * 1024 * 1024;
  static constexpr size_t MAX_INCOMPLETE_PIECES = 1024;
  // An incomplete message that gets no chunk for this long is dropped. Longer than the 60 s
  // read timeout the owners set, so a peer that falls silent ends on that first.
  static constexpr int INCOMPLETE_EXPIRY_MS = 120 * 1000;
  // A chunk not answered this long after its write fails its message with 408, RFC 4975's
  // transaction timeout.
  static constexpr int TRANSACTION_TIMEOUT_MS = 30 * 1000;
  // What the session may have posted to its owner that the owner has not yet handled: while
  // either is reached the receive thread reads nothing more, so a peer that floods REPORTs
  // or tiny chunks is held back by its own TCP window instead of filling the scheduler's
  // queue. The bytes are those of complete messages in memory; they never fall below the
  // receive bound, so one message at its bound fits.
  static constexpr size_t MAX_OWNER_EVENTS = 64;
  static constexpr int64_t MAX_OWNER_BYTES = 16 * 1024 * 1024;
  // The receive thread waits at most this long for the owner, then reads on: an owner that
  // takes nothing for this long is stuck, and a peer then gains one message per wait.
  static constexpr int OWNER_WAIT_MS = 30 * 1000;

  // A non-empty receive file path turns file mode on: incoming content goes to that file,
  // byte 1 of every Byte-Range at the receive offset.
  MsrpSession(const std::string& name, const MsrpAddress& local, const MsrpAddress& remote,
              bool isActive, int chunkSize, Handler* owner, const std::string& receiveFilePath,
              int64_t receiveOffset, const std::string& interfaceName);
  // Stops what Close did not, then deletes the connection and every remaining request.
  ~MsrpSession() override;
  MsrpSession(const MsrpSession&) = delete;
  MsrpSession& operator=(const MsrpSession&) = delete;

  // Connects or listens on the connection's own thread; the outcome arrives as event 203.
  void Open(const MsrpSocketConfig& config);
  // The peer's SDP fingerprint; set before Open for MSRP over TLS.
  void setFingerprint(std::string fingerprint);
  void SetSuccessReportOption(MESSAGE_REPORT_OPTION option) { mSuccessReport.store(option); }
  void SetFailureReportOption(MESSAGE_REPORT_OPTION option) { mFailureReport.store(option); }
  // The most bytes an incoming message may hold (file mode: the accepted range's length).
  // One chunk whose body is longer ends the connection; a chunk that would end past it is
  // refused and its message dropped.
  void SetReceiveBound(int64_t bound);

  // Each returns the message identifier, or an empty string when nothing is sent. An empty
  // content sends a bodiless message.
  std::string SendMessage(const std::string& contentType, const std::string& content);
  // The session owns the stream from now on (deleted at once when nothing is sent). The
  // content runs from the start position to the end position (exclusive; -1 for the end).
  std::string SendMessage(const std::string& contentType, std::iostream* content,
                          int64_t startPosition, int64_t endPosition = -1);
  std::string SendFile(const std::string& contentType, const std::string& path,
                       int64_t startPosition, int64_t endPosition = -1);
  // The bodiless SEND that opens the session for the peer (RFC 4975).
  std::string SendBodiless();

  void Abort();
  // Freezes the session, waits for the senders and closes the connection.
  void Close();
  // HOLDING is final: nothing moves out of it.
  void TransitionTo(State state);
  int GetState() const { return mState.load(); }

  void OnConnected(bool success) override;
  void OnReceive(std::unique_ptr<IncomingData> message) override;
  void OnSocketFailure() override;
  void OnSocketReadTimeout() override;
  // The first message on the accepted connection binds it to this session when its paths are
  // this session's; a SEND of another session is answered 481 before its peer is dropped.
  bool ChecksFirstMessage() const override { return true; }
  bool TakesConnection(IncomingData& first) override;

  const std::string& GetName() const { return mName; }
  MESSAGE_REPORT_OPTION GetSuccessReportOption() const { return mSuccessReport.load(); }
  MESSAGE_REPORT_OPTION GetFailureReportOption() const { return mFailureReport.load(); }
  const std::string& GetLocalPath() const { return mLocalPath; }
  const std::string& GetRemotePath() const { return mRemotePath; }
  bool IsFileMode() const { return mFileMode; }
  const std::string& GetReceiveFilePath() const { return mReceiveFilePath; }
  int64_t GetReceiveOffset() const { return mReceiveOffset; }
  int64_t GetReceiveBound() const { return mReceiveBound.load(); }
  int GetConnectionState() const { return mConnection->GetState(); }
  // Messages being sent, chunks not yet answered, messages being received.
  size_t GetOutgoingCount();
  size_t GetInFlightCount();
  size_t GetIncomingCount();
  // What the incomplete incoming messages hold: body bytes in memory, disjoint ranges.
  int64_t GetIncomingBytes();
  size_t GetIncomingPieces();

  // Events posted to the owner and not yet handled, and the message bytes they carry.
  size_t GetOwnerBacklog();
  int64_t GetOwnerBacklogBytes();
  // Whether the receive thread waits for the owner to catch up.
  bool IsWaitingForOwner() const { return mWaitingForOwner.load(); }

  // The waits above for every session from now on, in milliseconds (tests shorten them).
  static void SetTransactionTimeout(int milliseconds) { sTransactionTimeoutMs.store(milliseconds); }
  static void SetIncompleteExpiry(int milliseconds) { sIncompleteExpiryMs.store(milliseconds); }
  static void SetOwnerWait(int milliseconds) { sOwnerWaitMs.store(milliseconds); }

 private:
  using Clock = std::chrono::steady_clock;

  // A chunk written (or being written) and not yet answered. Its deadline runs from the end
  // of its write: a write is bounded by the send timeout on its own.
  struct InFlight {
    std::string mMessageId;
    Clock::time_point mDeadline = Clock::time_point::max();
  };

  void Send(OutSendRequest* request, std::thread* previous);
  void SendChunks(OutSendRequest* request);
  int SendTransaction(OutTransaction* transaction);
  void SendMsrpResponse(IncomingData* request, int code, const std::string& comment);
  void SendMsrpReportRequest(const MsrpReportRequest& report);
  void RetrySend(OutTransaction* transaction);

  void HandleIncomingResponse(IncomingData* response);
  void HandleIncomingSend(std::unique_ptr<IncomingData> chunk);
  void HandleIncomingReport(IncomingData* report);
  // A request is ours when its To-Path is our own URI and its From-Path ends with the
  // remote one (relays add their hops in front).
  bool IsForThisSession(const IncomingData& request) const;
  // A negative answer, unless the peer asked for none.
  void Refuse(IncomingData* request, int code, const std::string& comment);
  void SendSuccessReport(const IncomingData& chunk, const InSendRequest& request);
  void DropIncoming(const std::string& messageId);
  void DropOutgoing(const std::string& messageId);
  // Why a chunk of a message cannot be taken within the budget; null when it can.
  const char* OverBudget(const IncomingData& chunk, const InSendRequest* request);

  // The transactions in flight and their deadlines, under the request lock.
  void EnterTransaction(const std::string& tid, const std::string& messageId);
  void StartDeadline(const std::string& tid);
  void EndTransaction(const std::string& tid);
  // Ends every chunk of the message in flight and tells the owner once; the request goes
  // as soon as no thread writes any of its chunks.
  void FailOutgoing(OutSendRequest* request, int status);
  void DropIfFailedAndIdle(OutSendRequest* request);
  // The timer thread: expires unanswered chunks and stalled incoming messages.
  void TimerLoop();
  void ExpireTransactions(Clock::time_point now);
  void ExpireIncoming(Clock::time_point now);
  Clock::time_point NextDeadline() const;
  void StopTimer();

  // On the receive thread, before a message is handled: waits while the backlog is full,
  // until the owner catches up, the session stops or the owner wait ends.
  void WaitForOwner();
  void StopWaitingForOwner();

  std::string GenerateTransactionId();
  std::string GenerateMessageId();
  // Attaches the payload with a reference: the last message that holds it deletes it.
  void Post(int what, Object* payload = nullptr, int arg = 0);
  // Takes the newest sender thread; the caller joins it outside the request lock.
  std::thread* TakeSenderThread();

  std::string mName;
  const char* mClassTag = "MsrpSession";
  std::atomic<MESSAGE_REPORT_OPTION> mSuccessReport{REPORT_OPTION_NO};
  std::atomic<MESSAGE_REPORT_OPTION> mFailureReport{REPORT_OPTION_NO};
  std::unique_ptr<MsrpConnection> mConnection;
  std::thread* mSenderThread = nullptr;  // guarded by the request lock
  std::string mLocalPath;
  std::string mRemotePath;
  bool mIsActive;
  Handler* mOwner;  // not owned
  int64_t mReceiveOffset;
  int mChunkSize;
  std::atomic<int> mState{ACTIVE};
  std::map<std::string, OutSendRequest*> mOutgoingRequests;  // by message identifier
  std::map<std::string, InFlight> mTransactions;  // by transaction identifier
  std::set<std::pair<Clock::time_point, std::string>> mDeadlines;  // of the written ones
  std::map<std::string, InSendRequest*> mIncomingRequests;  // by message identifier
  std::recursive_mutex mRequestLock;
  // Taken after the request lock when both are held; a sender never waits for the request
  // lock while holding it.
  std::recursive_mutex mSendLock;
  std::condition_variable_any mWrittenSignal;
  bool mFileMode;
  std::string mReceiveFilePath;
  std::string mInterfaceName;
  // The last URIs of both paths: what an incoming request's paths are checked against.
  std::string mLocalUri;
  std::string mRemoteUri;
  std::atomic<int64_t> mReceiveBound{DEFAULT_RECEIVE_BOUND};
  // How long the receive thread waits for a chunk's write to end before its answer counts.
  std::atomic<int> mSendTimeout{0};
  std::thread* mTimerThread = nullptr;  // guarded by the request lock
  bool mTimerStop = false;              // guarded by the request lock
  std::condition_variable_any mTimerSignal;

  // Shared with the events posted, which may outlive the session.
  std::shared_ptr<OwnerBacklog> mBacklog;
  std::atomic<bool> mStopping{false};
  std::atomic<bool> mWaitingForOwner{false};

  static inline std::atomic<int> sTransactionTimeoutMs{TRANSACTION_TIMEOUT_MS};
  static inline std::atomic<int> sIncompleteExpiryMs{INCOMPLETE_EXPIRY_MS};
  static inline std::atomic<int> sOwnerWaitMs{OWNER_WAIT_MS};
};

}  // namespace msrp
