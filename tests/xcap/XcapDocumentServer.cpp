/*
 * Answers GET and PUT on one XML document held as text. ScriptedHttp hands each request to
 * Respond, which checks the If-Match condition, then serves the whole document or, when the path
 * has a selector, one element of it. For an element the text is parsed into a fresh libxml tree,
 * searched by XPath and, after a change, written back as text. A successful PUT raises the ETag by
 * one. Respond and the accessors for the document and its ETag take the same lock, so a test can
 * read them while requests arrive.
 */
#include "tests/xcap/XcapDocumentServer.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cctype>

namespace xcaptest {

namespace {

// Turns "%5B" into "[": the two digits are skipped here and the percent sign by the loop. An
// escape that is cut short or not hexadecimal is copied as it stands, which also keeps std::stoi
// from throwing.
std::string Decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The node selector as XPath: each step's name matched by local name, its predicates kept.
std::string ToXPath(const std::string& selector) {
  std::vector<std::string> steps;
  std::string step;
  int depth = 0;
  bool quoted = false;
  for (char c : selector) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '[') ++depth;
    if (!quoted && c == ']') --depth;
    // A slash separates steps only outside brackets and quotes, so a="x/y" inside a predicate
    // stays in one piece. Empty steps, such as the one before the leading slash, are dropped.
    if (c == '/' && depth == 0 && !quoted) {
      if (!step.empty()) steps.push_back(step);
      step.clear();
    } else {
      step.push_back(c);
    }
  }
  if (!step.empty()) steps.push_back(step);
  std::string xpath;
  for (const std::string& s : steps) {
    size_t bracket = s.find('[');
    std::string name = s.substr(0, bracket);
    std::string predicates = bracket == std::string::npos ? std::string() : s.substr(bracket);
    size_t colon = name.find(':');
    if (colon != std::string::npos) name = name.substr(colon + 1);
    xpath += "/*[local-name()='" + name + "']" + predicates;
  }
  return xpath;
}

// Level 0 and format 0 add no indentation. The text is copied out by length before the buffer is
// freed.
std::string Dump(xmlDocPtr doc, xmlNodePtr node) {
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, doc, node, 0, 0);
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                   static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return text;
}

// libxml allocates the text, so it is released with xmlFree after the copy.
std::string DumpDocument(xmlDocPtr doc) {
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &text, &size);
  std::string out(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  xmlFree(text);
  return out;
}

std::string Reply(const std::string& status, const std::string& headers, const std::string& body) {
  return Answer(status, headers, body);
}

}  // namespace

XcapDocumentServer::XcapDocumentServer(std::string document, size_t maxRequests)
    : mDocument(std::move(document)) {
  // The callback uses this object's lock, document and ETag. mHttp is the last member, so it is
  // created after them and destroyed before them.
  mHttp = std::make_unique<ScriptedHttp>(
      [this](size_t, const std::string& request) { return Respond(request); }, maxRequests);
}

std::string XcapDocumentServer::Document() {
  std::lock_guard<std::mutex> lock(mLock);
  return mDocument;
}

int XcapDocumentServer::ETag() {
  std::lock_guard<std::mutex> lock(mLock);
  return mETag;
}

