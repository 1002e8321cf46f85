/*
 * Keeps two separate maps, one of flags and one of strings, behind a single lock in one instance
 * shared by the process. Setters overwrite, getters fall back to the caller's default, and clear
 * empties both maps.
 */
#include "platform/device/ZelNativeFeature.h"

ZelNativeFeature* ZelNativeFeature::getInstance() {
  static ZelNativeFeature* const instance = new ZelNativeFeature();
  return instance;
}

bool ZelNativeFeature::getEnableStatus(const char* key, bool defaultValue) {
  std::lock_guard<std::mutex> g(mMutex);
  // A null key counts as unknown. A key stored as false gives false even when defaultValue is
  // true.
  auto it = key ? mEnabled.find(key) : mEnabled.end();
  return it == mEnabled.end() ? defaultValue : it->second;
}

std::string ZelNativeFeature::getString(const char* key, const std::string& defaultValue) {
  std::lock_guard<std::mutex> g(mMutex);
  auto it = key ? mStrings.find(key) : mStrings.end();
  return it == mStrings.end() ? defaultValue : it->second;
}

void ZelNativeFeature::setEnableStatus(const std::string& key, bool enabled) {
  std::lock_guard<std::mutex> g(mMutex);
  mEnabled[key] = enabled;
}

void ZelNativeFeature::setString(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> g(mMutex);
  mStrings[key] = value;
}

void ZelNativeFeature::clear() {
  std::lock_guard<std::mutex> g(mMutex);
  mEnabled.clear();
  mStrings.clear();
}
