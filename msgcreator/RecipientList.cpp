#include "msgcreator/RecipientList.h"

#include <libxml/tree.h>

#include <exception>

#include "resip/stack/GenericContents.h"
#include "resip/stack/Mime.h"
#include "resip/stack/Uri.h"
#include "runtime/Log.h"

namespace recipientlist {

std::string AorNoPort(const std::string& participant) {
  try {
    resip::Uri uri{resip::Data(participant)};
    return uri.getAorNoPort().c_str();
  } catch (const std::exception&) {
    return std::string();
  }
}

resip::Contents* MakeCopyControlList(const std::vector<std::string>& participants, bool raw) {
  const auto x = [](const char* s) { return reinterpret_cast<const xmlChar*>(s); };
  xmlDocPtr doc = xmlNewDoc(x("1.0"));
  xmlNodePtr root = xmlNewNode(nullptr, x("resource-lists"));
  xmlDocSetRootElement(doc, root);
  xmlSetNs(root, xmlNewNs(root, x("urn:ietf:params:xml:ns:resource-lists"), nullptr));
  xmlNsPtr cp = xmlNewNs(root, x("urn:ietf:params:xml:ns:copycontrol"), x("cp"));
  xmlNodePtr list = xmlNewChild(root, nullptr, x("list"), nullptr);
  for (const std::string& participant : participants) {
    const std::string uri = raw ? participant : AorNoPort(participant);
    if (uri.empty() && !participant.empty()) {
      IMS_LOG(1, "participant is no URI, left out of the list: %s",
              ImsLogChecker(participant).c_str());
      continue;
    }
    xmlNodePtr entry = xmlNewChild(list, nullptr, x("entry"), nullptr);
    xmlNewProp(entry, x("uri"), x(uri.c_str()));
    xmlNewNsProp(entry, cp, x("copyControl"), x("to"));
  }
  xmlChar* text = nullptr;
  int length = 0;
  xmlDocDumpFormatMemory(doc, &text, &length, 1);
  xmlFreeDoc(doc);
  if (!text) return nullptr;
  auto* body = new resip::GenericContents(
      resip::Data(reinterpret_cast<const char*>(text), static_cast<resip::Data::size_type>(length)),
      resip::Mime("application", "resource-lists+xml"));
  xmlFree(text);
  body->header(resip::h_ContentDisposition) = resip::Token(resip::Data("recipient-list"));
  return body;
}

}  // namespace recipientlist
