/*
 * Passes transports, sends and transaction users on to the installed SipStackBackend, and asks a
 * host callback about certificate chains that the TLS library refuses. InstallStack takes
 * ownership of the backend and ties it to the receiver, and Start then runs the receiver thread
 * and the stack thread. A message that no transaction user took goes from the backend's notify
 * through SipStackProcessHandler into the receiver's pipe, and OnReceive takes it out and deletes
 * it. Three locks split the shared state: the receiver's guards its stack pointer, mLock the
 * users, reserved sources and wake-up handler, and mVerdictLock the verdict callback. The receiver
 * has to let go of a backend before that backend is shut down or replaced.
 */
#include "ua/SipStackInterface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "resip/stack/Message.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Tuple.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "rutil/BaseException.h"
#include "rutil/DnsUtil.h"
#include "ua/TransactionUserHandler.h"

namespace {

// A null handler gives a null user, which Send and SendTo pass on for a message without a
// transaction user.
resip::TransactionUser* AsUser(TransactionUserHandler* handler) {
  return handler ? handler->GetStackUser() : nullptr;
}

}  // namespace

// ---- receiver of the fallback queue ----

SipMessageReceiver::SipMessageReceiver() : AsyncReceiver(4, true), mStack(nullptr) {}

// The thread is stopped here and not left to the base class: once a base destructor runs, this
// class's OnReceive and mStackLock no longer exist.
SipMessageReceiver::~SipMessageReceiver() { StopThread(); }

// The pipe carries records of four bytes, the size given to AsyncReceiver in the constructor.
// OnReceive ignores any other length and any value but 1, so the two methods have to change
// together.
void SipMessageReceiver::NotifyNewSipMessage() {
  int one = 1;
  char buffer[4];
  std::memcpy(buffer, &one, sizeof buffer);
  Notify(buffer, sizeof buffer);
}

void SipMessageReceiver::SetStack(SipStackBackend* stack) {
  std::lock_guard<std::mutex> g(mStackLock);
  mStack = stack;
}

void SipMessageReceiver::OnReceive(char* buffer, int length) {
  if (length != 4 || !buffer) return;
  int value = 0;
  std::memcpy(&value, buffer, sizeof value);
  if (value != 1) return;
  // Held until the queue is empty, so SetStack cannot return while receive() is still running on
  // the old stack. Code reached from this loop must not call SetStack, as the mutex is not
  // recursive.
  std::lock_guard<std::mutex> g(mStackLock);
  if (!mStack) return;
  // Wake-ups may be merged when the pipe is full, so everything queued is taken.
  while (resip::Message* msg = mStack->receive()) {
    IMS_LOG(1, "%s: Shouldn't be here", "OnReceive");
    // Whoever calls receive() owns the message it returns.
    delete msg;
  }
}

void SipStackProcessHandler::handleProcessNotification() {
  if (mReceiver) mReceiver->NotifyNewSipMessage();
}

// ---- certificate verdict ----

namespace {

int VerifyCertificate(int preverifyOk, X509_STORE_CTX* ctx);

}  // namespace

int cert_verify_callback(int preverifyOk, X509_STORE_CTX* ctx) {
  // Called from inside the TLS library on the stack thread: nothing may unwind through it.
  // A chain whose verdict cannot be had is refused.
  try {
    return VerifyCertificate(preverifyOk, ctx);
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s(): chain rejected: %s", "cert_verify_callback", e.what());
    return 0;
  }
}

