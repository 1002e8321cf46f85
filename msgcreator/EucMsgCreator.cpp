#include "msgcreator/EucMsgCreator.h"

#include <exception>

#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/Mime.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

EucMsgCreator::EucMsgCreator(ImsUserProfile* profile) : BaseMsgCreator(profile) {}

EucMsgCreator::~EucMsgCreator() = default;

int EucMsgCreator::MakeMessage(resip::SipMessage* out, const std::string& target,
                               const std::string& body) {
  if (!mProfile || !out) {
    IMS_LOG(1, "%s: no profile or no message", METHOD_NAME);
    return -1;
  }
  try {
    const resip::Mime type("application", "end-user-confirmation-response+xml");
    resip::GenericContents contents(resip::Data(body), type);
    SipMessageBuilder builder(mProfile, nullptr, nullptr);
    builder.SetRequest(resip::MESSAGE, target, "", true);
    builder.SetTo(target, "", "", true);
    builder.SetContents(&contents, static_cast<int>(body.size()), "application",
                        "end-user-confirmation-response+xml");
    resip::SipMessage msg;
    if (builder.Build(&msg) != 0) return -1;
    // A large answer must not stay on UDP because the last MESSAGE did.
    SelectTransType(resip::MESSAGE, mProfile->mInterface, &msg, true);
    *out = msg;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: confirmation answer not built", METHOD_NAME);
    return -1;
  }
  return 0;
}
