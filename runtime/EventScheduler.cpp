/*
 * Delivers messages to registered handlers one after another on a single loop thread. Immediate
 * messages go to mQueue and delayed ones to mDelayed, sorted by due time; each push writes a
 * wake-up into the receiver's pipe, and the receiver's thread answers by running DoSchedule. The
 * nearest due time serves as the receiver's time-out, after which due records move to mQueue.
 * mHandlerLock guards the handler set and the mark of the running handler, mQueueLock both lists
 * and the receiver pointer. Neither is held by the loop while a handler runs, so handlers can
 * post, cancel and register from inside a delivery.
 */
#include "runtime/EventScheduler.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/ElapsedRealTime.h"
#include "runtime/EventMessage.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "rutil/BaseException.h"

EventScheduler* GetEventScheduler() { return EventScheduler::GetInstance(); }

namespace {

// There is no shut-down entry: the loop thread ends at process exit, before the static objects
// built before the first start go (an exit handler runs before the objects built ahead of it
// are destroyed). What the thread reaches and is built later is never destroyed.
void StopLoopAtExit() { GetEventScheduler()->Shutdown(); }

}  // namespace

// The size 4 matches the int token that NotifyNewEventMessage writes; OnReceive ignores other
// lengths.
EventSchedulerAsyncReceiver::EventSchedulerAsyncReceiver(EventScheduler* scheduler)
    : AsyncReceiver(4, true), mScheduler(scheduler) {}

EventSchedulerAsyncReceiver::~EventSchedulerAsyncReceiver() {
  // The thread calls back into this object; it must end before the object does.
  StopThread();
}

void EventSchedulerAsyncReceiver::OnReceive(char* buffer, int length) {
  if (length != 4 || !buffer) return;
  int token;
  std::memcpy(&token, buffer, sizeof(token));
  // The token says only that there is work. DoSchedule empties the whole queue, so one wake-up can
  // serve several messages and a surplus one finds nothing to do.
  if (token == EventScheduler::kWakeToken) mScheduler->DoSchedule();
}

// Nothing is delivered in this call: due records are moved and a wake-up is posted, which comes
// back through OnReceive.
void EventSchedulerAsyncReceiver::OnTimedOut() { mScheduler->ProcessTimeout(); }

int EventSchedulerAsyncReceiver::GetTimeout(long long* milliseconds) {
  return mScheduler->GetNearestTimeout(milliseconds);
}

// The receiver opens its pipe at once but its thread waits for Start, so messages can be posted
// before the loop runs.
EventScheduler::EventScheduler() : mStarted(false), mReceiver(nullptr) {
  mHandlers.max_load_factor(1.0f);
  mReceiver = new EventSchedulerAsyncReceiver(this);
}

EventScheduler::~EventScheduler() {
  mStarted = false;
  // The loop thread must be gone before the lists are emptied, or it could still be delivering
  // from them.
  Shutdown();
  // Pending messages are not delivered; free them.
  std::lock_guard<std::recursive_mutex> g(mQueueLock);
  for (auto& r : mQueue) delete r.message;
  for (auto& r : mDelayed) delete r.message;
  mQueue.clear();
  mDelayed.clear();
}

// Taking the pointer out under the lock makes a second call harmless and turns later wake-ups into
// no-ops. Since the loop thread is joined, the caller must not hold a lock that a running handler
// may need.
void EventScheduler::Shutdown() {
  EventSchedulerAsyncReceiver* receiver;
  {
    std::lock_guard<std::recursive_mutex> g(mQueueLock);
    receiver = mReceiver;
    mReceiver = nullptr;
  }
  // Joined without the queue lock: the loop thread may be waiting for it.
  delete receiver;
}

bool EventScheduler::IsStarted() {
  std::lock_guard<std::recursive_mutex> g(mHandlerLock);
  return mStarted;
}

bool EventScheduler::HasHandler(Handler* handler) {
  std::lock_guard<std::recursive_mutex> g(mHandlerLock);
  return mHandlers.count(handler) != 0;
}

size_t EventScheduler::HandlerCount() {
  std::lock_guard<std::recursive_mutex> g(mHandlerLock);
  return mHandlers.size();
}