namespace {

// Keeps a yes of the library and puts only its refusals to the host. The library may call back
// several times for one chain, for each depth and each error, so the host can be asked more than
// once in a handshake.
int VerifyCertificate(int preverifyOk, X509_STORE_CTX* ctx) {
  static const char* const kName = "cert_verify_callback";
  IMS_LOG(2, "%s(): ok %d", kName, preverifyOk);
  if (preverifyOk != 0) return preverifyOk;
  if (!ctx) return 0;
  IMS_LOG(2, "%s(): error depth: %d", kName, X509_STORE_CTX_get_error_depth(ctx));
  // The chain still belongs to ctx, so it is not freed here.
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  if (!chain) {
    IMS_LOG(1, "%s(): failed to get chain!", kName);
    return 0;
  }
  int count = sk_X509_num(chain);
  IMS_LOG(2, "%s(): numcerts: %d", kName, count);
  auto record = std::make_unique<X509CertChainData>();
  // One certificate that cannot be encoded refuses the whole chain, so the host never judges an
  // incomplete one. The records keep the library's order, with the peer's own certificate first.
  for (int i = 0; i < count; ++i) {
    X509* cert = sk_X509_value(chain, i);
    // With a null output i2d_X509 only reports the length; the second call below does the writing.
    int length = cert ? i2d_X509(cert, nullptr) : -1;
    if (length <= 0) {
      IMS_LOG(1, "%s(): failed to encode certificate %d", kName, i);
      return 0;
    }
    auto der = std::make_unique<resip::Data>(static_cast<resip::Data::size_type>(length), '\0');
    // i2d_X509 moves this pointer past the bytes it wrote, so it gets a copy and the buffer's own
    // start stays untouched.
    unsigned char* out = reinterpret_cast<unsigned char*>(der->writableData());
    if (i2d_X509(cert, &out) != length) {
      IMS_LOG(1, "%s(): failed to encode certificate %d", kName, i);
      return 0;
    }
    char subject[256] = {0};
    X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
    IMS_LOG(2, "%s():  name: %s, der len: %d", kName, subject, length);
    record->GetValue().push_back(std::move(der));
  }
  // The handshake waits here: the answer is fetched on the calling thread, so a slow host holds up
  // the stack thread.
  int verdict = SipStackInterface::GetInstance()->AskCertVerdict(std::move(record));
  IMS_LOG(2, "%s(): fwResult: %d", kName, verdict);
  if (verdict != 1) {
    IMS_LOG(2, "%s(): fw verify failed!", kName);
    return 0;
  }
  // Returning 1 lets the handshake go on but leaves the earlier error recorded in ctx; without
  // this reset, a later look at the verify result would still show the failure.
  X509_STORE_CTX_set_error(ctx, X509_V_OK);
  return 1;
}

}  // namespace

// ---- the interface ----

SipStackInterface::SipStackInterface()
    : mCertificateDirectory(kCertificateDirectory), mReceiver(), mProcessHandler(&mReceiver) {
  try {
    // No cipher list of its own: the contexts keep the TLS library's defaults.
    mSecurity = std::make_unique<resip::Security>(resip::Data(mCertificateDirectory),
                                                  resip::BaseSecurity::CipherList(),
                                                  &cert_verify_callback);
  } catch (const resip::BaseException& e) {
    // The interface is still built, with mSecurity null, and TakeSecurity then hands out null.
    IMS_LOG(1, "%s: security store failed: %s", METHOD_NAME, e.what());
  }
}

// Stop joins the stack thread while all members still exist. The members then go in reverse order
// of declaration: the receiver ends its own thread before mStack is deleted.
SipStackInterface::~SipStackInterface() {
  Stop();
  mReceiver.SetStack(nullptr);
}

// The receiver gets its stack and its thread before the stack thread runs, so the first fallback
// notification already finds someone to drain the queue. The static below registers the exit
// handler once, however often Start is called.
int SipStackInterface::Start() {
  if (mStack) mStack->setStatisticsManagerEnabled(false);
  mReceiver.SetStack(mStack.get());  // a Stop before let go of it
  mReceiver.Start();
  if (mStack) mStack->run();
  mStarted = true;
  // No shut-down entry: the stack's threads end at process exit, before the static objects
  // they use go. The scheduler's jobs use the stack, so its loop ends first (its own exit
  // handler, registered before this one, would run after the stack is gone).
  static const bool kStopAtExit = std::atexit([] {
    GetEventScheduler()->Shutdown();
    SipStackInterface* stack = GetInstance();
    stack->Stop();
    stack->mReceiver.StopThread();
  }) == 0;
  (void)kStopAtExit;
  return 0;
}

// The receiver's thread keeps running and mStack stays owned, so Start can hand the same stack out
// again. The exit handler and the destructor both come through here, so a backend must accept more
// than one shutdownAndJoin.
int SipStackInterface::Stop() {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  // The receiver thread lets go of the stack before the stack goes.
  mReceiver.SetStack(nullptr);
  if (mStack) mStack->shutdownAndJoin();
  IMS_LOG(2, "%s: joined.", METHOD_NAME);
  return 0;
}

