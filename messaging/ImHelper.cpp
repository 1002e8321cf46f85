/*
 * Translates between the text that messaging puts on the wire and the values the rest of the code
 * works with: composing documents, disposition lists, participant lists, a contact feature tag and
 * timer values. The functions keep no state between calls, so they need no particular order. The
 * XML and SDP functions catch the library's exceptions, log them and return an empty, default or
 * false result, so callers cannot tell a broken document from an empty one. The number helpers
 * clamp to the int range instead of overflowing.
 */
#include "messaging/ImHelper.h"

#include <algorithm>
#include <climits>

#include "rutil/BaseException.h"
#include "runtime/Log.h"
#include "xml/XMLBuilder.h"
#include "xml/XMLError.h"
#include "xml/XMLMemoryWriter.h"
#include "xml/XMLReader.h"
#include "msgcreator/SipBuilderParams.h"
#include "resip/stack/ExtensionParameter.h"
#include "runtime/StringUtil.h"

namespace {

const char* const kChatMedia = "message";
const char* const kCemaAttribute = "msrp-cema";

}  // namespace

void ImHelper::LogUnreadable(const char* where, const char* what, const char* error) {
  IMS_LOG(1, "%s: cannot read %s: %s", where, what, error);
}

std::string ImHelper::DispositionText(const std::set<cpmim::ImNotificationStatus>& statuses) {
  std::string out;
  for (cpmim::ImNotificationStatus status : statuses) {
    const char* name = nullptr;
    switch (status) {
      case cpmim::POSITIVE_DELIVERY: name = "positive-delivery"; break;
      case cpmim::DISPLAY: name = "display"; break;
      case cpmim::INTERWORKING_SMS:
      case cpmim::INTERWORKING_MMS: name = "interworking"; break;
    }
    // The two interworking values share one name, and this search keeps it from appearing twice. A
    // substring search is enough because none of the names occurs inside another. A value without
    // a name is skipped.
    if (name == nullptr || out.find(name) != std::string::npos) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// No SDP and an SDP that throws while it is read both count as not enabled.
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
    root.attributes["xmlns:xsi"] = "http://www.w3.org/2001/XMLSchema-instance";
    root.addChild("state").value = status.mActive ? "active" : "idle";
    root.addChild("contenttype").value = status.mContentType;
    // The refresh time is written only for the active state, matching DecodeIsComposingXml, which
    // reads it only then.
    if (status.mActive) root.addChild("refresh").value = std::to_string(status.mRefresh);
    builder.write();
    return writer.getContent();
  } catch (const XMLError& e) {
    IMS_LOG(1, "%s: isComposing document not written: %s", METHOD_NAME, e.what());
    return std::string();
  }
}

namespace {

// The text of the first child of that name; empty when there is none.
std::string ChildText(const XMLNode& node, const std::string& name) {
  auto found = node.children.find(name);
  if (found == node.children.end() || found->second.empty()) return std::string();
  return found->second.front().value;
}

// A decimal count; 0 for an empty or non-decimal text, or one beyond an int.
int Decimal(const std::string& text) {
  // Nine digits make at most 999999999, which fits an int, so the loop cannot overflow. The limit
  // counts characters: "120" gives 120, while any text of ten digits gives 0, leading zeros
  // included.
  if (text.empty() || text.size() > 9) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

int ImHelper::IntervalSeconds(unsigned int value) {
  // The limit is compared as unsigned, so 4294967295 becomes 2147483647 and not a negative number.
  return value > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// The refresher acts after half the interval, rounded up: 1800 gives 900 s and 1801 gives 901 s.
// The other side waits until shortly before the end, leaving a third of the interval but at most
// 32 s: 1800 gives 1768 s and 90 gives 60 s.
int ImHelper::RefreshDelayMs(int interval, bool isRefresher) {
  const long long seconds =
      isRefresher ? interval - interval / 2 : interval - std::min(interval / 3, 32);
  // Multiplied as long long, since an int would overflow beyond 2147483 seconds; the result is
  // then capped at INT_MAX.
  return static_cast<int>(std::min<long long>(seconds * 1000, INT_MAX));
}

int ImHelper::HostInt(int64_t value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

ComposingStatus ImHelper::DecodeIsComposingXml(const std::string& text) {
  ComposingStatus status;
  try {
    XMLReader reader(text);
    std::list<XMLNode> roots;
    if (reader.getRootNodes(roots) == 0 || roots.empty()) return status;
    const XMLNode& root = roots.front();
    // Only the exact text "active" counts; a missing state or any other word means idle.
    status.mActive = ChildText(root, "state") == "active";
    status.mContentType = ChildText(root, "contenttype");
    if (status.mActive) status.mRefresh = Decimal(ChildText(root, "refresh"));
  } catch (const XMLError& e) {
    IMS_LOG(1, "%s: isComposing document unreadable: %s", METHOD_NAME, e.what());
  }
  return status;
}

void ImHelper::addFTIARIToContact(resip::NameAddr& contact) {
  static const std::string& kTag = *new std::string("+g.3gpp.iari-ref");
  // The parser keeps the list without its quotes; the encoder puts them back.
  std::string list;
  if (contact.exists(resip::ExtensionParameter(resip::Data(kTag))))
    list = contact.param(resip::ExtensionParameter(resip::Data(kTag))).str();
  // The list is compared piece by piece without surrounding blanks, so a tag already present is
  // found in "a, b" style lists too. Calling this twice therefore does not add the tag twice.
  for (const std::string& piece : Split(list, ',')) {
    if (Trim(piece, " \t") == FT_IARI) return;
  }
  list = list.empty() ? std::string(FT_IARI) : list + "," + FT_IARI;
  builderparams::AddParam(contact, kTag, list, true);
}

// Reads the direct entries of the first list only, in document order. An empty result can mean no
// such body, no entries or an unreadable document.
std::vector<std::string> ImHelper::GetParticipants(resip::SipMessage* msg) {
  std::vector<std::string> uris;
  try {
    resip::Contents* list = GetContents(msg, "application", "resource-lists+xml");
    if (list == nullptr) return uris;
    XMLReader reader(list->getBodyData().str());
    std::list<XMLNode> roots;
    if (reader.getRootNodes(roots) == 0 || roots.empty()) return uris;
    auto lists = roots.front().children.find("list");
    if (lists == roots.front().children.end() || lists->second.empty()) {
      IMS_LOG(1, "%s: list not found!", METHOD_NAME);
      return uris;
    }
    auto entries = lists->second.front().children.find("entry");
    if (entries == lists->second.front().children.end()) return uris;
    for (const XMLNode& entry : entries->second) {
      auto uri = entry.attributes.find("uri");
      // An entry without a uri still adds an empty string, so callers must expect empty elements.
      uris.push_back(uri == entry.attributes.end() ? std::string() : uri->second);
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: body unreadable: %s", METHOD_NAME, e.what());
  } catch (const XMLError& e) {
    IMS_LOG(1, "%s: resource list unreadable: %s", METHOD_NAME, e.what());
  }
  return uris;
}