int EventScheduler::AddHandler(Handler* handler) {
  if (!handler) return -1;
  {
    std::lock_guard<std::recursive_mutex> g(mHandlerLock);
    if (mHandlers.size() >= static_cast<size_t>(kMaxHandlers)) {
      IMS_LOG(1, "%s: Handler limit has been exceeded.", "AddHandler");
      return -1;
    }
    if (mHandlers.count(handler)) {
      IMS_LOG(1, "%s: Handler already exist.", "AddHandler");
      return -1;
    }
    mHandlers.insert(handler);
    // Before Start the handler is only recorded, and InitializeAllHandlers sees to it later. Once
    // started, it is initialized below on the caller's thread, with the lock released.
    if (!mStarted) return 0;
  }
  if (handler->Initialize() != 0) {
    IMS_LOG(1, "Handler initialization failure during adding handler to scheduler.");
    return -1;
  }
  return 0;
}

// Marks the handler as running, together with its thread, which is what RemoveHandler waits on.
// The pointer is only looked up, not followed, so it may belong to a handler already freed. A
// successful claim must be paired with a Running object, which takes the mark away.
Handler* EventScheduler::ClaimIfPresent(Handler* handler) {
  std::lock_guard<std::recursive_mutex> g(mHandlerLock);
  if (!handler || mHandlers.count(handler) == 0) return nullptr;
  mDelivering = handler;
  mDeliveringThread = std::this_thread::get_id();
  return handler;
}

EventScheduler::Running::Running(EventScheduler& scheduler, Handler* handler)
    : mScheduler(scheduler), mHandler(handler) {}

EventScheduler::Running::~Running() {
  // Nothing was claimed, so the mark is not this object's to clear. In the other case the
  // destructor clears it on each way out, an exception or early return included.
  if (!mHandler) return;
  {
    std::lock_guard<std::recursive_mutex> g(mScheduler.mHandlerLock);
    mScheduler.mDelivering = nullptr;
  }
  mScheduler.mDelivered.notify_all();
}

void EventScheduler::RemoveHandler(Handler* handler) {
  std::unique_lock<std::recursive_mutex> g(mHandlerLock);
  // Off the loop's thread, a handler being delivered to is removed once that is over (on
  // the loop's thread it is removing itself from inside its own delivery).
  mDelivered.wait(g, [&] {
    return handler == nullptr || mDelivering != handler ||
           mDeliveringThread == std::this_thread::get_id();
  });
  if (!handler || mHandlers.empty()) {
    IMS_LOG(1, "%s: not vaild handler.", "RemoveHandler");
    return;
  }
  auto it = mHandlers.find(handler);
  if (it == mHandlers.end()) {
    IMS_LOG(1, "%s: Cannot erase handler.", "RemoveHandler");
    return;
  }
  // Leaving the set comes first: messages still in mQueue now fail IsEventMessageValid and are
  // dropped when their turn comes. The handler itself is not deleted here.
  mHandlers.erase(it);
  // The value -1 stands for all event numbers.
  RemoveDelayedEventMessage(handler, -1);
  handler->Finalize();
}

int EventScheduler::Start() {
  {
    std::lock_guard<std::recursive_mutex> g(mHandlerLock);
    if (mStarted) return -1;
    // Set before the handlers are initialized, so that a handler added from inside another one's
    // Initialize is initialized by AddHandler; the list being worked through does not contain it.
    mStarted = true;
  }
  // The loop starts only after the handlers are initialized. What they post in the meantime waits
  // in the lists, and its wake-up in the pipe.
  if (InitializeAllHandlers() == 0) {
    std::lock_guard<std::recursive_mutex> g(mQueueLock);
    if (mReceiver && mReceiver->Start() == 0) {
      std::atexit(&StopLoopAtExit);
      return 0;
    }
  }
  std::lock_guard<std::recursive_mutex> g(mHandlerLock);
  mStarted = false;
  return -1;
}

// Clears only the flag that Start and AddHandler look at; the loop thread keeps running until
// Shutdown.
int EventScheduler::Stop() {
  std::lock_guard<std::recursive_mutex> g(mHandlerLock);
  if (!mStarted) return -1;
  mStarted = false;
  return 0;
}

