#pragma once
// A small request script: one request per line ("<transaction> <request> [field=value ...]",
// the request by name or number, the fields those of the request's record) and expectations
// on the answers ("expect <transaction> field=value ..."). A value in double quotes keeps its
// blanks, and inside quotes \" \\ \n \r \t stand for a quote, a backslash, line feed,
// carriage return and tab. Blank lines and lines starting with '#' are skipped.
// "expect notify field=value ..." is a notification that must arrive ("count=N": N of them);
// an expected "field~=pattern" is met by a field the pattern covers, '*' standing for any text;
// "wait" holds the requests after it until every expectation above it was met. A request
// field "$T.name" takes the field "name" of the answer to transaction T (known by then), and
// "$notifyN.name" the field of the latest notification N; expected values may be such too,
// resolved as they are checked. "step <name>" starts a named step:
// printed when the requests before it were sent, its expectations summed up at the end.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace imshost {

// Transactions from here on are the host's own (its answers to the library's alarms): a
// script's are below.
constexpr unsigned int kFirstHostTrans = 4000000000u;

struct ScriptRequest {
  int line = 0;
  unsigned int transId = 0;
  std::string request;  // as written
  std::map<std::string, std::string> fields;
  // The same in the order written (a record's setters may depend on it).
  std::vector<std::pair<std::string, std::string>> fieldList;
};

struct ScriptExpect {
  int line = 0;
  unsigned int transId = 0;
  std::map<std::string, std::string> fields;  // "id", "type" and the record's fields
  bool notify = false;
  int count = 1;
};

struct ScriptStep {
  int line = 0;
  std::string name;
};

struct Script {
  std::vector<ScriptRequest> requests;
  std::vector<ScriptExpect> expects;
  std::vector<int> waits;  // line numbers of "wait"
  std::vector<ScriptStep> steps;
};

// False with a message naming the line on the first malformed line.
bool ParseScript(const std::string& text, Script* out, std::string* error);

}  // namespace imshost
