#pragma once
// Checked tree writes for text that comes from the host: libxml2 writes names and characters
// as given, so a name that is not an XML name or a character XML forbids would make the
// serialised document ill-formed. Such a write is refused (null) instead.
#include <libxml/tree.h>

#include <string>

namespace xmltree {

// An XML name without a colon (prefixes are kept apart).
bool IsName(const std::string& name);
// UTF-8 made only of the characters XML 1.0 allows.
bool IsText(const std::string& text);

// A child element (in ns; null ns takes the parent's) with the text escaped as character data;
// empty text writes none.
xmlNodePtr NewTextChild(xmlNodePtr parent, xmlNsPtr ns, const std::string& name,
                        const std::string& text);
// An attribute (ns may be null); refuses "xmlns" and a name the node already has in that
// namespace.
xmlAttrPtr NewProp(xmlNodePtr node, xmlNsPtr ns, const std::string& name,
                   const std::string& value);

// Host text for a log line: masked unless personal data may be shown.
std::string Shown(const std::string& text);

inline const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
inline const xmlChar* X(const std::string& text) { return X(text.c_str()); }

}  // namespace xmltree
