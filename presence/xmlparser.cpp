/*
 * Flattens an XML document into string pairs: the key is a colon-joined path of tag names and
 * identifying attribute values, the value a text, an attribute or the name of an empty element.
 * parse checks the root and passes each child element to the short getExtensions, which starts the
 * path and recurses through the long one. insertAttributes extends the path on the way, and
 * GetValue looks up a finished key. Unusable input throws ParseException, while a wrong or empty
 * root is a return code.
 */
#include "presence/xmlparser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>
#include <vector>

#include "rutil/ParseBuffer.h"
#include "rutil/ParseException.h"
#include "xml/XmlLibrary.h"

namespace {

const std::string kEntity = "entity";
// The order is a priority: an element with both id and index is identified by its id.
const std::vector<std::string> kIdentifying = {"id", "auid", "index"};

std::string S(const xmlChar* text) {
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

std::string S(const resip::Data& d) { return std::string(d.data(), d.size()); }

[[noreturn]] void Fail(const char* why) {
  throw resip::ParseException(why, "XmlContents", __FILE__, __LINE__);
}

// Frees the document on every way out of parse, including the exceptions Fail throws.
struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Tag as written: prefix:name.
std::string Tag(const xmlNode* node) {
  std::string tag = S(node->name);
  if (node->ns != nullptr && node->ns->prefix != nullptr) tag = S(node->ns->prefix) + ":" + tag;
  return tag;
}

std::string CutPrefix(const std::string& name) {
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Every attribute as written, namespace declarations included (xmlns, xmlns:p).
xmlparser::Attributes RawAttributes(const xmlNode* node) {
  xmlparser::Attributes out;
  // libxml2 keeps namespace declarations apart from the ordinary attributes, hence two loops.
  for (const xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next) {
    const std::string name = ns->prefix ? "xmlns:" + S(ns->prefix) : std::string("xmlns");
    out[resip::Data(name)] = resip::Data(S(ns->href));
  }
  for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
    std::string name = S(attr->name);
    if (attr->ns != nullptr && attr->ns->prefix != nullptr) name = S(attr->ns->prefix) + ":" + name;
    // The string is allocated by libxml2 and must be freed here; it can be null for an empty
    // attribute, which S turns into an empty string.
    xmlChar* text = xmlNodeListGetString(node->doc, attr->children, 1);
    out[resip::Data(name)] = resip::Data(S(text));
    if (text != nullptr) xmlFree(text);
  }
  return out;
}

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The nodes the walk sees: elements and texts that are not only white space.
bool Counts(const xmlNode* node) {
  if (node->type == XML_ELEMENT_NODE) return true;
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
    // Otherwise the indentation between tags would count as content and make an empty element look
    // filled.
    return !Trimmed(S(node->content)).empty();
  }
  return false;
}

// Comments do not count, so an element holding nothing but a comment is treated as empty.
bool HasChildren(const xmlNode* node) {
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (Counts(child)) return true;
  }
  return false;
}

void Add(xmlparser::Tree& tree, const std::string& key, const std::string& value) {
  // emplace never overwrites, so of several values under one key GetValue finds the first added.
  tree.emplace(key, value);
}

}  // namespace

// Changes both path and attributes for the caller. With path "tuple" and attributes id="t1" and
// class="x" it adds "tuple:id" = "t1", extends the path to "tuple:t1" and adds "tuple:t1:class" =
// "x". The id is erased, so it is not handed down to the children.
void xmlparser::insertAttributes(Tree& tree, std::string& path, Attributes& attributes) {
  for (const std::string& name : kIdentifying) {
    auto it = attributes.find(resip::Data(name));
    if (it == attributes.end()) continue;
    const std::string value = S(it->second);
    Add(tree, path + ":" + name, value);
    path += ":" + value;
    attributes.erase(it);
    break;
  }
  for (const auto& entry : attributes) Add(tree, path + ":" + S(entry.first), S(entry.second));
}

