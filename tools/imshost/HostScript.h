#pragma once
// A small request script: one request per line ("<transaction> <request> [field=value ...]",
// the request by name or number, the fields those of the request's record) and expectations
// on the answers ("expect <transaction> field=value ..."). A value in double quotes keeps its
// blanks, and inside quotes \" \\ \n \r \t stand for a quote, a backslash, line feed,
// carriage return and tab. Blank lines and lines starting with '#' are skipped.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace imshost {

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
};

struct Script {
  std::vector<ScriptRequest> requests;
  std::vector<ScriptExpect> expects;
};

// False with a message naming the line on the first malformed line.
bool ParseScript(const std::string& text, Script* out, std::string* error);

}  // namespace imshost
