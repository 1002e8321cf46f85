#pragma once
// What reaches a handler: target and its identity, an event number, an argument, a shared or
// borrowed payload, an owned payload, and an optional result.
//
// Payload forms: shared (CreateEventMessage with addRef: the last message holding it deletes
// it), borrowed (no addRef on an unshared object: never deleted by the message), owned
// (CreateEventMessageUptr: deleted with the message).
#include <memory>

#include "runtime/Object.h"

class Handler;
class EventMessage;
class EventScheduler;

// A result carried back to the handler that asked; owns its payload, borrows the user object.
class AsyncResult : public Object {
 public:
  AsyncResult();
  AsyncResult(int result, Object* payload, Object* user, int arg);
  AsyncResult(AsyncResult&& other) noexcept;
  AsyncResult(const AsyncResult&) = delete;
  AsyncResult& operator=(const AsyncResult&) = delete;
  ~AsyncResult() override;

  // The message takes ownership; a null message is ignored.
  void SetToEventMessage(EventMessage* message);

  int mResult;
  Object* mPayload;
  Object* mUserObj;
  int mArg;
};

// Names one message for as long as it lives and never another: addresses are reused once a
// delivered message is deleted, serials are not.
struct EventMessageKey {
  unsigned int targetId = 0;
  int what = 0;
  unsigned long long serial = 0;
};

class EventMessage : public Object {
 public:
  EventMessage();
  EventMessage(Handler* target, unsigned int targetId, int what, Object* payload, int arg);
  EventMessage(Handler* target, unsigned int targetId, int what, std::unique_ptr<Object> payload,
               int arg);
  EventMessage(const EventMessage&) = delete;
  EventMessage& operator=(const EventMessage&) = delete;
  ~EventMessage() override;

  Handler* GetTarget() const { return mTarget; }
  unsigned int GetTargetId() const { return mTargetId; }
  int GetWhat() const { return mWhat; }
  int GetArg() const { return mArg; }
  Object* GetPayload() const { return mPayload; }
  Object* GetOwnedPayload() const { return mOwnedPayload.get(); }
  // Takes the owned payload over; the message no longer deletes it.
  std::unique_ptr<Object> TakeOwnedPayload() { return std::move(mOwnedPayload); }
  AsyncResult* GetResult() const { return mResult; }
  void SetResult(AsyncResult* result);
  // Unique within the process, given at construction.
  unsigned long long GetSerial() const { return mSerial; }
  EventMessageKey GetKey() const { return EventMessageKey{mTargetId, mWhat, mSerial}; }

 private:
  AsyncResult* mResult;
  Handler* mTarget;
  unsigned int mTargetId;
  int mWhat;
  Object* mPayload;
  std::unique_ptr<Object> mOwnedPayload;
  int mArg;
  unsigned long long mSerial;
};

EventMessage* CreateEventMessage(Handler* target, int what, Object* payload = nullptr,
                                 int arg = 0, bool addRef = false);
EventMessage* CreateEventMessageUptr(Handler* target, int what, std::unique_ptr<Object> payload,
                                     int arg = 0);
// From here on the scheduler (or, on failure, the send function) owns the message.
int SendEventMessage(EventMessage* message);
int SendDelayedEventMessage(EventMessage* message, long long delayMs);
int RemoveEventMessage(EventMessage* message);
int RemoveEventMessage(Handler* handler, int what);
// Cancels the live message of that key, if any; 1 when one was cancelled.
int RemoveEventMessage(const EventMessageKey& key);
int hasDelayedEventMessages(Handler* handler, int what);
EventScheduler* GetEventScheduler();
