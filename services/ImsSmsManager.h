#pragma once
// SMS over IP: the host's RP messages sent as hex text go out in MESSAGE requests to the
// service centre and their final responses come back to the host; received MESSAGEs carrying
// an SMS reach the host as hex text and wait, under a key, for the host's answer. The RP and
// TP layers are never read beyond the first octet. Scheduler thread only.
#include <map>
#include <memory>
#include <string>

#include "ua/BaseManager.h"

namespace resip {
class SipMessage;
}
class AudioInterface;
class EventMessage;
class Request;
class RrcConnectionData;
class SendMessageResponse;
class ZelIms;

class ImsSmsManager : public BaseManager {
 public:
  static constexpr int EVENT_SEND_IMSSMS = 101;
  static constexpr int EVENT_SEND_IMSSMS_DONE = 102;
  static constexpr int EVENT_QUERY_CALLID = 103;
  static constexpr int EVENT_QUERY_CALLID_DONE = 104;
  static constexpr int EVENT_SEND_RP_ACK_RESP = 105;
  static constexpr int EVENT_SEND_RECEIVED_SMS_RESP = 106;
  static constexpr int EVENT_MSG_SET_MSGAPP_INFO_TO_SIP_UA = 107;
  // A received MESSAGE the host did not answer in time (payload: serial and key).
  static constexpr int EVENT_RECEIVED_SMS_EXPIRED = 108;
  // A MESSAGE carrying an SMS from the network (UniquePtrData<resip::SipMessage>).
  static constexpr int EVENT_INCOMING_IMSSMS = 1000;
  static constexpr int EVENT_RRC_CONNECTION = 1001;

  // Longest SIP message the DIZ operator takes for an SMS.
  static constexpr size_t kDizMaxSipSize = 1300;
  // How long a received MESSAGE waits for the host's answer before it gets 408.
  static constexpr long long kHostAnswerMs = 30000;

  explicit ImsSmsManager(ZelIms* root);
  ~ImsSmsManager() override;

  int Initialize() override;
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "IMSSMS-MGR"; }

  int DoSendImsSms(Request* request);
  int OnSendImsSmsDone(SendMessageResponse* response);
  bool ProcessSipMessage(resip::SipMessage* msg) override;
  int OnIncomingImsSms(std::unique_ptr<resip::SipMessage> msg);
  void OnRrcConnectionEvent(RrcConnectionData* data);
  int DoSendRpAckResp(Request* request);
  int DoReceiveSmsResp(Request* request);
  int SetMsgAppInfoToSipUA(Request* request);

  // Two lowercase hex digits per byte, the whole of data; empty for a length below 1.
  static std::string byte2hexString(const char* data, int length);

  size_t PendingSendCount() const { return mPendingSends.size(); }
  size_t ReceivedCount() const { return mReceived.size(); }

  // The messaging application's text the SMS MESSAGE carries in User-Agent; empty until the
  // host sets it.
  std::string mMsgAppInfo;

 private:
  struct Received {
    std::unique_ptr<resip::SipMessage> message;
    int serial = 0;
  };

  void AnswerSendFailure(Request* request, int status, const std::string& reason,
                         const std::string& callId);
  void Store(const std::string& key, std::unique_ptr<resip::SipMessage> msg);
  // Answers the stored MESSAGE of key with code and forgets it; false when the key or the
  // profile is unknown.
  bool AnswerStored(const std::string& key, int handle, int code, bool endSignalling);
  void OnReceivedExpired(int serial, const std::string& key);

  AudioInterface* mModem = nullptr;
  std::map<std::string, Request*> mPendingSends;
  int mLastHandle = 0;
  std::map<std::string, Received> mReceived;
  int mRpAckCounter = 0;
  int mReceivedSerial = 0;
};
