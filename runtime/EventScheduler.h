#pragma once
// The one thread that runs every manager and session: a FIFO queue of messages to deliver
// now, a list of messages to deliver later ordered by due time, and the set of handlers that
// may receive them. Any thread may post; posting wakes the loop through a pipe.
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "runtime/AsyncReceiver.h"
#include "runtime/Singleton.h"

class EventMessage;
class EventScheduler;
struct EventMessageKey;
class Handler;
class Request;

struct EventRecord {
  EventMessage* message;
  long long due;  // elapsed-time ms; for a queue entry the time it was queued
  bool cancelled;
};

class EventSchedulerAsyncReceiver : public AsyncReceiver {
 public:
  explicit EventSchedulerAsyncReceiver(EventScheduler* scheduler);
  ~EventSchedulerAsyncReceiver() override;

  void OnReceive(char* buffer, int length) override;
  void OnTimedOut() override;
  int GetTimeout(long long* milliseconds) override;

 private:
  EventScheduler* mScheduler;
};

class EventScheduler : public Singleton<EventScheduler> {
 public:
  static constexpr int kMaxHandlers = 500;
  static constexpr int kWakeToken = 100;

  virtual ~EventScheduler();

  int AddHandler(Handler* handler);
  void RemoveHandler(Handler* handler);
  int Start();
  int Stop();
  int InitializeAllHandlers();
  int PushEventMessage(EventMessage* message, long long delayMs);
  int RemoveEventMessage(Handler* handler, int what);
  int RemoveEventMessage(EventMessage* message);
  // Only a message still delayed or queued matches; a delivered one is never confused with a
  // later message at the same address.
  int RemoveEventMessage(const EventMessageKey& key);
  int RemoveDelayedEventMessage(Handler* handler, int what);
  int RemoveDelayedEventMessage(EventMessage* message);
  int hasDelayedEventMessages(Handler* handler, int what);
  // Whether an event for the handler waits in the queue, not yet delivered nor cancelled.
  int hasQueuedEventMessages(Handler* handler, int what);
  void DeleteAllHandlers();
  void RemoveAllHandlers();

  int AddToEventMessageQueue(EventMessage* message);
  int AddToEventMessageQueue(const EventRecord& record);
  int AddToDelayedEventList(EventMessage* message, long long delayMs);
  void NotifyNewEventMessage();
  int GetNearestTimeout(long long* milliseconds);
  void ProcessTimeout();
  EventRecord GetFrontRecord();
  bool IsEventMessageValid(EventMessage* message);
  void LoggingEvent(Handler* handler, EventMessage* message);
  void DoSchedule();
  // What answers with failure a host request whose event's handler failed (given the
  // request and its transaction, as taken before the handler ran); set by the root, cleared
  // when it goes. The scheduler knows no root itself.
  using RequestFailer = void (*)(Request* request, unsigned int transId);
  void SetRequestFailer(RequestFailer failer) { mFailRequest.store(failer); }

  bool IsStarted();
  bool HasHandler(Handler* handler);
  size_t HandlerCount();
  // Stops and joins the loop thread; nothing is delivered afterwards (posting stays safe). For
  // orderly teardown (tests); the first Start registers an exit handler that does the same.
  void Shutdown();

 private:
  friend class Singleton<EventScheduler>;
  EventScheduler();
  // One event to its handler; an exception ends the event, not the loop.
  void Deliver(Handler* target, EventMessage* message);
  // While one lives, its handler (null: none) is the one being run: a removal of it on
  // another thread waits until it goes.
  class Running {
   public:
    Running(EventScheduler& scheduler, Handler* handler);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    EventScheduler& mScheduler;
    Handler* mHandler;
  };
  // handler when it is still one of ours, marked as being run (under the lock, so no removal
  // comes between the check and the mark); null otherwise.
  Handler* ClaimIfPresent(Handler* handler);

  std::recursive_mutex mHandlerLock;
  // The handler being run (an event delivered to it, or its initialization), under
  // mHandlerLock, and on which thread: a handler removed on another thread meanwhile waits
  // until that is over, so it is never destroyed while it runs.
  Handler* mDelivering = nullptr;
  std::thread::id mDeliveringThread;
  std::condition_variable_any mDelivered;
  std::recursive_mutex mQueueLock;
  bool mStarted;
  EventSchedulerAsyncReceiver* mReceiver;
  std::atomic<RequestFailer> mFailRequest{nullptr};
  std::unordered_set<Handler*> mHandlers;
  std::list<EventRecord> mQueue;
  std::list<EventRecord> mDelayed;
};

// The scheduler singleton; the first call builds it.
EventScheduler* GetEventScheduler();