int EventScheduler::InitializeAllHandlers() {
  std::vector<Handler*> handlers;
  {
    std::lock_guard<std::recursive_mutex> g(mHandlerLock);
    // A copy is walked because an Initialize may add or remove handlers, which could invalidate
    // iterators into the set.
    handlers.assign(mHandlers.begin(), mHandlers.end());
  }
  for (Handler* h : handlers) {
    // One removed (and perhaps freed) by an earlier Initialize, or on another thread, is
    // skipped; one removed while it initializes goes once that is over.
    Handler* claimed = ClaimIfPresent(h);
    Running running(*this, claimed);
    if (!claimed) continue;
    if (h->Initialize() != 0) return -1;
  }
  return 0;
}

// Ownership passes with a result of 0; on failure the message stays with the caller, and
// SendDelayedEventMessage then deletes it.
int EventScheduler::PushEventMessage(EventMessage* message, long long delayMs) {
  if (!message) return -1;
  if (delayMs < 0) return -1;
  if (delayMs == 0) {
    int rc = AddToEventMessageQueue(message);
    if (rc != 0) return rc;
  } else {
    AddToDelayedEventList(message, delayMs);
  }
  // Needed for delayed messages as well: the loop may be polling with a longer time-out, or none,
  // and has to work it out again.
  NotifyNewEventMessage();
  return 0;
}

int EventScheduler::AddToEventMessageQueue(EventMessage* message) {
  if (!message) return -1;
  std::lock_guard<std::recursive_mutex> g(mQueueLock);
  mQueue.push_back(EventRecord{message, ElapsedRealTime(), false});
  return 0;
}

int EventScheduler::AddToEventMessageQueue(const EventRecord& record) {
  if (!record.message) return -1;
  std::lock_guard<std::recursive_mutex> g(mQueueLock);
  mQueue.push_back(record);
  return 0;
}

// Equal due times keep their posting order, because the search passes records due at the same
// moment. With 100, 200 and 200 in the list, a new 150 goes second and a new 200 goes last.
int EventScheduler::AddToDelayedEventList(EventMessage* message, long long delayMs) {
  std::lock_guard<std::recursive_mutex> g(mQueueLock);
  long long due = ElapsedRealTime() + delayMs;
  auto it = mDelayed.begin();
  while (it != mDelayed.end() && it->due <= due) ++it;
  mDelayed.insert(it, EventRecord{message, due, false});
  return 0;
}

void EventScheduler::NotifyNewEventMessage() {
  // Under the queue lock so that Shutdown never frees the receiver under a writer; the write
  // end never blocks.
  std::lock_guard<std::recursive_mutex> g(mQueueLock);
  if (!mReceiver) return;
  int token = kWakeToken;
  char buffer[sizeof(token)];
  std::memcpy(buffer, &token, sizeof(token));
  mReceiver->Notify(buffer, sizeof(buffer));
}

int EventScheduler::GetNearestTimeout(long long* milliseconds) {
  std::lock_guard<std::recursive_mutex> g(mQueueLock);
  if (mDelayed.empty()) return -1;
  // A record due at 5000 gives 200 when the clock shows 4800. At 5100 the difference is -100 and
  // the result 0, so the poll doesn't wait. An empty list gives -1, meaning no time limit.
  long long ms = mDelayed.front().due - ElapsedRealTime();
  if (milliseconds) *milliseconds = ms < 0 ? 0 : ms;
  return 0;
}

void EventScheduler::ProcessTimeout() {
  bool moved = false;
  {
    std::lock_guard<std::recursive_mutex> g(mQueueLock);
    long long now = ElapsedRealTime();
    // The list is sorted, so the first record not yet due ends the search. Moved records join the
    // end of mQueue, behind messages already waiting there.
    while (!mDelayed.empty() && mDelayed.front().due <= now) {
      mQueue.splice(mQueue.end(), mDelayed, mDelayed.begin());
      moved = true;
    }
  }
  if (moved) NotifyNewEventMessage();
}

// A null message tells DoSchedule that the queue is empty. A record taken out is in neither list,
// so a cancel call no longer finds it and the loop must free it.
EventRecord EventScheduler::GetFrontRecord() {
  std::lock_guard<std::recursive_mutex> g(mQueueLock);
  if (mQueue.empty()) return EventRecord{nullptr, ElapsedRealTime(), false};
  EventRecord r = mQueue.front();
  mQueue.pop_front();
  return r;
}

