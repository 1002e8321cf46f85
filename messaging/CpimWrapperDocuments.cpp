// The wrapper's messages whose content is an XML document: disposition notifications
// (RFC 5438) and composing indications (RFC 3994).
#include <memory>

#include "messaging/CpimWrapper.h"
#include "messaging/ImHelper.h"
#include "registration/Base64Adaptor.h"
#include "resip/stack/Mime.h"
#include "resip/stack/MultipartMixedContents.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/siputil/SipUtil.h"
#include "xml/XMLBuilder.h"
#include "xml/XMLError.h"
#include "xml/XMLMemoryWriter.h"
#include "xml/XMLReader.h"

namespace {

// The first child of that name, or null.
const XMLNode* Child(const XMLNode& node, const std::string& name) {
  auto it = node.children.find(name);
  if (it == node.children.end() || it->second.empty()) return nullptr;
  return &it->second.front();
}

// parent/status/leaf is present under the root.
bool HasStatus(const XMLNode& root, const char* parent, const char* leaf) {
  const XMLNode* notification = Child(root, parent);
  const XMLNode* status = notification ? Child(*notification, "status") : nullptr;
  return status != nullptr && Child(*status, leaf) != nullptr;
}

ImdnData DecodeOne(const std::string& payload) {
  ImdnData data;
  XMLReader reader(payload);
  std::list<XMLNode> roots;
  if (reader.getRootNodes(roots) == 0 || roots.empty()) return data;
  const XMLNode& root = roots.front();
  if (const XMLNode* id = Child(root, "message-id")) data.mMessageId = id->value;
  if (const XMLNode* dt = Child(root, "datetime")) data.mDateTime = dt->value;
  if (HasStatus(root, "delivery-notification", "delivered")) {
    data.mStatuses.insert(cpmim::POSITIVE_DELIVERY);
  }
  if (HasStatus(root, "display-notification", "displayed")) data.mStatuses.insert(cpmim::DISPLAY);
  if (HasStatus(root, "interworking-notification", "legacy-sms")) {
    data.mStatuses.insert(cpmim::INTERWORKING_SMS);
  }
  if (HasStatus(root, "interworking-notification", "legacy-mms")) {
    data.mStatuses.insert(cpmim::INTERWORKING_MMS);
  }
  return data;
}

}  // namespace

CpimWrapper::CpimWrapper(RequestSendImNotiStatus* request, const std::string& from,
                         const std::string& to)
    : mFrom(from), mTo(to), mContentType("message/imdn+xml"), mContentDisposition("notification") {
  mMessageId = GenerateRandomString(32, 32);
  if (request) {
    mDateTime = request->mDateTime;
    mRecRoutes = request->mRecRoutes;
    EncodeImdnPayload(request->mMessageId, request->mDateTime, request->mStatus,
                      request->mOriginalRecipientUri);
  }
  Init();
}

CpimWrapper::CpimWrapper(RequestSendImComposingStatus* request, const std::string& from,
                         const std::string& to, const std::string& displayName)
    : mFrom(from), mTo(to), mContentType("application/im-iscomposing+xml"),
      mDisplayName(displayName) {
  if (request) mContent = resip::Data(ImHelper::EncodeIsComposingXml(request->mStatus));
  Init();
}

void CpimWrapper::EncodeImdnPayload(const std::string& messageId, const std::string& dateTime,
                                    cpmim::ImNotificationStatus status,
                                    const std::string& recipientUri) {
  try {
    XMLMemoryWriter writer;
    XMLBuilder builder(&writer);
    XMLNode& root = builder.addNode("imdn");
    root.attributes["xmlns"] = "urn:ietf:params:xml:ns:imdn";
    root.addChild("message-id").value = messageId;
    root.addChild("datetime").value = dateTime;
    if (!recipientUri.empty()) root.addChild("original-recipient-uri").value = recipientUri;
    if (status == cpmim::DISPLAY) {
      root.addChild("display-notification").addChild("status").addChild("displayed");
    } else if (status == cpmim::POSITIVE_DELIVERY) {
      root.addChild("delivery-notification").addChild("status").addChild("delivered");
    }
    builder.write();
    mContent = resip::Data(writer.getContent());
  } catch (const XMLError& e) {
    IMS_LOG(1, "%s: IMDN document not written: %s", METHOD_NAME, e.what());
    mContent = resip::Data();
    return;
  }
  if (!IsShipBuild()) IMS_LOG(2, "%s: %s", METHOD_NAME, ImsLogChecker(mContent.str()).c_str());
}

std::list<ImdnData> CpimWrapper::DecodeImdnPayload() const {
  const std::string typeText = GetContentType();
  resip::Mime type(resip::HeaderFieldValue(typeText.data(), static_cast<unsigned int>(typeText.size())),
                   resip::Headers::ContentType);
  type.checkParsed();

  std::list<std::string> payloads;
  if (resip::isEqualNoCase(type.type(), "multipart") &&
      resip::isEqualNoCase(type.subType(), "mixed")) {
    resip::MultipartMixedContents mixed(
        resip::HeaderFieldValue(mContent.data(), static_cast<unsigned int>(mContent.size())), type);
    mixed.checkParsed();
    for (resip::Contents* part : mixed.parts()) {
      // The parser types a part without Content-Type as text/plain, which no IMDN part is.
      const resip::Mime* readType = part ? resiputils::ContentTypeOf(*part) : nullptr;
      if (!readType) {
        IMS_LOG(1, "%s: part type unreadable - skip this part!", METHOD_NAME);
        continue;
      }
      const resip::Mime& partType = *readType;
      if (resip::isEqualNoCase(partType.type(), "text") &&
          resip::isEqualNoCase(partType.subType(), "plain")) {
        IMS_LOG(1, "%s: no content type - skip this part!", METHOD_NAME);
        continue;
      }
      payloads.push_back(part->getBodyData().str());
    }
  } else if (CompareNoCase(Header("Content-Transfer-Encoding"), "base64") == 0) {
    payloads.push_back(Base64Adaptor(mContent.str(), false, false).GetResultByDecoder());
  } else {
    payloads.push_back(mContent.str());
  }

  std::list<ImdnData> out;
  for (const std::string& payload : payloads) {
    if (!IsShipBuild()) IMS_LOG(2, "%s: %s", METHOD_NAME, ImsLogChecker(payload).c_str());
    out.push_back(DecodeOne(payload));
  }
  return out;
}
