#pragma once
// Flattens a presence document into an ordered multimap from colon-separated element paths to
// texts: "entity", "tuple:id" and everything inside a tuple under "tuple:<id>:...". The
// readers then look values up by path. No document object is kept.
#include <map>
#include <string>

#include "resip/stack/LazyParser.h"
#include "rutil/Data.h"

namespace resip {
class ParseBuffer;
}
struct _xmlNode;

class xmlparser {
 public:
  using Tree = std::multimap<std::string, std::string>;
  using Attributes = std::map<resip::Data, resip::Data>;

  // Results of parse.
  static constexpr int kParsed = 0;
  static constexpr int kRootNotMatched = 1;
  static constexpr int kRootWithoutChild = 2;
  // Nesting beyond this many elements is not well formed (the walk recurses per level).
  static constexpr int kMaxDepth = 64;

  static const char* GetHandlerIdString() { return "XML-PARSER"; }

  // Adds the document's entries to the tree (which is not cleared). Throws
  // resip::ParseException when the text is not well-formed XML.
  static int parse(resip::ParseBuffer& pb, Tree& tree, const std::string& rootName,
                   const std::string& ns);
  static int parse(const std::string& text, Tree& tree, const std::string& rootName,
                   const std::string& ns);
  // The earliest value under the key; empty when there is none.
  static std::string GetValue(const Tree& tree, const std::string& key);

  // The steps of the walk; a cursor is the libxml2 node it stands on.
  // Splices the first identifying attribute (id, auid, index) into the path and records the
  // other attributes under it.
  static void insertAttributes(Tree& tree, std::string& path, Attributes& attributes);
  // A child of the root: its name and attributes with their prefixes cut, then its children.
  static void getExtensions(const _xmlNode* cursor, Tree& tree);
  // A node below a top-level element; attributes are those of the enclosing element.
  static void getExtensions(const _xmlNode* cursor, const std::string& parentPath, Tree& tree,
                            const Attributes& attributes, int depth);
};