// The assignment deletes the previous backend, which is why the receiver drops its pointer first.
// Null takes the stack out and installs nothing.
void SipStackInterface::InstallStack(std::unique_ptr<SipStackBackend> stack) {
  mReceiver.SetStack(nullptr);
  mStack = std::move(stack);
  mReceiver.SetStack(mStack.get());
  if (!mStack) return;
  mStack->setFallbackPostNotify(&mProcessHandler);
  // mReservedSources has to be emptied along with the change of stack: SetReservedSources would
  // otherwise find an unchanged set and the new stack would never hear of it. Users registered
  // before this call are then made known to the new stack.
  std::lock_guard<std::mutex> g(mLock);
  // A new stack reserves nothing until it is told.
  mReservedSources.clear();
  for (TransactionUserHandler* user : mUsers) mStack->registerTransactionUser(*AsUser(user));
}

// Works once: mSecurity is null afterwards, and so is the result of a second call.
std::unique_ptr<resip::Security> SipStackInterface::TakeSecurity() { return std::move(mSecurity); }

// Both AddTransPort forms end here. A missing stack, a refused address and a backend that made
// nothing all look the same to the caller, as null.
resip::Transport* SipStackInterface::AddTransPortWith(SipStackBackend::TransportSpec spec, int dscp) {
  if (!mStack) {
    IMS_LOG(1, "%s: no SIP stack", METHOD_NAME);
    return nullptr;
  }
  // The DSCP is a setting of the stack and not part of the spec, so it is given just before the
  // transport it is meant for.
  mStack->setTransportDscp(dscp);
  // Overwrites whatever flags the spec came with; they depend on the type alone.
  spec.transportFlags = spec.type == resip::UDP ? 0x10u : 0u;
  try {
    return mStack->addTransport(spec);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: %s", METHOD_NAME, e.what());
    return nullptr;
  }
}

resip::Transport* SipStackInterface::AddTransPort(resip::TransportType type, int port,
                                                  resip::IpVersion version, int dscp,
                                                  Prepare prepare) {
  // localAddress stays empty, which the backend takes as every local address.
  SipStackBackend::TransportSpec spec;
  spec.prepare = std::move(prepare);
  spec.type = type;
  spec.port = port;
  spec.version = version;
  return AddTransPortWith(spec, dscp);
}

resip::Transport* SipStackInterface::AddTransPort(resip::TransportType type, int port,
                                                  resip::IpVersion version,
                                                  std::string localAddress, int dscp,
                                                  Prepare prepare) {
  SipStackBackend::TransportSpec spec;
  spec.prepare = std::move(prepare);
  spec.type = type;
  spec.port = port;
  spec.version = version;
  spec.localAddress = resip::Data(localAddress);
  return AddTransPortWith(spec, dscp);
}

int SipStackInterface::RemoveTransPort(resip::Transport* transport) {
  if (mStack) mStack->removeTransport(transport);
  return 0;
}

void SipStackInterface::Send(const resip::SipMessage& msg, TransactionUserHandler* handler) {
  if (!mStack) {
    IMS_LOG(1, "%s: no SIP stack, %s dropped", METHOD_NAME, msg.methodStr().c_str());
    return;
  }
  mStack->send(msg, AsUser(handler));
}

void SipStackInterface::SendTo(const resip::SipMessage& msg, const resip::Tuple& destination,
                               TransactionUserHandler* handler) {
  if (!mStack) {
    IMS_LOG(1, "%s: no SIP stack, %s dropped", METHOD_NAME, msg.methodStr().c_str());
    return;
  }
  mStack->sendTo(msg, destination, AsUser(handler));
}

// The handler needs its stack user by now, since the result of AsUser is dereferenced. Without a
// stack it is only remembered, and InstallStack registers it later.
void SipStackInterface::RegisterTransactionUser(TransactionUserHandler* handler) {
  if (!handler) return;
  std::lock_guard<std::mutex> g(mLock);
  if (std::find(mUsers.begin(), mUsers.end(), handler) != mUsers.end()) return;
  mUsers.push_back(handler);
  if (mStack) mStack->registerTransactionUser(*AsUser(handler));
}

// A handler that is not in the list never reaches the stack, so a second call does nothing.
void SipStackInterface::UnregisterTransactionUser(TransactionUserHandler* handler) {
  if (!handler) return;
  std::lock_guard<std::mutex> g(mLock);
  auto it = std::find(mUsers.begin(), mUsers.end(), handler);
  if (it == mUsers.end()) return;
  mUsers.erase(it);
  if (mStack) mStack->unregisterTransactionUser(*AsUser(handler));
}

