#include "messaging/ImHelper.h"

#include "rutil/BaseException.h"
#include "runtime/Log.h"
#include "xml/XMLBuilder.h"
#include "xml/XMLError.h"
#include "xml/XMLMemoryWriter.h"

namespace {

const char* const kChatMedia = "message";
const char* const kCemaAttribute = "msrp-cema";

}  // namespace

bool ImHelper::IsMsrpCemaEnabled(const resip::SdpContents* sdp) {
  if (sdp == nullptr) return false;
  try {
    const Medium& medium = GetMedia(*sdp, kChatMedia);
    return medium.exists(kCemaAttribute);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: SDP unreadable: %s", METHOD_NAME, e.what());
    return false;
  }
}

std::string ImHelper::EncodeIsComposingXml(const ComposingStatus& status) {
  try {
    XMLMemoryWriter writer;
    XMLBuilder builder(&writer);
    XMLNode& root = builder.addNode("isComposing");
    root.attributes["xmlns"] = "urn:ietf:params:xml:ns:im-iscomposing";
    root.addChild("state").value = status.mState;
    if (!status.mLastActive.empty()) root.addChild("lastactive").value = status.mLastActive;
    if (!status.mContentType.empty()) root.addChild("contenttype").value = status.mContentType;
    if (status.mRefresh > 0) root.addChild("refresh").value = std::to_string(status.mRefresh);
    builder.write();
    return writer.getContent();
  } catch (const XMLError& e) {
    IMS_LOG(1, "%s: isComposing document not written: %s", METHOD_NAME, e.what());
    return std::string();
  }
}
