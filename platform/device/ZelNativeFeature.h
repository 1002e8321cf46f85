#pragma once
// Stand-in for the device feature store: enable flags and strings by key.
#include <map>
#include <mutex>
#include <string>

class ZelNativeFeature {
 public:
  static ZelNativeFeature* getInstance();

  // True only when the key is known and enabled.
  bool getEnableStatus(const char* key, bool defaultValue = false);
  std::string getString(const char* key, const std::string& defaultValue = "");

  // Test handle.
  void setEnableStatus(const std::string& key, bool enabled);
  void setString(const std::string& key, const std::string& value);
  void clear();

 private:
  ZelNativeFeature() = default;
  std::mutex mMutex;
  std::map<std::string, bool> mEnabled;
  std::map<std::string, std::string> mStrings;
};
