#pragma once
// Builds the SIP MESSAGE that carries a short message to the service centre (SMS over IP)
// and the responses to MESSAGE requests received outside a dialog. The profile owns it;
// scheduler thread only.
//
// Each operation returns 0 with out filled, or -1 with out left as it was (a short message
// that does not convert, text that does not make a message): send nothing then.
#include <functional>
#include <string>

#include "msgcreator/BaseMsgCreator.h"

class ImsUserProfile;
class SendMessageData;
class SipMessageBuilder;

namespace resip {
class SipMessage;
}

class MessageMsgCreator : public BaseMsgCreator {
 public:
  // Most bytes one short message may have.
  static constexpr int kBodyBufferSize = 1024;

  explicit MessageMsgCreator(ImsUserProfile* profile);
  ~MessageMsgCreator() override;

  // count bytes from the hex text (two digits per byte, either case) into out, which holds
  // at least count bytes. -1, with out untouched, for a count below 1 or above the buffer or
  // the digit pairs of the text, or for a character that is not a hex digit; else 0.
  static int hexStr2byteArray(std::string& hex, int count, char* out);

  int MakeSmsMessage(resip::SipMessage* out, SendMessageData* data);
  // Supported option tags of the SMS MESSAGE.
  void AddFieldForOptionTags(SipMessageBuilder* builder);
  // Appends the messaging application's text to the message's User-Agent.
  void AddMsgAppInfoToSipUa(resip::SipMessage* msg);

  int Make200Ok(resip::SipMessage* out, resip::SipMessage* request);
  // Any status code, with its standard reason phrase.
  int MakeSipResponse(resip::SipMessage* out, resip::SipMessage* request, int code);

  // The SMS manager's application text lives above this layer: the root installs its reader.
  static void SetMsgAppInfoSource(std::function<std::string()> source);
  static std::string GetMsgAppInfo();
};
