/*
 * Creates the messages that travel to handlers and settles who frees them and what they carry. The
 * create functions stamp a message with its target's identity, the send functions pass it to the
 * scheduler, and the destructor releases result and payload. The remove and query functions
 * forward to the one scheduler, so no queue state is kept here. The serial counter is the only
 * state shared between messages.
 */
#include "runtime/EventMessage.h"

#include <atomic>

#include "runtime/EventScheduler.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"

AsyncResult::AsyncResult() : mResult(0), mPayload(nullptr), mUserObj(nullptr), mArg(0) {}

AsyncResult::AsyncResult(int result, Object* payload, Object* user, int arg)
    : mResult(result), mPayload(payload), mUserObj(user), mArg(arg) {}

// The source is emptied so that its destructor does not delete the payload that now belongs to
// this object.
AsyncResult::AsyncResult(AsyncResult&& other) noexcept
    : Object(),
      mResult(other.mResult),
      mPayload(other.mPayload),
      mUserObj(other.mUserObj),
      mArg(other.mArg) {
  other.mResult = 0;
  other.mPayload = nullptr;
  other.mUserObj = nullptr;
  other.mArg = 0;
}

AsyncResult::~AsyncResult() { delete mPayload; }

void AsyncResult::SetToEventMessage(EventMessage* message) {
  if (message) message->SetResult(this);
}

namespace {
// Incremented before use, so the first message gets 1 and a default EventMessageKey, with serial
// 0, names no message.
std::atomic<unsigned long long> gLastSerial{0};
}  // namespace

EventMessage::EventMessage()
    : mResult(nullptr),
      mTarget(nullptr),
      mTargetId(0),
      mWhat(0),
      mPayload(nullptr),
      mArg(0),
      mSerial(++gLastSerial) {}

EventMessage::EventMessage(Handler* target, unsigned int targetId, int what, Object* payload,
                           int arg)
    : mResult(nullptr),
      mTarget(target),
      mTargetId(targetId),
      mWhat(what),
      mPayload(payload),
      mArg(arg),
      mSerial(++gLastSerial) {}

EventMessage::EventMessage(Handler* target, unsigned int targetId, int what,
                           std::unique_ptr<Object> payload, int arg)
    : mResult(nullptr),
      mTarget(target),
      mTargetId(targetId),
      mWhat(what),
      mPayload(nullptr),
      mOwnedPayload(std::move(payload)),
      mArg(arg),
      mSerial(++gLastSerial) {}

EventMessage::~EventMessage() {
  delete mResult;
  // A count below 1 marks a borrowed payload, which is left alone. Otherwise one reference is
  // given up here, even if the message was created without addRef, so such a message uses up a
  // reference someone else took.
  if (mPayload && mPayload->GetRefCount() >= 1) {
    int count = mPayload->ReleaseRef();
    IMS_LOG(4, "EventMessage obj refcnt=%d", count);
    if (count == 0) delete mPayload;
  }
}

void EventMessage::SetResult(AsyncResult* result) {
  // Setting the result already held must not delete it; a different one replaces and frees the old
  // one.
  if (mResult != result) delete mResult;
  mResult = result;
}

EventMessage* CreateEventMessage(Handler* target, int what, Object* payload, int arg,
                                 bool addRef) {
  if (addRef && payload) payload->AddRef();
  // The identity is recorded now and compared again at delivery, so a later handler at the same
  // address but with another identity does not get this message.
  return new EventMessage(target, target ? target->GetIdentity() : 0, what, payload, arg);
}

EventMessage* CreateEventMessageUptr(Handler* target, int what, std::unique_ptr<Object> payload,
                                     int arg) {
  return new EventMessage(target, target ? target->GetIdentity() : 0, what, std::move(payload),
                          arg);
}

int SendEventMessage(EventMessage* message) { return SendDelayedEventMessage(message, 0); }

// Both failure paths delete the message, a negative delay included. After the call the sender must
// not delete it, whatever the result, and should take its key beforehand if it may want to cancel.
int SendDelayedEventMessage(EventMessage* message, long long delayMs) {
  if (!message || !message->GetTarget()) {
    IMS_LOG(1, "%s: Invalid message or target", "SendDelayedEventMessage");
    delete message;
    return -1;
  }
  if (GetEventScheduler()->PushEventMessage(message, delayMs) != 0) {
    IMS_LOG(1, "%s: Failed to send message to target", "SendDelayedEventMessage");
    delete message;
    return -1;
  }
  return 0;
}

int RemoveEventMessage(EventMessage* message) {
  return GetEventScheduler()->RemoveEventMessage(message);
}

int RemoveEventMessage(Handler* handler, int what) {
  return GetEventScheduler()->RemoveEventMessage(handler, what);
}

// A key can still be used after delivery: its serial then matches nothing and the result is 0.
int RemoveEventMessage(const EventMessageKey& key) {
  return GetEventScheduler()->RemoveEventMessage(key);
}

int hasDelayedEventMessages(Handler* handler, int what) {
  return GetEventScheduler()->hasDelayedEventMessages(handler, what);
}
