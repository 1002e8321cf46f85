/*
 * Gives tests two fakes that write into a shared Journal, plus a way to feed messages back in.
 * CapturingStack journals send and sendTo as "stack:" and the method and keeps a clone of the
 * message; its other calls set plain fields or do nothing. JournalEngine turns each call into one
 * line, such as "signal:2". Both borrow the Journal, which must outlive them. In the other
 * direction, PutIntoFallback queues a message and calls the registered handler, after which
 * receive() hands the message out. The journal and the message lists are locked, the public fields
 * are not.
 */
#pragma once
// What the bases reach in place of the SIP stack and the modem voice engine: every call is
// written into one ordered journal, so a test can check what happened in which order.
#include <functional>
#include <memory>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include "resip/stack/Message.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TransactionUser.h"
#include "rutil/BaseException.h"
#include "ua/SipStackBackend.h"
#include "ua/VoiceEngineLink.h"

namespace zeltest {

class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> g(mLock);
    mEntries.push_back(std::move(entry));
  }
  // Returns a copy made under the lock, so the caller can walk it while other threads add entries.
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> g(mLock);
    return mEntries;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mLock);
    mEntries.clear();
  }

 private:
  std::mutex mLock;
  std::vector<std::string> mEntries;
};

// "The stack": keeps a copy of each sent message with its transaction user.
class CapturingStack : public SipStackBackend {
 public:
  struct Sent {
    std::unique_ptr<resip::SipMessage> msg;
    // Borrowed, and kept only so that tests can compare it.
    resip::TransactionUser* tu = nullptr;
  };

  explicit CapturingStack(Journal* journal) : mJournal(journal) {}

  void setTransportDscp(int dscp) override { lastDscp = dscp; }
  resip::Transport* addTransport(const TransportSpec& spec) override {
    // Recorded before the throw, so a refused transport still shows up in specs.
    specs.push_back(spec);
    if (throwOnAdd) throw resip::BaseException("not an address of that version", __FILE__, __LINE__);
    return nullptr;
  }
  bool removeTransport(resip::Transport*) override { return true; }
  void send(const resip::SipMessage& msg, resip::TransactionUser* tu) override {
    // Runs first and without mLock held: a hook that throws leaves neither an entry nor a copy,
    // and one that calls SentCount does not deadlock.
    if (beforeSend) beforeSend();
    // For a response the method comes from its CSeq, so a 400 to an INVITE is also journaled as
    // "stack:INVITE".
    mJournal->Add("stack:" + std::string(msg.methodStr().c_str()));
    std::lock_guard<std::mutex> g(mLock);
    // Cloned because the caller keeps its message and may change or destroy it after the call.
    mSent.push_back(Sent{std::unique_ptr<resip::SipMessage>(msg.clone()), tu});
  }
  void sendTo(const resip::SipMessage& msg, const resip::Tuple&, resip::TransactionUser* tu) override {
    // The destination is dropped, so tests cannot tell sendTo from send.
    send(msg, tu);
  }
  void registerTransactionUser(resip::TransactionUser&) override {}
  void unregisterTransactionUser(resip::TransactionUser&) override {}
  void abandonClientTransaction(resip::TransactionUser* tu) override { abandoned.push_back(tu); }
  void resetTransactionStateMap(const resip::Tuple&) override {}
  void checkAsyncProcessHandler() override {}
  // Gives ownership to the caller, or null when nothing is queued. The message queued last comes
  // out first.
  resip::Message* receive() override {
    std::lock_guard<std::mutex> g(mLock);
    if (mFallback.empty()) return nullptr;
    resip::Message* msg = mFallback.back().release();
    mFallback.pop_back();
    return msg;
  }
  void setFallbackPostNotify(resip::AsyncProcessHandler* handler) override { fallbackNotify = handler; }
  void setStatisticsManagerEnabled(bool on) override { statistics = on; }
  void run() override { running = true; }
  void shutdownAndJoin() override { running = false; }

  // The stack's fallback queue gets a message and tells its post notify.
  void PutIntoFallback(std::unique_ptr<resip::Message> msg) {
    {
      // The inner scope releases the lock before the handler is told. A handler that calls
      // receive() on this thread would otherwise deadlock.
      std::lock_guard<std::mutex> g(mLock);
      mFallback.push_back(std::move(msg));
    }
    if (fallbackNotify) fallbackNotify->handleProcessNotification();
  }
  size_t SentCount() {
    std::lock_guard<std::mutex> g(mLock);
    return mSent.size();
  }
  // Every message sent from index first on, as text.
  std::vector<std::string> SentTextsFrom(size_t first) {
    std::vector<std::string> out;
    // Holds no lock itself, since both calls take the non-recursive mLock. The count is read anew
    // each round, so messages sent meanwhile are included.
    for (size_t i = first; i < SentCount(); ++i) out.push_back(SentText(i));
    return out;
  }
  std::string SentText(size_t i) {
    std::lock_guard<std::mutex> g(mLock);
    std::string text;
    // An index past the end gives an empty text.
    if (i < mSent.size()) {
      std::ostringstream out;
      mSent[i].msg->encode(out);
      text = out.str();
    }
    return text;
  }
  resip::TransactionUser* SentUser(size_t i) {
    std::lock_guard<std::mutex> g(mLock);
    return i < mSent.size() ? mSent[i].tu : nullptr;
  }

  std::vector<TransportSpec> specs;
  // Stands for "never set", as 0 is a valid DSCP.
  int lastDscp = -1;
  bool throwOnAdd = false;
  bool statistics = true;
  bool running = false;
  resip::AsyncProcessHandler* fallbackNotify = nullptr;
  std::vector<resip::TransactionUser*> abandoned;
  std::function<void()> beforeSend;

 private:
  Journal* mJournal;
  std::mutex mLock;
  std::vector<Sent> mSent;
  std::vector<std::unique_ptr<resip::Message>> mFallback;
};

// "The modem voice engine".
class JournalEngine : public VoiceEngineLink {
 public:
  explicit JournalEngine(Journal* journal) : mJournal(journal) {}
  int SendNotiInfo(char* info, int length) override {
    if (beforeLine) beforeLine();
    // Takes exactly length bytes, so info needs no terminator and embedded NULs survive.
    mJournal->Add("line:" + std::string(info, static_cast<size_t>(length)));
    return 0;
  }
  void SendSignalingInfo(unsigned char mode) override {
    if (beforeSignal) beforeSignal();
    // The unsigned char is promoted to int, so mode 2 is written as the digit 2.
    mJournal->Add("signal:" + std::to_string(mode));
  }
  int SendACBInfo(int type) override {
    mJournal->Add("acb:" + std::to_string(type));
    return 0;
  }
  int Initialize(ImsUserProfile::MNO mno, int dtmfMode) override {
    mJournal->Add("initialize:" + std::to_string(mno) + "," + std::to_string(dtmfMode));
    return 0;
  }
  int InitEngine(int first, int second) override {
    mJournal->Add("init-engine:" + std::to_string(first) + "," + std::to_string(second));
    return 0;
  }
  int SetPdnInfo(const std::string& address, const std::string& pdn, bool up) override {
    mJournal->Add("pdn-info:" + address + "," + pdn + "," + (up ? "1" : "0"));
    return 0;
  }

  // Both hooks are empty by default and run before the entry is written, so one that throws leaves
  // no trace in the journal.
  std::function<void()> beforeLine;
  std::function<void()> beforeSignal;

 private:
  Journal* mJournal;
};

}  // namespace zeltest
