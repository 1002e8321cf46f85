#pragma once
// Stand-in for Android system properties: a process-wide map. Values are cut to
// PROPERTY_VALUE_MAX - 1 characters as on the device. ZEL_IMS_PROPERTIES names an optional
// file of "key=value" lines read once, for manual runs.
#include <string>
#include <utility>
#include <vector>

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

extern "C" {
// Copies the value (or default_value when unset) into value; returns its length.
int property_get(const char* key, char* value, const char* default_value);
// Returns 0 on success, -1 for a missing key or an over-long value.
int property_set(const char* key, const char* value);
}

namespace platform {
namespace properties {

void Set(const std::string& key, const std::string& value);
void Unset(const std::string& key);
bool Get(const std::string& key, std::string* value);
void ClearAll();
// Every successful property_set in order, for checking what the system writes.
std::vector<std::pair<std::string, std::string>> Journal();
void ClearJournal();

}  // namespace properties
}  // namespace platform
