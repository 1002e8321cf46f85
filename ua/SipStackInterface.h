#pragma once
// The system's single entry to the SIP stack: its security store (with the host's verdict on
// certificates the TLS library refuses), transports, sends, transaction users, and the
// receiver that drains the stack's fallback queue.
//
// The stack itself is reached through SipStackBackend, installed by whoever builds the stack;
// without one sends are dropped (logged) and no transport is made.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "runtime/AsyncReceiver.h"
#include "runtime/PayloadData.h"
#include "runtime/Singleton.h"
#include "runtime/records/SystemRecords.h"
#include "rutil/AsyncProcessHandler.h"
#include "rutil/Data.h"
#include "rutil/TransportType.h"
#include "ua/SipStackBackend.h"

namespace resip {
class Security;
class SipMessage;
class TransactionUser;
class Transport;
class Tuple;
}  // namespace resip
class TransactionUserHandler;

// Asks the host for its verdict on a chain the TLS library refused: 1 accepted, 0 not.
int cert_verify_callback(int preverifyOk, X509_STORE_CTX* ctx);

// Drains the stack's fallback queue on its own thread: nothing should ever be there.
class SipMessageReceiver : public AsyncReceiver {
 public:
  SipMessageReceiver();
  ~SipMessageReceiver() override;

  // Any thread. Waits for a drain in progress: once it returns, the old stack may go.
  void SetStack(SipStackBackend* stack);
  // Any thread: one wake-up (the integer 1) into the pipe.
  void NotifyNewSipMessage();
  void OnReceive(char* buffer, int length) override;
  void OnTimedOut() override {}

 private:
  std::mutex mStackLock;  // held by the receiver thread while it drains the stack
  SipStackBackend* mStack;
};

// The stack's fallback post notify: wakes the receiver.
class SipStackProcessHandler : public resip::AsyncProcessHandler {
 public:
  explicit SipStackProcessHandler(SipMessageReceiver* receiver) : mReceiver(receiver) {}
  ~SipStackProcessHandler() override {}
  void handleProcessNotification() override;

 private:
  SipMessageReceiver* mReceiver;
};

class SipStackInterface : public Singleton<SipStackInterface> {
 public:
  static constexpr const char* kCertificateDirectory = "/data/data/com.zel.imsservice/files/certs/";

  // What cert_verify_callback asks: the registration manager's verdict (1 accept, 0 reject).
  using CertVerdictSource = std::function<int(std::unique_ptr<X509CertChainData>)>;

  virtual ~SipStackInterface();

  // Starts the receiver's thread and the stack thread (statistics off); 0.
  int Start();
  // Stops and joins the stack thread; 0.
  int Stop();
  bool IsStarted() const { return mStarted; }

  // A transport on every local address, or bound to one address literal of `version`; null
  // when none was made (also for an address the stack refuses).
  // `prepare` runs on the new transport before the stack thread has it.
  using Prepare = std::function<void(resip::Transport&)>;
  resip::Transport* AddTransPort(resip::TransportType type, int port, resip::IpVersion version,
                                 int dscp, Prepare prepare = {});
  resip::Transport* AddTransPort(resip::TransportType type, int port, resip::IpVersion version,
                                 std::string localAddress, int dscp, Prepare prepare = {});
  // 0 whatever the stack answered.
  int RemoveTransPort(resip::Transport* transport);

  // The stack sends its own copy; `handler` (may be null) becomes its transaction user.
  void Send(const resip::SipMessage& msg, TransactionUserHandler* handler);
  void SendTo(const resip::SipMessage& msg, const resip::Tuple& destination,
              TransactionUserHandler* handler);

  // A user is registered at most once.
  void RegisterTransactionUser(TransactionUserHandler* handler);
  void UnregisterTransactionUser(TransactionUserHandler* handler);
  // For a handler being destroyed: its stack user leaves the stack at once and is deleted
  // once the stack holds nothing of it.
  void ReleaseTransactionUser(TransactionUserHandler* handler,
                              std::unique_ptr<resip::TransactionUser> user);
  bool IsRegisteredTransactionUser(TransactionUserHandler* handler);
  void AbandonClientTransaction(TransactionUserHandler* handler);
  void ResetTransactionMap(resip::Tuple& tuple);
  // The P-CSCF addresses (literals) the user agents are registered through: requests from
  // them always find room in the stack's server budget. Others are skipped; sent to the
  // stack only when the set changes.
  void SetReservedSources(const std::vector<std::string>& addresses);

  // Wakes the stack thread so that it runs its due timers.
  void checkAsyncProcessHandler();
  // The wake-up used while no stack is installed (not owned).
  void SetAsyncProcessHandler(resip::AsyncProcessHandler* handler);

  // Installs the stack (owned from now on); before Start and before any user registers.
  void InstallStack(std::unique_ptr<SipStackBackend> stack);
  SipStackBackend* GetStack() { return mStack.get(); }
  // The security store built for the stack; the stack takes it over when it is built.
  std::unique_ptr<resip::Security> TakeSecurity();

  // Installed by the root once the registration manager can be reached; none: reject.
  void SetCertVerdictSource(CertVerdictSource source);
  int AskCertVerdict(std::unique_ptr<X509CertChainData> chain);

 private:
  friend class Singleton<SipStackInterface>;
  SipStackInterface();

  resip::Transport* AddTransPortWith(SipStackBackend::TransportSpec spec, int dscp);

  const char* mCertificateDirectory;
  std::unique_ptr<resip::Security> mSecurity;
  std::unique_ptr<SipStackBackend> mStack;
  SipMessageReceiver mReceiver;
  SipStackProcessHandler mProcessHandler;
  bool mStarted = false;
  std::mutex mLock;
  resip::AsyncProcessHandler* mAsyncProcessHandler = nullptr;
  std::vector<TransactionUserHandler*> mUsers;
  std::vector<std::string> mReservedSources;
  std::mutex mVerdictLock;
  CertVerdictSource mVerdictSource;
};