void xmlparser::getExtensions(const _xmlNode* node, const std::string& parentPath, Tree& tree,
                              const Attributes& enclosing, int depth) {
  if (node->type != XML_ELEMENT_NODE) {
    const std::string text = Trimmed(S(node->content));
    Add(tree, parentPath, text);
    // The element's attributes are stored again under its text, so they can be found by value:
    // contact text "sip:a@h" with priority 0.8 gives "contact:sip:a@h:priority" below the parent
    // path. Only the first 20 bytes of the text enter the key.
    const std::string q = parentPath + ":" + text.substr(0, 20);
    for (const auto& entry : enclosing) Add(tree, q + ":" + S(entry.first), S(entry.second));
    return;
  }
  // Bounds the recursion, which follows the nesting of the received document.
  if (depth > kMaxDepth) Fail("document nested too deep");
  const std::string tag = CutPrefix(Tag(node));
  // Names keep their prefixes here, unlike in the short overload, which cuts them.
  xmlparser::Attributes attributes = RawAttributes(node);
  std::string path = parentPath + ":" + tag;
  if (HasChildren(node)) {
    insertAttributes(tree, path, attributes);
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (Counts(child)) getExtensions(child, path, tree, attributes, depth + 1);
    }
    return;
  }
  // An empty element is itself the value: away inside activities is stored as "activities" =
  // "away". Its attributes go under the path that includes its own tag.
  Add(tree, parentPath, tag);
  insertAttributes(tree, path, attributes);
}

void xmlparser::getExtensions(const _xmlNode* node, Tree& tree) {
  std::string path = CutPrefix(Tag(node));
  // Names cut after their prefix; of two that become equal the later full name wins.
  xmlparser::Attributes attributes;
  for (const auto& entry : RawAttributes(node)) {
    attributes[resip::Data(CutPrefix(S(entry.first)))] = entry.second;
  }
  insertAttributes(tree, path, attributes);
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    // Depth counts the root as 1 and this node as 2, so its children start at 3.
    if (Counts(child)) getExtensions(child, path, tree, attributes, 3);
  }
}

int xmlparser::parse(resip::ParseBuffer& pb, Tree& tree, const std::string& rootName,
                     const std::string& ns) {
  const char* start = pb.position();
  const char* end = pb.skipToEnd();
  const size_t length = static_cast<size_t>(end - start);
  // xmlReadMemory takes the length as an int, so a larger size must not reach the cast.
  if (length > static_cast<size_t>(INT_MAX)) Fail("document too large");
  XmlLibraryInit();
  // The options forbid network access and keep libxml2 from printing its own messages.
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(start, static_cast<int>(length), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
  if (!doc) Fail("not well-formed XML");
  // Presence documents carry no DTD; one would only bring entity declarations in.
  if (doc->intSubset != nullptr || doc->extSubset != nullptr) Fail("document type declaration");
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr) Fail("no root element");

  const Attributes rootAttributes = RawAttributes(root);
  // Finds the prefix the document gave the namespace: with xmlns:p declared for ns, the root must
  // read "p:" plus rootName. A default declaration, or none, leaves the prefix empty.
  std::string prefix;
  if (!ns.empty()) {
    for (const auto& entry : rootAttributes) {
      if (S(entry.second) != ns) continue;
      const std::string name = S(entry.first);
      const size_t colon = name.find(':');
      if (colon != std::string::npos) prefix = name.substr(colon + 1) + ":";
      break;
    }
  }
  if (Tag(root) != prefix + rootName) return kRootNotMatched;
  auto entity = rootAttributes.find(resip::Data(kEntity));
  // Stored before the check for children, so the entity is available even with kRootWithoutChild.
  if (entity != rootAttributes.end()) Add(tree, kEntity, S(entity->second));
  if (!HasChildren(root)) return kRootWithoutChild;
  for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) getExtensions(child, tree);
  }
  return kParsed;
}

int xmlparser::parse(const std::string& text, Tree& tree, const std::string& rootName,
                     const std::string& ns) {
  // The buffer points into text without copying it, which is enough because parsing ends within
  // this call.
  resip::ParseBuffer pb(text.data(), text.size(), resip::Data("XmlContents"));
  return parse(pb, tree, rootName, ns);
}

// A missing key and a stored empty value both come back as an empty string.
std::string xmlparser::GetValue(const Tree& tree, const std::string& key) {
  auto it = tree.lower_bound(key);
  return it == tree.end() || it->first != key ? std::string() : it->second;
}