bool EventScheduler::IsEventMessageValid(EventMessage* message) {
  std::lock_guard<std::recursive_mutex> g(mHandlerLock);
  Handler* target = message ? message->GetTarget() : nullptr;
  if (!target) return false;
  // This check comes before the identity is read, because an unregistered target may already be
  // deleted. The identity then rules out a new handler that happens to have the old address.
  if (mHandlers.find(target) == mHandlers.end()) return false;
  return target->GetIdentity() == message->GetTargetId();
}

void EventScheduler::LoggingEvent(Handler* handler, EventMessage* message) {
  const char* name = handler->GetName();
  if (name && *name) IMS_LOG(2, "%s: evt(%d)", name, message->GetWhat());
}

void EventScheduler::DoSchedule() {
  ProcessTimeout();
  // Records are taken singly and the queue lock is free during delivery. A message that a handler
  // posts without delay is therefore delivered in this same pass, after those already waiting.
  for (;;) {
    EventRecord r = GetFrontRecord();
    if (!r.message) break;
    if (!r.cancelled) {
      Handler* target = nullptr;
      {
        // Checked and marked at once: a handler removed after the check waits for the end
        // of this delivery rather than going while it runs.
        std::lock_guard<std::recursive_mutex> g(mHandlerLock);
        // Both calls take the handler lock again, which works because it is recursive.
        if (IsEventMessageValid(r.message)) target = ClaimIfPresent(r.message->GetTarget());
      }
      if (target) {
        Running running(*this, target);
        LoggingEvent(target, r.message);
        Deliver(target, r.message);
      } else {
        IMS_LOG(4, "%s: Message is dropped(invalid message).", "DoSchedule");
      }
    }
    // Reached for delivered, dropped and cancelled records alike; a cancelled one was only flagged
    // and is freed at this point.
    delete r.message;
  }
}

void EventScheduler::Deliver(Handler* target, EventMessage* message) {
  // Taken before the handler runs: it may answer the request (freeing its slot) and then
  // throw, or end itself.
  auto* request = dynamic_cast<Request*>(message->GetPayload());
  const unsigned int transId = request ? request->GetTransId() : 0;
  const char* name = target->GetName();
  // Copied because the handler may be gone by the time the failure is logged.
  const std::string handlerName = name ? name : "";
  std::string text;
  try {
    target->HandleEvent(*message);
    return;
  } catch (const resip::BaseException& e) {
    text = std::string(e.name()) + ": " + e.what();
  } catch (const std::exception& e) {
    text = e.what();
  }
  // Last guard: one malformed message must not end the thread that runs every manager.
  IMS_LOG(1, "%s: %s dropped evt(%d): %s", "DoSchedule", handlerName.c_str(), message->GetWhat(),
          text.c_str());
  // Answered once: a request the handler answered before it threw has left the pool, and a
  // slot given to a later request carries another transaction.
  const RequestFailer fail = mFailRequest.load();
  if (request && fail) fail(request, transId);
}

