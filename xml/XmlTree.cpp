#include "xml/XmlTree.h"

#include "runtime/Log.h"

namespace xmltree {

bool IsName(const std::string& name) {
  return !name.empty() && xmlValidateNCName(X(name), 0) == 0;
}

bool IsText(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    unsigned long c = *p;
    int more = 0;
    unsigned long min = 0;
    if (c < 0x80) {
      more = 0;
    } else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F, more = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F, more = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07, more = 3, min = 0x10000;
    } else {
      return false;
    }
    ++p;
    if (end - p < more) return false;
    for (int i = 0; i < more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p & 0x3F);
    }
    if (c < min) return false;  // overlong form
    bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                   (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed) return false;
  }
  return true;
}

xmlNodePtr NewTextChild(xmlNodePtr parent, xmlNsPtr ns, const std::string& name,
                        const std::string& text) {
  if (parent == nullptr || !IsName(name) || !IsText(text)) return nullptr;
  return xmlNewTextChild(parent, ns, X(name), text.empty() ? nullptr : X(text));
}

xmlAttrPtr NewProp(xmlNodePtr node, xmlNsPtr ns, const std::string& name,
                   const std::string& value) {
  if (node == nullptr || !IsName(name) || name == "xmlns" || !IsText(value)) return nullptr;
  if (xmlHasNsProp(node, X(name), ns != nullptr ? ns->href : nullptr) != nullptr) return nullptr;
  return xmlNewNsProp(node, ns, X(name), X(value));
}

std::string Shown(const std::string& text) {
  return IsShipBuild() ? ImsLogChecker(text) : text;
}

}  // namespace xmltree
