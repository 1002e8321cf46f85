#pragma once
// Base of the four subscription states: the initial SUBSCRIBE, the handling of its responses
// (success, bounded retries, the error path by type), the NOTIFY dispatch to the reader of
// each package, and the readers of the reg and dialog packages.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "presence/SubscribeSession.h"
#include "runtime/StateMachine.h"

namespace resip {
class SipMessage;
}
class ConferenceDesc;
class ConfSubscribeInfo;
class EventMessage;
class ImConfSubscribeInfo;
class ImGroupInfoSubscribeInfo;
class ImGroupListSubscribeInfo;
class ImsUserProfile;
class NewPresenceInfo;
class PidfContents;
class XMLNode;
class confUser;
namespace resip {
class Contents;
}
class RegContact;
class RegistrationSession;

class SubscribeState : public State {
 public:
  // What the readers answer beside 0 and up (read): the body could not be read, or the
  // NOTIFY is of a package this subscription does not hold.
  static constexpr int kBodyNotRead = -1;
  static constexpr int kWrongPackage = -2;
  // The reg reader stopped at a registration that lists only other devices.
  static constexpr int kOnlyOtherDevices = 1;

  SubscribeState();
  ~SubscribeState() override;

  virtual void SetSession(SubscribeSession* session);
  virtual int TransitionTo(int key);
  virtual int ProcessSipMsg(std::unique_ptr<resip::SipMessage> msg);
  virtual int ProcessRequest(resip::SipMessage* msg);
  virtual int ProcessResponse(std::unique_ptr<resip::SipMessage> msg);
  virtual int Process200OkResponse(resip::SipMessage* msg);
  virtual bool NeedToProcessMsgForNotify(resip::SipMessage* msg);
  virtual int ProcessMsgForNotify(resip::SipMessage* notify);
  virtual int ProcessErrorEvent(const EventMessage& event);

  int TrySubscribe(const EventMessage& event);
  int TryConfSubscribe(const EventMessage& event);
  void SendSipMsg(const resip::SipMessage& msg);
  int RetrySubscribe(resip::SipMessage* response);
  int ProcessErrorResponse(std::unique_ptr<resip::SipMessage> response);
  int GetSubscribeInfoFromXml(resip::SipMessage* response);
  static int ConvertSubscribeType(const std::string& package);
  // The Event package of a NOTIFY; empty without Event. An Event that does not parse names
  // no other package: the NOTIFY is then taken for the subscription's own.
  std::string NotifyPackage(const resip::SipMessage& notify) const;

  // The NOTIFY readers.
  int ProcessMsgForNotifyRegi(const std::string& package, resip::SipMessage* notify);
  int GetRegiInfoFromXml(resip::SipMessage* notify);
  void RequestToDeregister(resip::SipMessage* notify, RegContact* contact,
                           RegistrationSession* registration);
  bool CheckActiveCall();
  int ProcessMsgForNotifyDialog(resip::SipMessage* notify);
  int ProcessMsgForNotifyConf(resip::SipMessage* notify);
  int GetConfInfoFromXml(resip::SipMessage* notify);
  int GetImConfInfoFromXml(resip::SipMessage* notify);
  void updateConfInfo(ConfSubscribeInfo* info, XMLNode& root);
  void updateConfDescription(ConferenceDesc* desc, XMLNode& node);
  void updateConfUser(confUser* user, XMLNode& node);
  void updateGroupChatInfo(ImConfSubscribeInfo* info, XMLNode& root);
  int GetGroupInfoFromXml(resip::SipMessage* notify);
  void updateGroupChatList(ImGroupListSubscribeInfo& info, XMLNode& root);
  void updateGroupChatInfo(ImGroupInfoSubscribeInfo& info, XMLNode& root);
  int GetPresenceInfoFromXml(resip::SipMessage* notify);
  int GetPresenceInfoFromRlmiXml(NewPresenceInfo& info, std::map<std::string, int>& index,
                                 resip::Contents* part);
  int GetPresenceInfoFromPidfXml(NewPresenceInfo* info, std::map<std::string, int>& index,
                                 PidfContents* pidf, std::string text);

  // Answers a NOTIFY: 200 through the subscription creator, any other code with the profile.
  void AnswerNotify(resip::SipMessage* notify, int code);
  // The expiry just learned: kept, and for the types that refresh, the refresh re-armed.
  void UpdateExpires(unsigned expires);
  // The un-SUBSCRIBE (Expires 0) in the subscription's dialog; false when none was built.
  bool SendUnSubscribe();

  int GetRetryCount() const { return mRetryCount; }

  // Seconds of a numeric header (Expires, Min-Expires, Retry-After) read with a checked
  // parse: -1 when absent or not a number; huge values are clamped.
  static int64_t ReadSeconds(const resip::SipMessage& msg, int headerType);
  // A decimal number of seconds in text; -1 for anything else.
  static int64_t ParseSeconds(const std::string& text);
  // Seconds to a delay the alarms take.
  static long long ToDelayMs(int64_t seconds);

 protected:
  SubscribeSession* mSession = nullptr;
  ImsUserProfile* mUserProfile = nullptr;
  int mHandle = -1;
  SubscribeSession::SubscribeType mType = -1;
  const int mDefaultRetryDelay = 10;
  const int mRetryLimit = 5;
  int mRetryCount = 0;

 private:
  int Mno() const;
  // Retries within the budget shared by 423, 481/503 and the operator-34 error retry; false
  // when it is spent (the count starts again).
  bool TakeRetry();
};
