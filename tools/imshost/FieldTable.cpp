#include "tools/imshost/FieldTable.h"

#include <cctype>

namespace imshost {

std::string ScriptName(const std::string& member) {
  if (member.size() > 1 && member[0] == 'm' && std::isupper(static_cast<unsigned char>(member[1]))) {
    std::string name = member.substr(1);
    // An abbreviation keeps its capitals: "mCFNRy" is "CFNRy".
    if (name.size() < 2 || !std::isupper(static_cast<unsigned char>(name[1])))
      name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return name;
  }
  return member;
}

bool SetField(const std::vector<Field>& fields, void* object, const std::string& key,
              const std::string& value, const SymbolLookup& lookup, std::string* why) {
  const size_t end = key.find_first_of(".[");
  const std::string head = key.substr(0, end);
  const std::string rest = end == std::string::npos ? std::string() : key.substr(end);
  for (const Field& f : fields) {
    if (f.name != head) continue;
    std::string inner;
    if (f.set(object, rest, value, lookup, &inner)) return true;
    // The deepest part that did not fit names the problem.
    *why = inner.empty() ? "bad value " + value : inner;
    return false;
  }
  *why = "no field " + head;
  return false;
}

void GetFields(const std::vector<Field>& fields, void* object, const std::string& prefix,
               fieldtext::Out& out) {
  for (const Field& f : fields) f.get(object, prefix + f.name, out);
}

void ListFields(const std::vector<Field>& fields, const std::string& prefix,
                std::vector<std::pair<std::string, std::string>>* out) {
  for (const Field& f : fields) {
    switch (f.kind) {
      case Field::VALUE:
        out->emplace_back(prefix + f.name, f.type);
        break;
      case Field::STRUCT:
        ListFields(f.fields, prefix + f.name + ".", out);
        break;
      case Field::STRUCT_LIST:
        ListFields(f.fields, prefix + f.name + "[N].", out);
        break;
    }
  }
}

}  // namespace imshost