std::string XcapDocumentServer::Respond(const std::string& request) {
  std::lock_guard<std::mutex> lock(mLock);
  std::string line = RequestLine(request);
  std::string method = line.substr(0, line.find(' '));
  std::string target = line.substr(method.size() + 1);
  target = target.substr(0, target.rfind(" HTTP/"));
  // The xmlns() query binds prefixes; steps are matched by local name here.
  std::string path = Decode(target.substr(0, target.find('?')));
  size_t tilde = path.find("/~~/");
  // Skipping three of the four characters keeps the slash that starts the selector: "/doc/~~/ss:a"
  // gives "/ss:a". Without the separator the selector is empty and the request means the whole
  // document.
  std::string selector = tilde == std::string::npos ? std::string() : path.substr(tilde + 3);
  std::string etag = "ETag: \"" + std::to_string(mETag) + "\"\r\n";
  std::string ifMatch = Header(request, "If-Match");

  // Checked before anything is looked up or changed. A PUT without If-Match is unconditional.
  if (method == "PUT" && !ifMatch.empty() && ifMatch != "\"" + std::to_string(mETag) + "\"") {
    return Reply("412 Precondition Failed", "", "");
  }
  // Empty text stands for no document: a PUT of the whole creates it with 201, and other requests,
  // including those for an element, get 404.
  if (mDocument.empty()) {
    if (method == "PUT" && selector.empty()) {
      mDocument = RequestBody(request);
      ++mETag;
      return Reply("201 Created", "ETag: \"" + std::to_string(mETag) + "\"\r\n", "");
    }
    return Reply("404 Not Found", "", "");
  }
  if (selector.empty()) {
    if (method == "GET") return Reply("200 OK", etag + "Content-Type: application/simservs+xml\r\n", mDocument);
    if (method == "PUT") {
      mDocument = RequestBody(request);
      ++mETag;
      return Reply("200 OK", "ETag: \"" + std::to_string(mETag) + "\"\r\n", "");
    }
    return Reply("405 Method Not Allowed", "", "");
  }

  xmlDocPtr doc = xmlReadMemory(mDocument.data(), static_cast<int>(mDocument.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  if (!doc) return Reply("500 Internal Server Error", "", "");
  std::string xpath = ToXPath(selector);
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
  // A selector must match exactly one element. With several matches the node stays null, as with
  // none.
  xmlNodePtr node = found && found->nodesetval && found->nodesetval->nodeNr == 1 ? found->nodesetval->nodeTab[0]
                                                                                 : nullptr;
  std::string answer;
  if (method == "GET") {
    answer = node ? Reply("200 OK", etag + "Content-Type: application/xcap-el+xml\r\n", Dump(doc, node))
                  : Reply("404 Not Found", "", "");
  } else if (method == "PUT") {
    // A missing node is created under its parent, which must exist.
    xmlNodePtr parent = node ? node->parent : nullptr;
    if (!node) {
      size_t cut = xpath.rfind("/*[local-name()=");
      std::string up = cut == std::string::npos || cut == 0 ? std::string() : xpath.substr(0, cut);
      if (!up.empty()) {
        xmlXPathObjectPtr p = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(up.c_str()), context);
        if (p && p->nodesetval && p->nodesetval->nodeNr == 1) parent = p->nodesetval->nodeTab[0];
        if (p) xmlXPathFreeObject(p);
      }
    }
    std::string body = RequestBody(request);
    xmlNodePtr list = nullptr;
    // Parsing in the parent's context lets the body use prefixes declared further up. The parent
    // must be an element, so the root cannot be replaced by a selector, and the body must give
    // exactly one node.
    if (parent && parent->type == XML_ELEMENT_NODE &&
        xmlParseInNodeContext(parent, body.data(), static_cast<int>(body.size()), XML_PARSE_NOBLANKS, &list) ==
            XML_ERR_OK &&
        list && !list->next) {
      if (node) {
        // Replacing only unlinks the old node, so it is freed separately; the new one now belongs
        // to the tree.
        xmlReplaceNode(node, list);
        xmlFreeNode(node);
      } else {
        // A created element becomes the last child, whatever position the selector named.
        xmlAddChild(parent, list);
      }
      mDocument = DumpDocument(doc);
      ++mETag;
      answer = Reply(node ? "200 OK" : "201 Created", "ETag: \"" + std::to_string(mETag) + "\"\r\n", "");
    } else {
      // Rejected nodes never joined the tree, so freeing the document would not release them. The
      // stored text and the ETag stay as they were.
      if (list) xmlFreeNodeList(list);
      answer = Reply("409 Conflict", "Content-Type: application/xcap-error+xml\r\n",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xcap-error xmlns=\"urn:ietf:params:xml:ns:xcap-error\">"
                     "<not-well-formed/></xcap-error>");
    }
  } else {
    answer = Reply("405 Method Not Allowed", "", "");
  }
  // The search result points into the tree, so it is released before the document.
  if (found) xmlXPathFreeObject(found);
  xmlXPathFreeContext(context);
  xmlFreeDoc(doc);
  return answer;
}

}  // namespace xcaptest