int EventScheduler::RemoveDelayedEventMessage(Handler* handler, int what) {
  if (!handler) return 0;
  std::vector<EventMessage*> removed;
  {
    std::lock_guard<std::recursive_mutex> g(mQueueLock);
    unsigned int identity = handler->GetIdentity();
    for (auto it = mDelayed.begin(); it != mDelayed.end();) {
      EventMessage* m = it->message;
      if (m->GetTarget() == handler && m->GetTargetId() == identity &&
          (what == -1 || m->GetWhat() == what)) {
        // Messages are only collected under the lock and deleted after it, as deleting one can run
        // a payload's destructor. The result says whether something was removed, not how many.
        removed.push_back(m);
        it = mDelayed.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (EventMessage* m : removed) delete m;
  return removed.empty() ? 0 : 1;
}

int EventScheduler::RemoveDelayedEventMessage(EventMessage* message) {
  if (!message) return 0;
  {
    std::lock_guard<std::recursive_mutex> g(mQueueLock);
    auto it = mDelayed.begin();
    while (it != mDelayed.end() && it->message != message) ++it;
    if (it == mDelayed.end()) return 0;
    mDelayed.erase(it);
  }
  delete message;
  return 1;
}

int EventScheduler::RemoveEventMessage(Handler* handler, int what) {
  if (!handler) return 0;
  int result = RemoveDelayedEventMessage(handler, what);
  std::lock_guard<std::recursive_mutex> g(mQueueLock);
  for (auto& r : mQueue) {
    if (r.message->GetTarget() == handler && r.message->GetWhat() == what && !r.cancelled) {
      // Queued records are flagged rather than erased; DoSchedule skips and frees them.
      r.cancelled = true;
      result = 1;
    }
  }
  return result;
}

int EventScheduler::RemoveEventMessage(EventMessage* message) {
  if (!message) return 0;
  // A delayed message is deleted right here, so the caller's pointer is dead afterwards. A queued
  // one is flagged and lives until the loop reaches it. A message being delivered is in neither
  // list and gives 0.
  if (RemoveDelayedEventMessage(message)) return 1;
  std::lock_guard<std::recursive_mutex> g(mQueueLock);
  for (auto& r : mQueue) {
    if (r.message == message) {
      r.cancelled = true;
      return 1;
    }
  }
  return 0;
}

int EventScheduler::RemoveEventMessage(const EventMessageKey& key) {
  auto matches = [&key](const EventMessage* m) {
    return m->GetSerial() == key.serial && m->GetTargetId() == key.targetId &&
           m->GetWhat() == key.what;
  };
  EventMessage* removed = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(mQueueLock);
    for (auto it = mDelayed.begin(); it != mDelayed.end(); ++it) {
      if (matches(it->message)) {
        removed = it->message;
        mDelayed.erase(it);
        break;
      }
    }
    if (!removed) {
      // The message may have come due and moved to the queue since it was posted, so both lists
      // are searched under one hold of the lock.
      for (auto& r : mQueue) {
        if (!r.cancelled && matches(r.message)) {
          r.cancelled = true;
          return 1;
        }
      }
      return 0;
    }
  }
  delete removed;
  return 1;
}

// Sees only messages still waiting for their time. Once ProcessTimeout has moved one,
// hasQueuedEventMessages is the call that finds it.
int EventScheduler::hasDelayedEventMessages(Handler* handler, int what) {
  if (!handler) return 0;
  std::lock_guard<std::recursive_mutex> g(mQueueLock);
  unsigned int identity = handler->GetIdentity();
  for (auto& r : mDelayed) {
    EventMessage* m = r.message;
    if (m->GetTarget() == handler && m->GetTargetId() == identity && m->GetWhat() == what)
      return 1;
  }
  return 0;
}

int EventScheduler::hasQueuedEventMessages(Handler* handler, int what) {
  if (!handler) return 0;
  std::lock_guard<std::recursive_mutex> g(mQueueLock);
  unsigned int identity = handler->GetIdentity();
  for (auto& r : mQueue) {
    EventMessage* m = r.message;
    // A cancelled record is still in the list but counts as absent.
    if (!r.cancelled && m->GetTarget() == handler && m->GetTargetId() == identity &&
        m->GetWhat() == what)
      return 1;
  }
  return 0;
}

void EventScheduler::DeleteAllHandlers() {
  std::lock_guard<std::recursive_mutex> g(mHandlerLock);
  std::vector<Handler*> handlers(mHandlers.begin(), mHandlers.end());
  mHandlers.clear();
  for (Handler* h : handlers) {
    // Done while the handler is alive, because the removal asks it for its identity.
    RemoveDelayedEventMessage(h, -1);
    h->Finalize();
    // Registered handlers must come from new and have no other owner when this is called.
    delete h;
  }
}

// The handlers are finalized but stay allocated. Their delayed messages remain too and are dropped
// as invalid when they come due, unless the handler has been registered again.
void EventScheduler::RemoveAllHandlers() {
  std::lock_guard<std::recursive_mutex> g(mHandlerLock);
  std::vector<Handler*> handlers(mHandlers.begin(), mHandlers.end());
  mHandlers.clear();
  for (Handler* h : handlers) h->Finalize();
}
