// Session-ID, extension headers a creator sets or switches off, and the host's extra headers
// merged into the headers the message already has.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstdio>

#include "msgcreator/SipBuilderParams.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/SafeHeaderText.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "rutil/Random.h"
#include "ua/BaseDialog.h"

using namespace builderparams;

namespace {

const char* const kSessionId = "Session-ID";
// Stands for the peer's identifier until it is known.
const char* const kNoRemote = "00000000000000000000000000000000";

}  // namespace

std::string SipMessageBuilder::GenerateSessionID(std::string input) {
  const resip::Data key = resip::Random::getRandom(16);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest, &length);
  std::string id;
  for (unsigned int i = 0; i < length; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02X", digest[i]);
    id += hex;
  }
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  IMS_LOG(2, "%s: Session id = %s", METHOD_NAME, id.c_str());
  return id;
}

SipMessageBuilder& SipMessageBuilder::AddSessionIdHdr() {
  if (!mProfile) return *this;
  try {
    static const resip::ExtensionHeader& kHeader = *new resip::ExtensionHeader(kSessionId);
    if (mMessage.exists(kHeader)) return *this;
    const resip::MethodTypes method = MessageMethod();
    const int mno = Mno();
    if ((method == resip::SUBSCRIBE || method == resip::REGISTER) && mno != 15) return *this;

    std::string value;
    if (mno != 15) {
      if (mDialog && !mDialog->GetLocalSessionId().empty()) {
        value = mDialog->GetLocalSessionId().c_str();
      } else if (mRequest && mRequest->exists(kHeader) && !mRequest->header(kHeader).empty()) {
        value = mRequest->header(kHeader).front().value().c_str();
      } else {
        const std::string callId =
            mMessage.exists(resip::h_CallID) ? mMessage.header(resip::h_CallID).value().c_str()
                                             : std::string();
        value = GenerateSessionID(callId);
      }
      IMS_LOG(2, "%s: session_id = %s", METHOD_NAME, value.c_str());
      if (mDialog && mDialog->GetLocalSessionId().empty()) {
        mDialog->SetLocalSessionId(resip::Data(value));
      }
    } else {
      value = mProfile->mLocalSessionId;
      IMS_LOG(2, "%s: generate new session_id = %s", METHOD_NAME, value.c_str());
      if (value.empty()) {
        // An empty identifier would make a malformed header.
        IMS_LOG(1, "%s: no fixed session id, no Session-ID", METHOD_NAME);
        return *this;
      }
      if (method != resip::REGISTER && method != resip::SUBSCRIBE && method != resip::NOTIFY &&
          method != resip::PUBLISH) {
        std::string remote = kNoRemote;
        if (mDialog && !mDialog->GetRemoteSessionId().empty()) {
          remote = mDialog->GetRemoteSessionId().c_str();
        }
        value += ";remote=" + remote;
        IMS_LOG(2, "%s: remote_param = %s", METHOD_NAME, remote.c_str());
      }
    }
    mMessage.remove(kHeader);
    mMessage.header(kHeader).push_back(resip::StringCategory(resip::Data(value)));
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

SipMessageBuilder& SipMessageBuilder::AppendToExistingHeaders(resip::Headers::Type type,
                                                              const std::string& value) {
  try {
    if (resip::hasLineBreakOrNul(resip::Data(value))) {
      Fail(METHOD_NAME, "line break in a header value");
      return *this;
    }
    const resip::HeaderBase* header = resip::HeaderBase::getInstance(type);
    if (!header || !mMessage.exists(*header)) return *this;
    switch (type) {
      case resip::Headers::Via:
        IMS_LOG(2, "%s: appending Via header", METHOD_NAME);
        if (!mMessage.header(resip::h_Vias).empty()) {
          AddParamText(mMessage.header(resip::h_Vias).front(), value);
        }
        break;
      case resip::Headers::RecordRoute:
        IMS_LOG(2, "%s: appending RecordRoute header", METHOD_NAME);
        if (!mMessage.header(resip::h_RecordRoutes).empty()) {
          AddParamText(mMessage.header(resip::h_RecordRoutes).front(), value);
        }
        break;
      case resip::Headers::ProxyRequire:
        mMessage.header(resip::h_ProxyRequires).push_back(resip::Token(resip::Data(value)));
        break;
      case resip::Headers::Require:
        mMessage.header(resip::h_Requires).push_back(resip::Token(resip::Data(value)));
        break;
      case resip::Headers::Contact:
        IMS_LOG(2, "%s: appending Contact header", METHOD_NAME);
        if (!mMessage.header(resip::h_Contacts).empty()) {
          AddParamText(mMessage.header(resip::h_Contacts).front(), value);
        }
        break;
      case resip::Headers::To:
        IMS_LOG(2, "%s: appending To header", METHOD_NAME);
        AddParamText(mMessage.header(resip::h_To), value);
        break;
      case resip::Headers::From: {
        IMS_LOG(2, "%s: appending From header", METHOD_NAME);
        bool isUri = false;
        resip::Uri uri;
        // A parameter text has no scheme before its "=": only a text with one is tried.
        const size_t colon = value.find(':');
        const size_t eq = value.find('=');
        if (colon != std::string::npos && (eq == std::string::npos || colon < eq)) {
          try {
            uri = resip::Uri(resip::Data(value));
            isUri = !uri.host().empty() || !uri.user().empty();
          } catch (const std::exception&) {
            isUri = false;
          }
        }
        if (isUri) {
          mMessage.header(resip::h_From).uri() = uri;
        } else {
          AddParamText(mMessage.header(resip::h_From), value);
        }
        break;
      }
      case resip::Headers::Allow:
        mMessage.header(resip::h_Allows).push_back(resip::Token(resip::Data(value)));
        break;
      case resip::Headers::Supported:
        mMessage.header(resip::h_Supporteds).push_back(resip::Token(resip::Data(value)));
        break;
      case resip::Headers::ReferredBy:
        AddParamText(mMessage.header(resip::h_ReferredBy), value);
        break;
      case resip::Headers::PPreferredIdentity:
        mMessage.header(resip::h_PPreferredIdentities)
            .push_back(resip::NameAddr(resip::Data(value)));
        break;
      default:
        IMS_LOG(2, "%s: Not a valid header to append", METHOD_NAME);
        break;
    }
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

SipMessageBuilder& SipMessageBuilder::SetExtensionHeader(const std::string& name,
                                                         const std::string& value) {
  if (!IsHeaderName(name) || resip::hasLineBreakOrNul(resip::Data(value))) {
    Fail(METHOD_NAME, "malformed extension header");
    return *this;
  }
  try {
    InsertFirstValue(mMessage.header(resip::ExtensionHeader(resip::Data(name))),
                     resip::StringCategory(resip::Data(value)));
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

SipMessageBuilder& SipMessageBuilder::DisableExtensionHeader(const std::string& name) {
  mDisabledHeaders.insert(name);
  return *this;
}

SipMessageBuilder& SipMessageBuilder::EnableExtensionHeader(const std::string& name) {
  mDisabledHeaders.erase(name);
  return *this;
}

SipMessageBuilder& SipMessageBuilder::SetThirdPartyExtraHeaders(
    std::map<std::string, std::string> headers) {
  mThirdPartyExtraHeaders = std::move(headers);
  return *this;
}
