/*
 * Passes the stack interface's calls on to one SIP stack and runs the thread that drives it. The
 * stack exists from construction until shutdownAndJoin, which stops the thread, waits for it and
 * then frees both. After that mStack is null, so the calls check it first and do nothing or return
 * an empty result. Transports are made and prepared here, then handed to the stack, and callers
 * keep plain pointers to them.
 */
#include "ua/ResipStackBackend.h"

#include "resip/stack/Message.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "resip/stack/Tuple.h"
#include "runtime/Log.h"

// release() gives up the store without deleting it, so a null `security` reaches the stack as a
// null pointer. The thread is built from *mStack, so the stack has to exist first.
ResipStackBackend::ResipStackBackend(std::unique_ptr<resip::Security> security)
    // The stack owns the store from here on; the system resolver's name servers.
    : mStack(std::make_unique<resip::SipStack>(security.release(),
                                               resip::DnsStub::EmptyNameserverList)),
      mThread(std::make_unique<resip::StackThread>(*mStack)) {}

ResipStackBackend::~ResipStackBackend() { shutdownAndJoin(); }

void ResipStackBackend::setTransportDscp(int dscp) {
  if (mStack) mStack->mTransportDscp = dscp;
}

resip::Transport* ResipStackBackend::addTransport(const TransportSpec& spec) {
  if (!mStack) return nullptr;
  // The host's numbers map onto the stack's enums; anything else takes the defaults.
  const auto sslType = spec.sslType == resip::SecurityTypes::TLSv1
                           ? resip::SecurityTypes::TLSv1
                           : resip::SecurityTypes::SSLv23;
  const auto verification =
      (spec.clientVerification == resip::SecurityTypes::Optional ||
       spec.clientVerification == resip::SecurityTypes::Mandatory)
          ? static_cast<resip::SecurityTypes::TlsClientVerificationMode>(spec.clientVerification)
          : resip::SecurityTypes::None;
  std::unique_ptr<resip::Transport> transport = mStack->makeTransport(
      spec.type, spec.port, spec.version, static_cast<resip::StunSetting>(spec.stun),
      spec.localAddress, spec.tlsDomain, spec.privateKeyPassPhrase, sslType, spec.transportFlags,
      spec.certificateFileName, spec.privateKeyFileName, verification, spec.useEmailAsSip);
  if (!transport) return nullptr;
  // Last moment at which this function alone holds the transport. Once addTransport has it, the
  // stack thread may use it, so settings that thread reads belong in the hook.
  if (spec.prepare) spec.prepare(*transport);
  // Taken before the move, which leaves `transport` empty. The returned pointer does not own: it
  // is good only until the transport is removed or the stack is destroyed.
  resip::Transport* raw = transport.get();
  mStack->addTransport(std::move(transport));
  return raw;
}

bool ResipStackBackend::removeTransport(resip::Transport* transport) {
  if (!mStack || !transport) return false;
  // The stack reports success as 0, which becomes true here.
  return mStack->removeTransport(transport) == 0;
}

void ResipStackBackend::send(const resip::SipMessage& msg, resip::TransactionUser* tu) {
  if (mStack) mStack->send(msg, tu);
}

void ResipStackBackend::sendTo(const resip::SipMessage& msg, const resip::Tuple& destination,
                               resip::TransactionUser* tu) {
  if (mStack) mStack->sendTo(msg, destination, tu);
}

void ResipStackBackend::registerTransactionUser(resip::TransactionUser& tu) {
  if (mStack) mStack->registerTransactionUser(tu);
}

void ResipStackBackend::unregisterTransactionUser(resip::TransactionUser& tu) {
  if (mStack) mStack->unregisterTransactionUser(tu);
}

void ResipStackBackend::releaseTransactionUser(std::unique_ptr<resip::TransactionUser> tu) {
  // Without a stack nothing holds it.
  if (mStack && tu) mStack->releaseTransactionUser(std::move(tu));
}

void ResipStackBackend::abandonClientTransaction(resip::TransactionUser* tu) {
  if (mStack && tu) mStack->abandonClientTransaction(*tu);
}

void ResipStackBackend::resetTransactionStateMap(const resip::Tuple& tuple) {
  if (!mStack) return;
  // The stack works on a copy, so the caller's const tuple stays as it was.
  resip::Tuple peer(tuple);
  mStack->resetTransactionStateMap(peer);
}

void ResipStackBackend::setReservedSources(const std::vector<resip::Tuple>& sources) {
  if (mStack) mStack->setReservedSources(sources);
}

resip::TransactionController::Load ResipStackBackend::load() const {
  if (!mStack) return resip::TransactionController::Load();
  return mStack->getTransactionController().getLoad();
}

void ResipStackBackend::checkAsyncProcessHandler() {
  if (mStack) mStack->checkAsyncProcessHandler();
}

resip::Message* ResipStackBackend::receive() { return mStack ? mStack->receive() : nullptr; }

void ResipStackBackend::setFallbackPostNotify(resip::AsyncProcessHandler* handler) {
  if (mStack) mStack->setFallbackPostNotify(handler);
}

void ResipStackBackend::setStatisticsManagerEnabled(bool on) {
  if (mStack) mStack->statisticsManagerEnabled() = on;
}

void ResipStackBackend::run() {
  // After a stop mThread is null, so a late run() has to end here.
  if (mStopped) return;
  mThread->run();
}

void ResipStackBackend::shutdownAndJoin() {
  // The destructor calls this again after an explicit shutdown; without the flag the second pass
  // would go through null pointers.
  if (mStopped) return;
  mStopped = true;
  mThread->shutdown();
  mStack->shutdown();  // also wakes the thread out of its select
  // The join has to come before both resets, because the thread works on *mStack until it ends.
  // For the same reason the thread object goes before the stack.
  mThread->join();
  // Released here, while the process is whole: what it still holds (transactions, transports)
  // is not left for the end of the process, after the objects it prints with are gone.
  mThread.reset();
  mStack.reset();
}
