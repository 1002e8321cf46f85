#pragma once
// End-user confirmation requests from the network: the sender is checked against the
// configured confirmation server, the document is read into a host notification and the
// MESSAGE answered; the user's answer goes back in a MESSAGE of its own, and its response
// (or de-registration) answers the host. Scheduler thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resip/stack/Mime.h"
#include "ua/BaseManager.h"

namespace resip {
class SipMessage;
}
class EventMessage;
class Request;
class XMLNode;
class ZelIms;
struct TextLangPair;

// Names of the confirmation documents.
struct EucAttribute {
  static const std::string ID;
  static const std::string TYPE;
  static const std::string PIN;
  static const std::string EXTERNAL_EUCR;
  static const std::string TIMEOUT;
  static const std::string STATUS;
  static const std::string SUBJECT;
  static const std::string TEXT;
  static const std::string BUTTON_OK;
  static const std::string BUTTON_ACCEPT;
  static const std::string BUTTON_REJECT;
  static const std::string DATA;
};

class EucManager : public BaseManager {
 public:
  static constexpr int EVENT_SEND_RESPONSE = 101;
  static constexpr int EVENT_DEREGISTERED = 102;

  // The confirmation types a MESSAGE is given to this manager for.
  static const resip::Mime EUC_REQUEST;
  static const resip::Mime EUC_NOTIFICATION;
  static const resip::Mime EUC_SYSTEM;
  static const resip::Mime EUC_ACK;

  struct DialogEucrData {
    Request* mRequest = nullptr;
    std::string mId;
    std::string mTargetUri;
  };

  explicit EucManager(ZelIms* root);
  ~EucManager() override;

  int Initialize() override;
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "EUC-MGR"; }

  int ProcessSipMessage(EventMessage& message);
  int ProcessSipRequestMessage(std::unique_ptr<resip::SipMessage> msg);
  int ProcessNotificationReq(std::unique_ptr<resip::SipMessage> msg);
  int ProcessConfirmationReq(std::unique_ptr<resip::SipMessage> msg);
  int ProcessSystemReq(std::unique_ptr<resip::SipMessage> msg);
  int ProcessAcknowledgementReq(std::unique_ptr<resip::SipMessage> msg);
  int ProcessSipResponseMessage(std::unique_ptr<resip::SipMessage> msg);
  int SendEucResponse(Request* request);
  void SendEucrMessageResp(std::unique_ptr<resip::SipMessage> msg, int code);
  void OnDeregistered();

  size_t PendingCount() const { return mPending.size(); }

 private:
  // The first root element of the handler's document part; null (the MESSAGE answered 400)
  // when the part is missing or malformed.
  bool ReadDocument(resip::SipMessage& msg, const resip::Mime& type, const char* formatMessage,
                    XMLNode* root);
  static std::vector<TextLangPair> ReadTexts(XMLNode& root, const std::string& name);
  static std::string Attribute(const XMLNode& node, const std::string& name);

  std::map<std::string, DialogEucrData> mPending;
};
