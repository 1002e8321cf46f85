#pragma once
// A small request script: one request per line ("<transaction> <request> [field=value ...]",
// the request by name or number) and expectations on the answers ("expect <transaction>
// field=value ..."). Blank lines and lines starting with '#' are skipped.
#include <map>
#include <string>
#include <vector>

namespace imshost {

struct ScriptRequest {
  int line = 0;
  unsigned int transId = 0;
  std::string request;  // as written
  std::map<std::string, std::string> fields;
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