// The handler is being destroyed, so its pointer only serves to find the list entry and is not
// dereferenced. The user is passed on even when it was not registered; without a stack it is
// deleted on return.
void SipStackInterface::ReleaseTransactionUser(TransactionUserHandler* handler,
                                               std::unique_ptr<resip::TransactionUser> user) {
  if (!user) return;
  std::lock_guard<std::mutex> g(mLock);
  auto it = std::find(mUsers.begin(), mUsers.end(), handler);
  if (it != mUsers.end()) mUsers.erase(it);
  if (mStack) mStack->releaseTransactionUser(std::move(user));
}

bool SipStackInterface::IsRegisteredTransactionUser(TransactionUserHandler* handler) {
  std::lock_guard<std::mutex> g(mLock);
  return std::find(mUsers.begin(), mUsers.end(), handler) != mUsers.end();
}

void SipStackInterface::AbandonClientTransaction(TransactionUserHandler* handler) {
  if (mStack) mStack->abandonClientTransaction(AsUser(handler));
}

void SipStackInterface::ResetTransactionMap(resip::Tuple& tuple) {
  if (mStack) mStack->resetTransactionStateMap(tuple);
}

void SipStackInterface::SetReservedSources(const std::vector<std::string>& addresses) {
  // Called on every lookup of a request's source: the set is compared before anything is
  // made of it.
  std::vector<std::string> ordered;
  for (const std::string& address : addresses) {
    const resip::Data text(address);
    if ((resip::DnsUtil::isIpV4Address(text) || resip::DnsUtil::isIpV6Address(text)) &&
        std::find(ordered.begin(), ordered.end(), address) == ordered.end())
      ordered.push_back(address);
  }
  // Two lists are kept: sorted for comparing, and in the caller's order for the stack. For B, a
  // host name, A, B the ordered list is B, A and the sorted one A, B; a later call with A, B
  // counts as the same set and sends nothing.
  std::vector<std::string> literals = ordered;
  std::sort(literals.begin(), literals.end());
  std::lock_guard<std::mutex> g(mLock);
  // Without a stack nothing is remembered, so the same set goes out on the first call after one is
  // installed.
  if (literals == mReservedSources || !mStack) return;
  mReservedSources = std::move(literals);
  // In the profiles' order: past the stack's most, the first are kept.
  std::vector<resip::Tuple> sources;
  for (const std::string& address : ordered) {
    try {
      sources.emplace_back(resip::Data(address), 0, resip::UDP);
    } catch (const std::exception& e) {
      // One address that makes no Tuple does not cost the others their place. It stays in
      // mReservedSources, so it is not tried again until the set changes.
      IMS_LOG(1, "%s: %s skipped: %s", METHOD_NAME, address.c_str(), e.what());
    }
  }
  IMS_LOG(2, "%s: %zu P-CSCF sources keep room in the server budget", METHOD_NAME,
          sources.size());
  // Still under mLock, so two callers cannot hand over their sets in another order than they were
  // recorded.
  mStack->setReservedSources(sources);
}

void SipStackInterface::checkAsyncProcessHandler() {
  if (mStack) {
    mStack->checkAsyncProcessHandler();
    return;
  }
  // The handler is called with mLock held, so it cannot be swapped during the call. It must not
  // call back into methods here that take mLock.
  std::lock_guard<std::mutex> g(mLock);
  if (mAsyncProcessHandler) mAsyncProcessHandler->handleProcessNotification();
}

void SipStackInterface::SetAsyncProcessHandler(resip::AsyncProcessHandler* handler) {
  std::lock_guard<std::mutex> g(mLock);
  mAsyncProcessHandler = handler;
}

void SipStackInterface::SetCertVerdictSource(CertVerdictSource source) {
  std::lock_guard<std::mutex> g(mVerdictLock);
  mVerdictSource = std::move(source);
}

int SipStackInterface::AskCertVerdict(std::unique_ptr<X509CertChainData> chain) {
  CertVerdictSource source;
  {
    // Copied so that the call runs without the lock: a slow verdict does not block
    // SetCertVerdictSource. A source that has just been replaced may therefore still be answering.
    std::lock_guard<std::mutex> g(mVerdictLock);
    source = mVerdictSource;
  }
  if (!source) {
    IMS_LOG(1, "%s: nobody to ask, chain rejected", METHOD_NAME);
    return 0;
  }
  // Only an exact 1 accepts; 2 or -1 becomes 0.
  return source(std::move(chain)) == 1 ? 1 : 0;
}
