#include "platform/android/properties.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace {

struct Store {
  std::mutex mutex;
  std::map<std::string, std::string> values;
  std::vector<std::pair<std::string, std::string>> journal;
  Store() {
    const char* file = std::getenv("ZEL_IMS_PROPERTIES");
    if (!file) return;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      values[line.substr(0, eq)] = line.substr(eq + 1, PROPERTY_VALUE_MAX - 1);
    }
  }
};

// Never destroyed, so reads during process exit stay valid.
Store& store() {
  static Store* s = new Store;
  return *s;
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  if (!value) return 0;
  std::string v;
  bool found = key && platform::properties::Get(key, &v);
  if (!found) v = default_value ? default_value : "";
  v = v.substr(0, PROPERTY_VALUE_MAX - 1);
  std::memcpy(value, v.c_str(), v.size() + 1);
  return static_cast<int>(v.size());
}

extern "C" int property_set(const char* key, const char* value) {
  if (!key || !*key) return -1;
  std::string v = value ? value : "";
  if (v.size() >= PROPERTY_VALUE_MAX) return -1;
  Store& s = store();
  std::lock_guard<std::mutex> g(s.mutex);
  s.values[key] = v;
  s.journal.emplace_back(key, v);
  return 0;
}

namespace platform {
namespace properties {

void Set(const std::string& key, const std::string& value) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.mutex);
  s.values[key] = value.substr(0, PROPERTY_VALUE_MAX - 1);
}

void Unset(const std::string& key) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.mutex);
  s.values.erase(key);
}

bool Get(const std::string& key, std::string* value) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.mutex);
  auto it = s.values.find(key);
  if (it == s.values.end()) return false;
  if (value) *value = it->second;
  return true;
}

void ClearAll() {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.mutex);
  s.values.clear();
  s.journal.clear();
}

std::vector<std::pair<std::string, std::string>> Journal() {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.mutex);
  return s.journal;
}

void ClearJournal() {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.mutex);
  s.journal.clear();
}

}  // namespace properties
}  // namespace platform
