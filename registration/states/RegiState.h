#pragma once
// Base of the eight registration states: sending with the access-class-barring hand-off,
// unexpected events, the re-send of a REGISTER after a lost connection, the removal of the
// registration and the common finalisation.
#include <memory>
#include <string>

#include "runtime/GeneralRespData.h"
#include "runtime/StateMachine.h"

namespace resip {
class ConnectionTerminated;
class SipMessage;
}  // namespace resip
class EventMessage;
class ImsUserProfile;
class Object;
class RegContact;
class RegistrationSession;
class Request;

using SipMessagePtr = std::unique_ptr<resip::SipMessage>;

// Notification 10001 and its two report types: the outcome of a registration, and a
// registration that ended.
constexpr int kRegiStatusNotifyId = 10001;
constexpr int kRegiTypeOutcome = 0;
constexpr int kRegiTypeRemoval = 1;

class RegiState : public State {
 public:
  RegiState();
  ~RegiState() override;

  const char* GetName() override = 0;
  int ProcessEvent(EventMessage& message) override = 0;
  void Enter() override;
  void Exit() override;
  // The common finalisation: security associations and timers dropped, "terminated"
  // reported (the manager then removes the session and the user agent).
  virtual int Finalize();

  void SetSession(RegistrationSession* session);
  int TransitionTo(int key);

  void SendSipMsg(const resip::SipMessage& msg);
  void ReSendSipMsgOverUDP(resip::ConnectionTerminated* terminated);
  void ReSendSipMsgOverTCP(resip::ConnectionTerminated* terminated);
  // An event this state does not take; always -1.
  int ProcessErrorEvent(const EventMessage& message);
  // The network or a timer ended the registration; 0.
  int RemoveRegiSession(resip::SipMessage* response, RegContact* contact);
  int OnDialogUnsubscribeDone(Request* request);
  int TrySubscriptionFailed(Request* request);
  int DeleteOldSaList();
  int onUpdatePani();

  bool TransportRetried() const { return mTransportRetried; }
  void SetTransportRetried(bool retried) { mTransportRetried = retried; }

 protected:
  // The payload of an event, shared or owned.
  static Object* PayloadOf(const EventMessage& message);
  // The host request an event carries, when it is still waiting for its answer.
  Request* RequestOf(const EventMessage& message) const;
  // Reports the outcome of a registration attempt (notification 10001, type 0).
  void ReportOutcome(int code, const std::string& reason, unsigned retryAfter, unsigned value);
  // Reports that the registration ended (notification 10001, type 1).
  void ReportRemoval(int code, const std::string& reason, unsigned retryAfter);
  // Ends the registration without a de-REGISTER: next state de-registering, the host request
  // (when there is one) answered with success, the listeners told, the end reported. 0.
  int EndLocally(Request* request);
  // The modem's registration permission, asked before a REGISTER of carrier 33: the
  // transports are suspended while it blocks and resumed once it allows again.
  void CheckModemPermission(const char* operation);
  // The events of a registered user agent waiting for an answer (to a re-REGISTER or to the
  // challenge of one); any other goes to ProcessErrorEvent.
  int ProcessWhileReRegistering(EventMessage& message);
  // Answers a host request with a GeneralRespData carrying the session's handle.
  void Answer(Request* request, GeneralRespData::GeneralResult result,
              GeneralRespData::GeneralReason reason);
  // An event whose handling comes with a later state; a host request it carries is answered
  // with failure so that it does not wait for ever. 0.
  int NotServedYet(const EventMessage& message, const char* operation);
  // The finalisation of a state that was registered: the de-registration listeners are told
  // first.
  int FinalizeRegistered();

  RegistrationSession* mSession;
  ImsUserProfile* mProfile;
  int mHandle;
  bool mTransportRetried;
};
